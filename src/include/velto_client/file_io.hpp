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

// Writes all of `piece`; false, with errno set, when a write fails. A
// non-blocking descriptor that is full is waited on until it takes more.
bool write_all(int fd, std::string_view piece);

// What the process was handed when it started. Call first in main, before
// anything is opened and before any thread starts. Each of standard input,
// output and error that is closed is held by a placeholder, so that nothing
// opened later takes its number (output meant for the terminal would go into
// a connection or a file being written): /dev/null, which fails a read of
// standard input and a write of the others with EBADF, as the closed
// descriptor would. Then the descriptors open until now, but the
// placeholders, are recorded as those handed to the process: a target may
// lead only to one of them.
void take_inherited_descriptors();

// Records the descriptors open now, but the placeholders, as those handed to
// the process. `take_inherited_descriptors` does it once; a test that opens
// descriptors of its own calls it again to hand them over.
void record_inherited_descriptors();

// What a file of secrets (the configuration) needs of a PartFile beyond what
// downloads and bundles get; none of it is taken by default, and all of it
// applies to the temporary file only.
struct PartFileOptions {
  // The permission bits of the temporary file from its creation on, exactly
  // (whatever the umask), instead of those of the regular file it replaces;
  // also those of a regular file written through a held descriptor, set
  // before it is written.
  std::optional<mode_t> mode;
  // The temporary file is flushed to its device before it takes the target's
  // place, and the folder after, so that the new content survives a crash.
  bool sync = false;
};

// A file being written in the place of a target the user named: a download,
// a bundle, the configuration. Where the target leads, through its links,
// decides how it is written. A target that leads to a descriptor of this
// process (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, a link
// to one of them) is written through a copy of that descriptor, whatever it
// is open on (a regular file, a removed or a memory file, a pipe, a socket, a
// terminal): the file keeps its place, and how the shell opened it decides
// the rest (`>>` appends to what it held, `>` emptied it, and what the
// process writes to the descriptor after follows). Such a descriptor that is
// not open for writing, or that the process was not handed when it started
// (see `take_inherited_descriptors`), is refused as a write to a closed
// descriptor would be (EBADF). Any
// other target that opens as no regular file (a FIFO, a character device
// such as /dev/null) is opened by its name and written directly. A regular or
// missing target is resolved through its symbolic links, so a link stays a
// link and its target gets the new content, and is written to a temporary
// file beside the resolved target, which takes its place only once complete
// (an interrupted transfer leaves the old content). While a temporary file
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
  // no such directory, no permission, a directory in the way, a link loop, a
  // descriptor not open for writing or not handed to the process.
  bool prepare();
  // Opens what is written: the temporary file (with the permission bits of
  // the options, else of the regular file it replaces, else the defaults for
  // new files), a copy of the held descriptor, or the special file itself.
  // Prepares first when that was not done; a special file that has become a
  // regular file since is written through a temporary file. After a failure,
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
  // directly (a held descriptor included), else the file its links lead to.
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
  // The descriptor of this process that the target leads to, or -1.
  int held_ = -1;
  int cleanup_slot_ = -1;
  Fd fd_;

  // Writes through the descriptor `held` from now on, if it is open for
  // writing; else fails with EBADF.
  bool hold(int held);
  // Opens a copy of the held descriptor, for `create`.
  bool copy_held();
  void release_slot();
};

// The name of a temporary file: fixed in length and short, so that a target
// whose own name is as long as a name can be still has room beside it.
std::string temporary_name();

}  // namespace velto_client::file_io
