#pragma once
// Local files: an owned descriptor, whole reads and full writes, and the
// temporary file a download, a bundle or the configuration fills before it
// takes the target's place.

#include <sys/types.h>
#include <unistd.h>

#include <optional>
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

// Appends everything left to read from `fd` to `data`; false, with errno set,
// when a read fails (what was read before stays in `data`).
bool read_all(int fd, std::string& data);

// Writes all of `piece`; false, with errno set, when a write fails.
bool write_all(int fd, std::string_view piece);

// What a file of secrets (the configuration) needs of a PartFile beyond what
// downloads and bundles get; none of it is taken by default, and all of it
// applies to the temporary file only.
struct PartFileOptions {
  // The permission bits of the temporary file from its creation on, exactly
  // (whatever the umask), instead of those of the regular file it replaces.
  std::optional<mode_t> mode;
  // The temporary file is flushed to its device before it takes the target's
  // place, and the folder after, so that the new content survives a crash.
  bool sync = false;
};

// A file being written in the place of a target the user named: a download,
// a bundle, the configuration. What the target opens as, through its links,
// decides how it is written. A target that opens as no regular file (a FIFO,
// a pipe, a character device such as a terminal, a socket; /dev/stdout
// whatever standard output is) is written directly. A regular or missing
// target is resolved through its symbolic links, so a link stays a link and
// its target gets the new content, and is written to a temporary file
// beside the resolved target, which takes its place only once complete (an
// interrupted transfer leaves the old content). While a temporary file
// exists, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove it before ending the
// process as they would have; a signal ignored before is left ignored.
class PartFile {
 public:
  explicit PartFile(std::string target, PartFileOptions options = {}) : target_(std::move(target)), options_(options) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  // Resolves the target and checks that it can be written, without creating
  // or opening anything. Fails, with errno set, as writing the target would:
  // no such directory, no permission, a directory in the way, a link loop.
  bool prepare();
  // Opens what is written: the temporary file (with the permission bits of
  // the options, else of the regular file it replaces, else the defaults for
  // new files) or the special file itself (a socket that this process holds,
  // reached through /proc, through a copy of its descriptor). Prepares first
  // when that was not done; a special file that has become a regular file
  // since is written through a temporary file. After a failure,
  // `mode_failed()` tells whether the temporary file was made but could not
  // be given its permission bits (it is removed).
  bool create();
  bool mode_failed() const { return mode_failed_; }
  // False, with errno set, when the write fails.
  bool write(std::string_view piece) { return write_all(fd_.get(), piece); }
  // The descriptor written to, once created.
  int fd() const { return fd_.get(); }
  // Closes the file and, for a temporary file, puts it in the target's place
  // (syncing first and after, when the options ask for it). A failure to
  // sync the folder once the file is in place is not one: only the
  // durability of the rename is less sure.
  bool commit();
  // Closes the file and removes the temporary file, if there is one.
  void discard();

  // The file written, once prepared: the target itself when written
  // directly, else the file its links lead to.
  const std::string& resolved() const { return resolved_; }
  // The temporary file while it exists, else empty.
  const std::string& temporary() const { return path_; }
  // Whether the target is written directly, with no temporary file.
  bool direct() const { return direct_; }

 private:
  std::string target_;
  PartFileOptions options_;
  std::string resolved_;
  std::string path_;
  bool prepared_ = false;
  bool direct_ = false;
  bool mode_failed_ = false;
  int cleanup_slot_ = -1;
  Fd fd_;

  void release_slot();
};

// The name of a temporary file: fixed in length and short, so that a target
// whose own name is as long as a name can be still has room beside it.
std::string temporary_name();

}  // namespace velto_client::file_io
