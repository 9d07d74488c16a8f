/*
 * Builds an HttpContext from the client and configuration while holding the data lock, and keeps a
 * one-way exit flag guarded by a mutex and condition variable. wait_for reports whether the flag
 * was set, and waits with no limit when deadline_after gives no deadline.
 */
#include <velto_client/deadline.hpp>
#include <velto_client/shared/client_data.hpp>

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
  const auto is_set = [this] { return set_; };
  if (const auto deadline = deadline::deadline_after(timeout)) return changed_.wait_until(lock, *deadline, is_set);
  changed_.wait(lock, is_set);
  return true;
}

bool ExitFlag::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace velto_client::shared
