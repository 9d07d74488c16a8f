// The file a download, a bundle or the configuration writes in its target's
// place: refusals before anything is written, the temporary file's name and
// permission bits, syncing, what is written directly (a descriptor this
// process was handed through a copy of it), and the temporary file's removal
// by a signal; full writes to a non-blocking descriptor; the placeholders of
// closed standard streams.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/file_io.hpp>

#include "support/tar_reading.hpp"

namespace file_io_test {

namespace {

using velto_client::file_io::PartFile;
using velto_client::file_io::PartFileOptions;
using velto_test::TempDir;

void handler_of_the_test(int) {}

// The descriptors open now become those the process was handed, as a
// parent's are when the program starts.
void hand_over() { velto_client::file_io::record_inherited_descriptors(); }

// The disposition of `number` now.
void (*disposition(int number))(int) {
  struct sigaction current {};
  ::sigaction(number, nullptr, &current);
  return current.sa_handler;
}

}  // namespace

TEST(PartFile, RefusesWhatCannotBeWrittenBeforeCreatingAnything) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "a-directory").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  ASSERT_EQ(::symlink("a-directory", (dir / "link-to-directory").c_str()), 0);
  struct Case {
    std::string name;
    int error;
  };
  for (const Case& c : std::vector<Case>{
           {"missing/file", ENOENT}, {"a-directory", EISDIR}, {"link-to-directory", EISDIR}, {"loop", ELOOP}}) {
    PartFile part(dir / c.name);
    errno = 0;
    EXPECT_FALSE(part.prepare()) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
    EXPECT_FALSE(part.create()) << c.name;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a-directory", "link-to-directory", "loop"}));
}

