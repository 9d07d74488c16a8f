/*
 * Builds an HttpContext from the client and configuration while holding the data lock, and keeps
 * an exit flag that waiters block on until it is set or the timeout passes.
 */
#include <velto_client/shared.hpp>

namespace velto_client::shared {

HttpContext http_context(Mutex<VeltoClientData>& data) {
  const auto guard = data.lock();
  return {guard->http_client, guard->config};
}

void ExitFlag::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool ExitFlag::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

}  // namespace velto_client::shared
