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

// A file being written in the place of a target the user named: a download,
// a bundle. The target is resolved through its symbolic links, so a link
// stays a link and its target gets the new content. A regular or missing
// target is written to a temporary file beside the resolved target, which
// takes its place only once complete (an interrupted transfer leaves the old
// content); a target that exists and is no regular file (a FIFO, a
// character device, a socket) is written directly. While a temporary file
// exists, SIGINT and SIGTERM remove it before ending the process as they
// would have.
class PartFile {
 public:
  explicit PartFile(std::string target) : target_(std::move(target)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  // Resolves the target and checks that it can be written, without creating
  // or opening anything. Fails, with errno set, as writing the target would:
  // no such directory, no permission, a directory in the way, a link loop.
  bool prepare();
  // Opens what is written: the temporary file (with the permission bits of
  // the regular file it replaces, else the defaults for new files) or the
  // special file itself. Prepares first when that was not done.
  bool create();
  // False, with errno set, when the write fails.
  bool write(std::string_view piece) { return write_all(fd_.get(), piece); }
  // The descriptor written to, once created.
  int fd() const { return fd_.get(); }
  // Closes the file and, for a temporary file, puts it in the target's place.
  bool commit();
  // Closes the file and removes the temporary file, if there is one.
  void discard();

  // The resolved target, once prepared.
  const std::string& resolved() const { return resolved_; }
  // The temporary file while it exists, else empty.
  const std::string& temporary() const { return path_; }
  // Whether the target is written directly, with no temporary file.
  bool direct() const { return direct_; }

 private:
  std::string target_;
  std::string resolved_;
  std::string path_;
  bool prepared_ = false;
  bool direct_ = false;
  int cleanup_slot_ = -1;
  Fd fd_;

  void release_slot();
};

// The name of a temporary file: fixed in length and short, so that a target
// whose own name is as long as a name can be still has room beside it.
std::string temporary_name();

}  // namespace velto_client::file_io
