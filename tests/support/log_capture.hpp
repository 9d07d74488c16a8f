#pragma once
// Collects the client library's log lines for the life of the object, at a
// chosen verbosity (3: everything).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <velto_client/log.hpp>

namespace velto_test {

class LogCapture {
 public:
  explicit LogCapture(unsigned verbosity = 3) {
    velto_client::log::set_level_from_verbosity(verbosity);
    velto_client::log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    velto_client::log::set_sink({});
    velto_client::log::set_level_from_verbosity(0);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every line as written, one after the other.
  std::string text() const {
    std::string out;
    for (const auto& line : lines()) out += line;
    return out;
  }
  bool contains(std::string_view piece) const {
    for (const auto& line : lines()) {
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace velto_test