// The permission bits of what is written, from the temporary file's creation
// on: a fixed mode exactly whatever the umask and whatever the replaced file
// had, else the replaced file's bits, else the defaults. Syncing changes
// none of it.
TEST(PartFile, PermissionBitsByOption) {
  struct Case {
    std::string name;
    PartFileOptions options;
    std::optional<mode_t> existing;  // the target's bits before, none: no target
    mode_t umask;
    mode_t expected;
  };
  const std::vector<Case> cases{
      {"new file, defaults", {}, std::nullopt, 022, 0644},
      {"replaced file keeps its bits", {}, 0640, 022, 0640},
      {"replaced file keeps its bits, syncing", {.mode = std::nullopt, .sync = true}, 0604, 077, 0604},
      {"fixed mode over a wider file", {.mode = 0600, .sync = false}, 0644, 022, 0600},
      {"fixed mode over a narrower file", {.mode = 0600, .sync = false}, 0400, 022, 0600},
      {"fixed mode whatever the umask", {.mode = 0600, .sync = false}, std::nullopt, 0277, 0600},
      {"fixed mode, syncing", {.mode = 0600, .sync = true}, 0666, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir / "out";
    if (c.existing) {
      velto_test::write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
    }
    const mode_t umask_before = ::umask(c.umask);
    PartFile part(target, c.options);
    const bool created = part.create();
    ::umask(umask_before);
    ASSERT_TRUE(created) << errno;
    struct stat info {};
    ASSERT_EQ(::stat(part.temporary().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << "the temporary file";
    ASSERT_TRUE(part.write("new"));
    ASSERT_TRUE(part.commit()) << errno;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_EQ(velto_test::read_file(target), "new");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
  }
}

// Syncing is for the temporary file and its folder: a special file written
// directly takes no sync (a device or a FIFO would refuse it), and a link
// keeps leading to the file that got the new content.
TEST(PartFile, SyncingWritesWhereWritingWould) {
  {
    PartFile part("/dev/null", {.mode = 0600, .sync = true});
    ASSERT_TRUE(part.create());
    EXPECT_TRUE(part.direct());
    EXPECT_TRUE(part.write("data"));
    EXPECT_TRUE(part.commit()) << errno;
  }
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  velto_test::write_file(dir / "real/file", "old");
  ASSERT_EQ(::symlink("real/file", (dir / "link").c_str()), 0);
  PartFile part(dir / "link", {.mode = std::nullopt, .sync = true});
  ASSERT_TRUE(part.create());
  ASSERT_TRUE(part.write("new"));
  ASSERT_TRUE(part.commit()) << errno;
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(velto_test::read_file(dir / "real/file"), "new");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link", "real"}));
}

TEST(PartFile, TemporaryNamesAreShortAndOfOneLength) {
  const std::string first = velto_client::file_io::temporary_name();
  EXPECT_TRUE(first.starts_with(".velto-")) << first;
  EXPECT_TRUE(first.ends_with(".part")) << first;
  for (int i = 0; i < 50; ++i) {
    const std::string other = velto_client::file_io::temporary_name();
    EXPECT_EQ(other.size(), first.size()) << other;
    EXPECT_NE(other, first);
  }
  EXPECT_LE(first.size(), 32U);
  // So a target with a name as long as a name can be is written.
  TempDir dir;
  const std::string longest = dir / std::string(255, 'n');
  PartFile part(longest);
  ASSERT_TRUE(part.create()) << errno;
  ASSERT_TRUE(part.write("data"));
  ASSERT_TRUE(part.commit());
  EXPECT_EQ(dir.names(), std::vector<std::string>{std::string(255, 'n')});
}

TEST(PartFile, ASpecialFileIsWrittenDirectly) {
  PartFile part("/dev/null");
  ASSERT_TRUE(part.create());
  EXPECT_TRUE(part.direct());
  EXPECT_TRUE(part.temporary().empty());
  EXPECT_TRUE(part.write("data"));
  EXPECT_TRUE(part.commit());
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A target that opens as no regular file is written directly, whatever the
// text of the links it is reached through: a pipe or a socket reached
// through /proc, as /dev/stdout reaches standard output, has a link text
// ("pipe:[...]", "socket:[...]") that is no path.
TEST(PartFile, WhatTheTargetOpensAsDecidesDirectWriting) {
  enum class Kind { Pipe, Socket };
  struct Case {
    std::string name;
    Kind kind;
    bool through_own_link;  // a link of the user's own to the /proc link
  };
  for (const Case& c : std::vector<Case>{{"pipe", Kind::Pipe, false},
                                         {"socket", Kind::Socket, false},
                                         {"link to a pipe's /proc link", Kind::Pipe, true},
                                         {"link to a socket's /proc link", Kind::Socket, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int ends[2] = {-1, -1};  // read, write
    ASSERT_EQ(
        c.kind == Kind::Pipe ? ::pipe2(ends, O_CLOEXEC) : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends),
        0);
    const velto_client::file_io::Fd reader(ends[0]);
    velto_client::file_io::Fd writer(ends[1]);
    hand_over();
    std::string target = "/proc/self/fd/" + std::to_string(writer.get());
    if (c.through_own_link) {
      ASSERT_EQ(::symlink(target.c_str(), (dir / "out").c_str()), 0);
      target = dir / "out";
    }
    {
      PartFile part(target);
      ASSERT_TRUE(part.create()) << errno;
      EXPECT_TRUE(part.direct());
      EXPECT_TRUE(part.temporary().empty());
      ASSERT_TRUE(part.write("data"));
      ASSERT_TRUE(part.commit()) << errno;
    }
    writer.reset();
    std::string received;
    ASSERT_TRUE(velto_client::file_io::read_all(reader.get(), received));
    EXPECT_EQ(received, "data");
    EXPECT_EQ(dir.names(), c.through_own_link ? std::vector<std::string>{"out"} : std::vector<std::string>{});
  }
}

// A target that leads to a descriptor this process holds, however it is
// named, is written through a copy of that descriptor, whatever file it is
// open on: that file keeps its place, and the descriptor's open mode decides
// (what the file held stays before the new bytes when it appends); what is
// written to the descriptor next follows, the offset being shared. Nothing is
// made from the text of its /proc link ("/tmp/.../held (deleted)" for a
// removed file, the file's own path for another).
TEST(PartFile, ATargetLeadingToAHeldDescriptorIsWrittenThroughIt) {
  enum class Open { Emptied, Appending, Removed };
  struct Kind {
    std::string name;
    Open open;
    std::string expected;
  };
  const std::vector<Kind> kinds{{"a file emptied as it was opened", Open::Emptied, "new, then after"},
                                {"a file opened to append", Open::Appending, "held before\nnew, then after"},
                                {"a removed file", Open::Removed, "new, then after"}};
  const std::string pid = std::to_string(::getpid());
  const std::string tid = std::to_string(::gettid());
  for (const Kind& kind : kinds) {
    for (const char* spelling :
         {"/dev/fd/N", "/proc/self/fd/N", "/proc/PID/fd/N", "/proc/thread-self/fd/N", "/proc/self/task/TID/fd/N",
          "a link to /dev/fd/N", "a link to that link", "N in a link to /proc/self/fd"}) {
      SCOPED_TRACE(kind.name + ", " + spelling);
      TempDir dir;
      const std::string file = dir / "held";
      velto_test::write_file(file, "held before\n");
      const int flags = kind.open == Open::Appending ? O_WRONLY | O_APPEND
                        : kind.open == Open::Emptied ? O_WRONLY | O_TRUNC
                                                     : O_RDWR | O_TRUNC;
      velto_client::file_io::Fd held(::open(file.c_str(), flags | O_CLOEXEC));
      ASSERT_TRUE(held) << errno;
      if (kind.open == Open::Removed) {
        ASSERT_EQ(::unlink(file.c_str()), 0);
      }
      hand_over();
      const std::string n = std::to_string(held.get());
      ASSERT_EQ(::symlink(("/dev/fd/" + n).c_str(), (dir / "out").c_str()), 0);
      ASSERT_EQ(::symlink("out", (dir / "out2").c_str()), 0);
      ASSERT_EQ(::symlink("/proc/self/fd", (dir / "fds").c_str()), 0);
      const std::map<std::string, std::string> targets{
          {"/dev/fd/N", "/dev/fd/" + n},
          {"/proc/self/fd/N", "/proc/self/fd/" + n},
          {"/proc/PID/fd/N", "/proc/" + pid + "/fd/" + n},
          {"/proc/thread-self/fd/N", "/proc/thread-self/fd/" + n},
          {"/proc/self/task/TID/fd/N", "/proc/self/task/" + tid + "/fd/" + n},
          {"a link to /dev/fd/N", dir / "out"},
          {"a link to that link", dir / "out2"},
          {"N in a link to /proc/self/fd", dir / ("fds/" + n)}};
      {
        PartFile part(targets.at(spelling));
        ASSERT_TRUE(part.create()) << errno;
        EXPECT_TRUE(part.direct());
        EXPECT_TRUE(part.temporary().empty());
        ASSERT_TRUE(part.write("new"));
        ASSERT_TRUE(part.commit()) << errno;
      }
      ASSERT_TRUE(velto_client::file_io::write_all(held.get(), ", then after"));
      // Opened anew through /proc: the very file the descriptor is open on.
      EXPECT_EQ(velto_test::read_file("/proc/self/fd/" + n), kind.expected);
      if (kind.open == Open::Removed) {
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"fds", "out", "out2"}));
      } else {
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"fds", "held", "out", "out2"}));
        struct stat named {};
        struct stat opened {};
        ASSERT_EQ(::stat(file.c_str(), &named), 0);
        ASSERT_EQ(::fstat(held.get(), &opened), 0);
        EXPECT_EQ(named.st_ino, opened.st_ino) << "the file was replaced";
      }
    }
  }
}

