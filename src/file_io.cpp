#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include <fmt/format.h>

#include <velto_client/file_io.hpp>

namespace velto_client::file_io {

velto_types::Result<std::string, error::VeltoClientError> read_whole(int fd) {
  std::string data;
  if (!read_all(fd, data)) {
    return velto_types::Unexpected{error::VeltoClientError::from(error::IoError::last_os_error())};
  }
  return data;
}

bool read_all(int fd, std::string& data) {
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    data.append(buffer.data(), static_cast<size_t>(got));
  }
}

namespace {

// Waits until `fd` can take more; false, with errno set, when it cannot be
// waited on. What the descriptor then does (an error, a hang-up) the next
// write reports.
bool wait_writable(int fd) {
  for (;;) {
    pollfd out{fd, POLLOUT, 0};
    if (::poll(&out, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool write_all(int fd, std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t put = ::write(fd, piece.data(), piece.size());
    if (put < 0 && errno == EINTR) continue;
    // A descriptor handed over non-blocking (by an event loop, a CI runner,
    // a program that left the terminal so) is full for now, not failed. Its
    // flags are left alone: the open file is shared with whoever gave it.
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_writable(fd)) return false;
      continue;
    }
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    piece.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

namespace {

// The temporary files that exist now, for the signal handler to remove. A
// fixed table of fixed buffers: the handler may touch nothing else.
class Cleanup {
 public:
  // A slot holding `path`, or -1 when the table is full or the path too long
  // (the file is then left behind by a signal, as it always was).
  int add(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
      Slot& slot = slots_[static_cast<size_t>(i)];
      int free = 0;
      if (!slot.state.compare_exchange_strong(free, filling)) continue;
      std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
      slot.state.store(ready);
      install();
      return i;
    }
    return -1;
  }

  void remove(int index) {
    if (index < 0) return;
    slots_[static_cast<size_t>(index)].state.store(0);
    uninstall();
  }

 private:
  static constexpr int filling = 1;
  static constexpr int ready = 2;
  struct Slot {
    std::atomic<int> state{0};
    std::array<char, PATH_MAX> path{};
  };
  static_assert(std::atomic<int>::is_always_lock_free);

  // The handlers are in place only while a temporary file exists, so the
  // program's own handling of these signals (a prompt's) is undisturbed at
  // other times. A signal that was ignored stays ignored: under nohup, a
  // hangup neither removes the file nor ends the program.
  void install() {
    const std::lock_guard lock(mutex_);
    if (users_++ > 0) return;
    for (Signal& s : signals_) {
      s.installed.store(false);
      struct sigaction current {};
      if (::sigaction(s.number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
      struct sigaction ours {};
      ours.sa_handler = &Cleanup::on_signal;
      sigemptyset(&ours.sa_mask);
      for (const Signal& other : signals_) sigaddset(&ours.sa_mask, other.number);
      s.previous = current;
      // Published before the handler can run, which reads it.
      s.installed.store(true);
      if (::sigaction(s.number, &ours, nullptr) != 0) s.installed.store(false);
    }
  }

  void uninstall() {
    const std::lock_guard lock(mutex_);
    if (--users_ > 0) return;
    for (Signal& s : signals_) {
      if (s.installed.load()) ::sigaction(s.number, &s.previous, nullptr);
      s.installed.store(false);
    }
  }

  // Removes every temporary file, then puts the previous disposition back
  // and raises the signal again: with the default one, the process ends as
  // the signal would have ended it.
  static void on_signal(int number) {
    const int saved = errno;
    Cleanup& self = instance();
    for (Slot& slot : self.slots_) {
      if (slot.state.load() == ready) ::unlink(slot.path.data());
    }
    for (Signal& s : self.signals_) {
      if (s.number == number && s.installed.load()) ::sigaction(number, &s.previous, nullptr);
    }
    ::raise(number);
    errno = saved;
  }

 public:
  static Cleanup& instance() {
    static Cleanup cleanup;
    return cleanup;
  }

 private:
  struct Signal {
    int number;
    struct sigaction previous;
    std::atomic<bool> installed;
  };
  std::array<Slot, 16> slots_{};
  // The signals that end the program by default and that a user, a
  // terminal or a session sends to stop it: an interrupt, a termination, a
  // closed terminal or dropped session, a quit.
  std::array<Signal, 4> signals_{
      {{SIGINT, {}, false}, {SIGTERM, {}, false}, {SIGHUP, {}, false}, {SIGQUIT, {}, false}}};
  std::mutex mutex_;
  int users_ = 0;
};

// The number that a name in a folder of descriptors stands for, when it is
// written as the kernel writes one: decimal digits, with no sign and no
// leading zero ("0", "17"; never "-0", "03", "+1"); else -1.
int descriptor_number(std::string_view name) {
  if (name.empty() || (name.size() > 1 && name.front() == '0') ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  int number = -1;
  const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), number);
  return failure == std::errc() && end == name.data() + name.size() ? number : -1;
}

// The descriptors the process was handed when it started: the only ones a
// target may name. Any other number is one velto opened itself (a
// connection, the event stream's eventfd, epoll and timer), or one not open,
// whatever it holds by the time a target is prepared.
class Handed {
 public:
  static Handed& instance() {
    static Handed handed;
    return handed;
  }

  // Holds each of standard input, output and error that is closed with a
  // placeholder: /dev/null, open only for writing as 0 and only for reading
  // as 1 and 2, so that reading or writing it fails with EBADF as the closed
  // descriptor would. The lowest free number is the one an open takes, so
  // each lands on its own number.
  void hold_standard_streams() {
    const std::lock_guard lock(mutex_);
    for (int fd = 0; fd < static_cast<int>(placeholders_.size()); ++fd) {
      if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
      const int placed = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
      if (placed == fd) {
        placeholders_[static_cast<size_t>(fd)] = true;
      } else if (placed >= 0) {
        ::close(placed);
      }
    }
  }

  // Records the descriptors open now, but the placeholders, from the folder
  // that lists them. Without /proc no target is known as a descriptor
  // either, so nothing is recorded.
  void record() {
    std::vector<int> open;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder != nullptr) {
      const int listing = ::dirfd(folder);
      while (const dirent* entry = ::readdir(folder)) {
        const int number = descriptor_number(entry->d_name);
        if (number >= 0 && number != listing) open.push_back(number);
      }
      ::closedir(folder);
    }
    std::sort(open.begin(), open.end());
    const std::lock_guard lock(mutex_);
    std::erase_if(open, [this](int fd) {
      return fd < static_cast<int>(placeholders_.size()) && placeholders_[static_cast<size_t>(fd)];
    });
    numbers_ = std::move(open);
  }

  bool contains(int fd) const {
    const std::lock_guard lock(mutex_);
    return std::binary_search(numbers_.begin(), numbers_.end(), fd);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> numbers_;
  std::array<bool, 3> placeholders_{};
};

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder opened only to be compared (O_PATH: nothing is read).
Fd open_folder(int at, const char* path) { return Fd(::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC)); }

bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Whether `folder` lists this process's own descriptors: /proc/self/fd
// however it is reached (/dev/fd, /proc/<pid>/fd), or the fd folder of one
// of its threads (/proc/thread-self/fd, /proc/<pid>/task/<tid>/fd), which
// lists the same descriptors. Folders are compared by identity, each held
// open while it is compared: /proc numbers a folder anew once it has
// forgotten it.
bool lists_own_descriptors(const std::string& folder_path) {
  const Fd folder = open_folder(AT_FDCWD, folder_path.empty() ? "." : folder_path.c_str());
  if (!folder) return false;
  if (same_file(folder.get(), open_folder(AT_FDCWD, "/proc/self/fd").get())) return true;
  const Fd thread = open_folder(folder.get(), "..");
  return same_file(open_folder(thread.get(), "..").get(), open_folder(AT_FDCWD, "/proc/self/task").get()) &&
         same_file(folder.get(), open_folder(thread.get(), "fd").get());
}

// The descriptor of this process that `path` names, as /dev/fd/3 or
// /proc/self/fd/1 do (a name as the kernel writes it, in a folder that lists
// this process's descriptors), whether it is open or not; else -1.
int own_descriptor(const std::string& path) {
  const int number = descriptor_number(std::string_view(path).substr(path.rfind('/') + 1));
  return number >= 0 && lists_own_descriptors(directory_of(path)) ? number : -1;
}

// Follows `path` through its symbolic links to what a write would reach: a
// file (existing or not) that is no link, or a descriptor of this process,
// whose number `held` then gets (else it gets -1). Such a descriptor is known
// by the folder that lists it, before its link is read: that link's text
// ("pipe:[...]", "/path (deleted)", "/memfd:...") names no file the user did.
bool resolve_links(std::string path, std::string& resolved, int& held) {
  for (int hops = 0; hops < 40; ++hops) {
    held = own_descriptor(path);
    if (held >= 0) {
      resolved = std::move(path);
      return true;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      resolved = std::move(path);
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      resolved = std::move(path);
      return true;
    }
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) >= buffer.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string target(buffer.data(), static_cast<size_t>(length));
    path = target.starts_with('/') ? std::move(target) : directory_of(path) + target;
  }
  errno = ELOOP;
  return false;
}

// Gives `fd` the permission bits `mode`, trying again while a signal
// interrupts the call.
bool set_mode(int fd, mode_t mode) {
  for (;;) {
    if (::fchmod(fd, mode) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Flushes the folder that holds `file`, so that a rename into it survives a
// crash. At most the durability of the rename is less sure when it fails.
void sync_folder_of(const std::string& file) {
  const std::string directory = directory_of(file);
  const Fd folder(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
}

enum class Written { Replaced, Directly, Refused };

// How `path` is written, by what it opens as now: a regular file, or none,
// is replaced through a temporary file; any other file but a directory is
// written directly, when it may be written at all (opening a FIFO would
// wait for its reader, so only the permission is asked here). Refused sets
// errno.
Written how_written(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? Written::Replaced : Written::Refused;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return Written::Refused;
  }
  if (S_ISREG(info.st_mode)) return Written::Replaced;
  return ::access(path.c_str(), W_OK) == 0 ? Written::Directly : Written::Refused;
}

}  // namespace

void take_inherited_descriptors() {
  Handed::instance().hold_standard_streams();
  record_inherited_descriptors();
}

void record_inherited_descriptors() { Handed::instance().record(); }

std::string temporary_name() {
  std::random_device entropy;
  const std::uint64_t high = entropy();
  const std::uint64_t low = entropy();
  return fmt::format(".velto-{:016x}.part", (high << 32U) | (low & 0xffffffffU));
}

bool PartFile::prepare() {
  if (prepared_) return true;
  // A descriptor of this process, reached through links (/dev/stdout,
  // /dev/fd/3, /proc/self/fd/1, a link of the user's to one of them), is
  // written through, whatever it is open on: the shell that opened it has
  // decided how (appending, or from an emptied file), and its link's text
  // names no file to replace.
  std::string through;
  int held = -1;
  const bool followed = resolve_links(target_, through, held);
  const int follow_failure = errno;
  if (followed && held >= 0) return hold(held);
  // Any other target is written as it opens, following its links as the
  // open will, not by their texts: a link into another process's /proc
  // names a pipe or a socket by a text that is no path.
  Written written = how_written(target_);
  if (written == Written::Replaced) {
    // A regular file, or none yet: replaced through a temporary file beside
    // the file that the links lead to, so that a link stays a link.
    if (!followed) {
      errno = follow_failure;
      return false;
    }
    resolved_ = std::move(through);
    written = how_written(resolved_);
  } else {
    resolved_ = target_;
  }
  if (written == Written::Refused) return false;
  if (written == Written::Directly) {
    direct_ = true;
    prepared_ = true;
    return true;
  }
  // The temporary file is created, and renamed, in the target's directory.
  const std::string directory = directory_of(resolved_);
  if (::access(directory.empty() ? "." : directory.c_str(), W_OK | X_OK) != 0) return false;
  prepared_ = true;
  return true;
}

bool PartFile::hold(int held) {
  // Refused as a write to it would be: not handed to the process (not open
  // then, or a placeholder for a closed standard stream; whatever velto
  // opened under the number since is its own), or not open for writing.
  const int flags = Handed::instance().contains(held) ? ::fcntl(held, F_GETFL) : -1;
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return false;
  }
  held_ = held;
  resolved_ = target_;
  direct_ = true;
  prepared_ = true;
  return true;
}

bool PartFile::copy_held() {
  // A copy shares the descriptor's offset and its O_APPEND: what the process
  // writes to it next follows.
  fd_.adopt(::fcntl(held_, F_DUPFD_CLOEXEC, 0));
  struct stat opened {};
  if (fd_ && ::fstat(fd_.get(), &opened) == 0) {
    // A regular file written through it is the file itself: it takes the
    // fixed mode before anything is written, as the temporary file would.
    if (!options_.mode || !S_ISREG(opened.st_mode) || set_mode(fd_.get(), *options_.mode)) return true;
    mode_failed_ = true;
  }
  const int failure = errno;
  fd_.reset();
  errno = failure;
  return false;
}

bool PartFile::create() {
  mode_failed_ = false;
  if (!prepare()) return false;
  if (held_ >= 0) return copy_held();
  if (direct_) {
    fd_.adopt(::open(resolved_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd_ || ::fstat(fd_.get(), &opened) != 0) {
      const int failure = errno;
      fd_.reset();
      errno = failure;
      return false;
    }
    if (!S_ISREG(opened.st_mode)) return true;
    // A regular file has taken the special file's place since it was
    // prepared: opening it changed nothing, and it is replaced as any
    // regular file is.
    fd_.reset();
    direct_ = false;
    int held = -1;
    if (!resolve_links(target_, resolved_, held)) return false;
    if (held >= 0) return hold(held) && create();
  }
  struct stat existing {};
  const bool replaces = !options_.mode && ::stat(resolved_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  const std::string directory = directory_of(resolved_);
  for (int attempt = 0; attempt < 16; ++attempt) {
    path_ = directory + temporary_name();
    // Listed before it exists, so a signal never leaves it behind.
    cleanup_slot_ = Cleanup::instance().add(path_);
    // A fixed mode is never wider from the start; the umask may narrow it,
    // which setting it again undoes.
    fd_.adopt(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options_.mode.value_or(0666)));
    if (fd_) {
      // Without a fixed mode, a replaced file keeps its permission bits, as
      // rewriting it would.
      const bool moded = options_.mode ? set_mode(fd_.get(), *options_.mode)
                                       : !replaces || ::fchmod(fd_.get(), existing.st_mode & 07777) == 0;
      if (!moded) {
        const int failure = errno;
        discard();
        mode_failed_ = true;
        errno = failure;
        return false;
      }
      return true;
    }
    const int failure = errno;
    release_slot();
    errno = failure;
    if (failure != EEXIST) break;
  }
  path_.clear();
  return false;
}

bool PartFile::commit() {
  const bool temporary = !direct_ && !path_.empty();
  if (temporary && options_.sync && fd_ && ::fsync(fd_.get()) != 0) return false;
  if (!fd_.reset()) return false;
  if (!temporary) return true;
  if (::rename(path_.c_str(), resolved_.c_str()) != 0) return false;
  path_.clear();
  release_slot();
  if (options_.sync) sync_folder_of(resolved_);
  return true;
}

void PartFile::discard() {
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  release_slot();
}

void PartFile::release_slot() {
  const int errno_before = errno;
  Cleanup::instance().remove(std::exchange(cleanup_slot_, -1));
  errno = errno_before;
}

}  // namespace velto_client::file_io
