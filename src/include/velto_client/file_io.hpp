#pragma once
// Local files for the HTTP exchanges: an owned descriptor, whole reads and
// full writes, and the temporary file a download fills before it takes the
// target's place.

#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include <velto_client/error.hpp>
#include <velto_types/result.hpp>

namespace velto_client::file_io {

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes what it held and takes `fd`.
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  // Closes now; false (with errno set) when the close reported a failure.
  bool reset() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Everything left to read from `fd` (a pipe or device too); the I/O
// conversion of the first failed read.
velto_types::Result<std::string, error::VeltoClientError> read_whole(int fd);

// Writes all of `piece`; false, with errno set, when a write fails.
bool write_all(int fd, std::string_view piece);

// A download in progress: the temporary file beside the target, created when
// the head of a 200 reply has arrived. Removed again unless committed.
class PartFile {
 public:
  explicit PartFile(std::string target) : target_(std::move(target)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  // Creates the temporary file, with the target's permissions when the
  // target exists (as rewriting it in place would keep them), else with the
  // defaults for new files. Fails, with errno set, as creating the target
  // itself would: no such directory, no permission, a directory in the way.
  bool create();
  // False, with errno set, when the write fails.
  bool write(std::string_view piece) { return write_all(fd_.get(), piece); }
  // Closes the file and puts it in the target's place.
  bool commit();
  // Removes the temporary file, if there is one.
  void discard();

 private:
  std::string target_;
  std::string path_;
  Fd fd_;
};

}  // namespace velto_client::file_io