// A file of secrets written through a held descriptor gets its fixed mode
// before anything is written, as its temporary file would; without a fixed
// mode, and on what is no regular file, the bits are left as they are.
TEST(PartFile, AFixedModeReachesARegularFileWrittenThroughAHeldDescriptor) {
  struct Case {
    const char* name;
    velto_client::file_io::PartFileOptions options;
    mode_t expected;
  };
  for (const Case& c : {Case{"a fixed mode", {.mode = 0600, .sync = true}, 0600},
                        Case{"no fixed mode", {.mode = std::nullopt, .sync = false}, 0644}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "config";
    velto_test::write_file(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const velto_client::file_io::Fd held(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_TRUE(held);
    hand_over();
    {
      PartFile part("/dev/fd/" + std::to_string(held.get()), c.options);
      ASSERT_TRUE(part.create()) << errno;
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.expected) << "before the write";
      ASSERT_TRUE(part.write("secret"));
      ASSERT_TRUE(part.commit()) << errno;
    }
    EXPECT_EQ(velto_test::read_file(file), "secret");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config"});
  }
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const velto_client::file_io::Fd reader(ends[0]);
  const velto_client::file_io::Fd writer(ends[1]);
  hand_over();
  struct stat before {};
  ASSERT_EQ(::fstat(writer.get(), &before), 0);
  PartFile part("/dev/fd/" + std::to_string(writer.get()), {.mode = 0600, .sync = true});
  ASSERT_TRUE(part.create()) << errno;
  struct stat after {};
  ASSERT_EQ(::fstat(writer.get(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << "a pipe keeps its bits";
}

// A descriptor that cannot be written is refused as a write to a closed one
// would be (EBADF), before anything is made: one open only for reading, as
// standard input often is, a number that is not open, or one the process
// opened itself after it started, however writable: only what the process
// was handed is the user's to name.
TEST(PartFile, AHeldDescriptorThatCannotBeWrittenIsRefused) {
  enum class Kind { ReadOnlyFile, PipeReadingEnd, NotOpen, OpenedAfterStart };
  for (const auto& [name, kind] :
       std::vector<std::pair<std::string, Kind>>{{"a file open for reading", Kind::ReadOnlyFile},
                                                 {"a pipe's reading end", Kind::PipeReadingEnd},
                                                 {"a number not open", Kind::NotOpen},
                                                 {"opened after the process started", Kind::OpenedAfterStart}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string file = dir / "kept";
    velto_test::write_file(file, "keep");
    velto_client::file_io::Fd held;
    velto_client::file_io::Fd writer;
    if (kind == Kind::ReadOnlyFile) held.adopt(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (kind == Kind::PipeReadingEnd) {
      int ends[2] = {-1, -1};
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      held.adopt(ends[0]);
      writer.adopt(ends[1]);
    }
    if (kind == Kind::NotOpen) held.adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The process starts with what is open now; the last case opens its own
    // after.
    hand_over();
    if (kind == Kind::OpenedAfterStart) held.adopt(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(held);
    const int number = held.get();
    if (kind == Kind::NotOpen) held.reset();
    PartFile part("/dev/fd/" + std::to_string(number));
    errno = 0;
    EXPECT_FALSE(part.prepare());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(part.create());
    EXPECT_EQ(velto_test::read_file(file), "keep");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"kept"});
  }
}

// A file put on descriptor `number` for a test, open for reading and
// writing; what the number held before comes back after.
class Placed {
 public:
  Placed(int number, const std::string& path) : number_(number), saved_(::fcntl(number, F_DUPFD_CLOEXEC, 10)) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    placed_ = fd >= 0 && ::dup2(fd, number) == number;
    if (fd >= 0 && fd != number) ::close(fd);
  }
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;
  ~Placed() {
    if (saved_ >= 0) {
      ::dup2(saved_, number_);
      ::close(saved_);
    } else {
      ::close(number_);
    }
  }
  bool placed() const { return placed_; }
  // Empties the file, and its descriptor starts again at its beginning.
  bool empty() const { return ::ftruncate(number_, 0) == 0 && ::lseek(number_, 0, SEEK_SET) == 0; }

 private:
  int number_;
  int saved_;
  bool placed_ = false;
};

// A descriptor is known only by its name as the kernel writes it: decimal
// digits, with no sign and no leading zero. Another spelling of its number
// names no file (the kernel has no such name) and nothing is written into
// the descriptor it would stand for.
TEST(PartFile, ADescriptorIsKnownOnlyByTheNameTheKernelGivesIt) {
  TempDir dir;
  const Placed zero(0, dir / "zero");
  const Placed three(3, dir / "three");
  ASSERT_TRUE(zero.placed() && three.placed()) << errno;
  hand_over();
  struct Case {
    std::string target;
    std::string written;  // the file written, or none
  };
  for (const Case& c : std::vector<Case>{{"/dev/fd/0", "zero"},
                                         {"/proc/self/fd/0", "zero"},
                                         {"/dev/fd/3", "three"},
                                         {"/proc/self/fd/3", "three"},
                                         {"/dev/fd/-0", ""},
                                         {"/proc/self/fd/-00", ""},
                                         {"/dev/fd/-00", ""},
                                         {"/dev/fd/00", ""},
                                         {"/dev/fd/03", ""},
                                         {"/proc/self/fd/03", ""},
                                         {"/dev/fd/+3", ""},
                                         {"/dev/fd/-3", ""}}) {
    SCOPED_TRACE(c.target);
    ASSERT_TRUE(zero.empty() && three.empty());
    {
      PartFile part(c.target);
      const bool written = part.create() && part.write("new") && part.commit();
      EXPECT_EQ(written, !c.written.empty()) << errno;
    }
    EXPECT_EQ(velto_test::read_file(dir / "zero"), c.written == "zero" ? "new" : "");
    EXPECT_EQ(velto_test::read_file(dir / "three"), c.written == "three" ? "new" : "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"three", "zero"}));
  }
}

// Any other regular target is replaced through a temporary file beside the
// file its links lead to, as ever: the file itself, a link of the user's to
// it, and a file that only looks like a held descriptor (named by the number
// of one, in a folder named "fd").
TEST(PartFile, AnOrdinaryRegularTargetIsReplacedThroughATemporaryFile) {
  const velto_client::file_io::Fd held(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(held);
  const std::string n = std::to_string(held.get());
  struct Case {
    std::string name;
    std::string target;
    std::string file;  // the file it leads to
  };
  for (const Case& c : std::vector<Case>{{"a regular file", "file", "file"},
                                         {"a link to a regular file", "link", "real/file"},
                                         {"a file named as a held descriptor", "fd/" + n, "fd/" + n}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "fd").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real/file", (dir / "link").c_str()), 0);
    velto_test::write_file(dir / c.file, "old");
    struct stat before {};
    ASSERT_EQ(::stat((dir / c.file).c_str(), &before), 0);
    PartFile part(dir / c.target);
    ASSERT_TRUE(part.create()) << errno;
    EXPECT_FALSE(part.direct());
    EXPECT_EQ(part.resolved(), dir / c.file);
    const std::string file_folder = (dir / c.file).substr(0, (dir / c.file).rfind('/') + 1);
    EXPECT_TRUE(part.temporary().starts_with(file_folder + ".velto-")) << part.temporary();
    ASSERT_TRUE(part.write("new"));
    ASSERT_TRUE(part.commit()) << errno;
    EXPECT_EQ(velto_test::read_file(dir / c.file), "new");
    struct stat after {};
    ASSERT_EQ(::stat((dir / c.file).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    struct stat link {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }
}

// A special file that a regular file has replaced between the check and the
// open is not written in place: the regular file is replaced whole, as any
// regular file is.
TEST(PartFile, ARegularFileInTheSpecialFilesPlaceIsReplacedWhole) {
  TempDir dir;
  const std::string target = dir / "out";
  ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
  PartFile part(target);
  ASSERT_TRUE(part.prepare());
  ASSERT_TRUE(part.direct());
  ASSERT_EQ(::unlink(target.c_str()), 0);
  velto_test::write_file(target, "an older, longer content");
  ASSERT_TRUE(part.create()) << errno;
  EXPECT_FALSE(part.direct());
  EXPECT_FALSE(part.temporary().empty());
  ASSERT_TRUE(part.write("new"));
  ASSERT_TRUE(part.commit()) << errno;
  EXPECT_EQ(velto_test::read_file(target), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
}

// The signal handlers are there only while a temporary file exists, and what
// was installed before comes back after.
TEST(PartFile, SignalHandlersOnlyWhileATemporaryFileExists) {
  TempDir dir;
  struct sigaction ours {};
  ours.sa_handler = &handler_of_the_test;
  struct sigaction before_int {};
  ASSERT_EQ(::sigaction(SIGINT, &ours, &before_int), 0);
  {
    PartFile part(dir / "out");
    ASSERT_TRUE(part.create());
    EXPECT_NE(disposition(SIGINT), &handler_of_the_test);
    EXPECT_NE(disposition(SIGTERM), SIG_DFL);
    EXPECT_NE(disposition(SIGHUP), SIG_DFL);
    EXPECT_NE(disposition(SIGQUIT), SIG_DFL);
    ASSERT_TRUE(part.commit());
    EXPECT_EQ(disposition(SIGINT), &handler_of_the_test);
    EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    EXPECT_EQ(disposition(SIGHUP), SIG_DFL);
    EXPECT_EQ(disposition(SIGQUIT), SIG_DFL);
    PartFile discarded(dir / "other");
    ASSERT_TRUE(discarded.create());
    discarded.discard();
    EXPECT_EQ(disposition(SIGINT), &handler_of_the_test);
  }
  ASSERT_EQ(::sigaction(SIGINT, &before_int, nullptr), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
}

// A signal while the temporary file is being written removes it and ends the
// process as the signal would; the target keeps what it held. A signal that
// was ignored before (SIGHUP under nohup) stays ignored: the file stays and
// the process goes on.
TEST(PartFile, ASignalRemovesTheTemporaryFileAndEndsTheProcess) {
  struct Case {
    int number;
    bool ignored;
  };
  for (const Case& c : std::vector<Case>{
           {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGHUP, true}, {SIGQUIT, true}}) {
    SCOPED_TRACE(std::string(::strsignal(c.number)) + (c.ignored ? ", ignored" : ""));
    TempDir dir;
    const std::string target = dir / "out";
    velto_test::write_file(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No core file from a quit.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(c.number, c.ignored ? SIG_IGN : SIG_DFL);
      PartFile part(target);
      if (!part.create() || !part.write("new and partial")) ::_exit(10);
      ::raise(c.number);
      // Reached only when the signal was ignored; the file is left as it is.
      ::_exit(::access(part.temporary().c_str(), F_OK) == 0 ? 12 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ignored) {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 12);
      EXPECT_EQ(dir.names().size(), 2U);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.number);
      EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
    }
    EXPECT_EQ(velto_test::read_file(target), "old");
  }
}

// A signal that was ignored stays ignored while a file is written.
TEST(PartFile, AnIgnoredSignalStaysIgnored) {
  TempDir dir;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
  {
    PartFile part(dir / "out");
    ASSERT_TRUE(part.create());
    EXPECT_EQ(disposition(SIGINT), SIG_IGN);
  }
  ASSERT_EQ(::sigaction(SIGINT, &before, nullptr), 0);
  EXPECT_TRUE(dir.names().empty());
}

// A non-blocking descriptor (as a parent may hand one over) that is full is
// waited on, not given up: everything arrives once its reader reads, and its
// flags, shared with whoever opened it, are left as they were.
TEST(WriteAll, WaitsWhileANonBlockingPipeIsFull) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const velto_client::file_io::Fd reader(ends[0]);
  velto_client::file_io::Fd writer(ends[1]);
  std::string text(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  std::string received;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (;;) {
      pollfd in{reader.get(), POLLIN, 0};
      ::poll(&in, 1, -1);
      char chunk[65536];
      const ssize_t got = ::read(reader.get(), chunk, sizeof chunk);
      if (got == 0) break;
      if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
    }
  });
  EXPECT_TRUE(velto_client::file_io::write_all(writer.get(), text)) << std::strerror(errno);
  EXPECT_NE(::fcntl(writer.get(), F_GETFL) & O_NONBLOCK, 0);
  writer.reset();
  late.join();
  EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes";
}

// Each closed standard stream is held by a placeholder before anything else
// is opened, so that nothing the process opens later takes its number (and
// output meant for the terminal never goes into it). The placeholder fails a
// read of standard input and a write of the others as the closed descriptor
// did (EBADF), and is none the process was handed: a target naming it is
// refused. A stream that is open is left as it is.
TEST(InheritedDescriptors, AClosedStandardStreamIsHeldByAPlaceholder) {
  // What the child found wrong, by the exit code it ends with.
  enum Fault {
    None,
    SetUp,
    OpenedOnAStream,
    NotHeld,
    PlaceholderUsable,
    PlaceholderHanded,
    OpenStreamChanged,
  };
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0, 1, 2}, {1}, {0, 2}, {2}, {}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every stream on a file of its own, then the case's closed.
      std::array<struct stat, 3> before{};
      for (int fd = 0; fd < 3; ++fd) {
        const int opened = ::open("/dev/zero", O_RDWR | O_CLOEXEC);
        if (opened < 0 || ::dup2(opened, fd) != fd || ::fstat(fd, &before[static_cast<size_t>(fd)]) != 0) {
          ::_exit(SetUp);
        }
        if (opened > 2) ::close(opened);
      }
      for (const int fd : closed) ::close(fd);
      velto_client::file_io::take_inherited_descriptors();
      if (::open("/dev/null", O_RDONLY | O_CLOEXEC) < 3) ::_exit(OpenedOnAStream);
      char byte = 'x';
      for (int fd = 0; fd < 3; ++fd) {
        const bool is_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        struct stat now {};
        if (::fstat(fd, &now) != 0) ::_exit(NotHeld);
        if (!is_closed) {
          const struct stat& was = before[static_cast<size_t>(fd)];
          if (now.st_dev != was.st_dev || now.st_ino != was.st_ino) ::_exit(OpenStreamChanged);
          continue;
        }
        errno = 0;
        const ssize_t used = fd == 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
        if (used >= 0 || errno != EBADF) ::_exit(PlaceholderUsable);
        PartFile part("/dev/fd/" + std::to_string(fd));
        errno = 0;
        if (part.prepare() || errno != EBADF) ::_exit(PlaceholderHanded);
      }
      ::_exit(None);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), None);
  }
}

}  // namespace file_io_test
