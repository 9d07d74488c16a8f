// What the program shows when the configuration cannot be had for a reason
// of its own (no home folder, a file that cannot be written): that line
// alone on standard error, and exit code 1, before any login.

#include "setup.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "support/tar_reading.hpp"

namespace setup_test {

namespace {

using velto_test::TempDir;

// For a death test's child: the whole program with `args`, `input` on
// standard input and standard output discarded; ends the process with the
// program's exit code.
[[noreturn]] void run_velto(std::vector<const char*> args, const std::string& input) {
  int in[2];
  if (::pipe(in) != 0 || ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    std::_Exit(100);
  }
  ::close(in[1]);
  ::dup2(in[0], STDIN_FILENO);
  std::clearerr(stdin);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDOUT_FILENO);
  ::unsetenv("VELTO_API_TOKEN");
  ::unsetenv("VELTO_API_HOSTNAME");
  args.insert(args.begin(), "velto");
  std::exit(velto::main(static_cast<int>(args.size()), args.data()));
}

// A user id with no entry in the password database, hence no home folder.
uid_t uid_without_entry() {
  uid_t uid = 54321;
  while (::getpwuid(uid) != nullptr) ++uid;
  return uid;
}

TEST(ConfigurationFailure, EndsTheProgramWithItsLineAlone) {
  struct Case {
    std::string name;
    std::vector<const char*> args;
    std::string input;
    std::function<void(const TempDir&)> child_setup;  // in the child, before the program runs
    std::string stderr_text;
    bool needs_root = false;
  };
  const std::vector<Case> cases{
      {"no home folder",
       {"config"},
       "",
       [](const TempDir&) {
         ::unsetenv("VELTO_CONFIG_PATH");
         ::unsetenv("HOME");
         if (::setuid(uid_without_entry()) != 0) std::_Exit(101);
       },
       "Unable to find home directory\n",
       true},
      {"no home folder for a reset",
       {"config", "--reset"},
       "",
       [](const TempDir&) {
         ::unsetenv("VELTO_CONFIG_PATH");
         ::setenv("HOME", "", 1);
         if (::setuid(uid_without_entry()) != 0) std::_Exit(101);
       },
       "Unable to find home directory\n",
       true},
      // The root CA path typed at the first run is no text a TOML file can hold.
      {"unwritable answer",
       {"system", "info"},
       "h\ny\n/ca-\xff.pem\nuser\npassword\n",
       [](const TempDir& dir) { ::setenv("VELTO_CONFIG_PATH", (dir / "config").c_str(), 1); },
       "Failed to serialize config\n"},
      {"missing folder",
       {"system", "info"},
       "h\n\nuser\npassword\n",
       [](const TempDir& dir) { ::setenv("VELTO_CONFIG_PATH", (dir / "no/such/config").c_str(), 1); },
       "Failed to create config file: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped \"%s\": only root can be a user without a home folder\n", c.name.c_str());
      continue;
    }
    const TempDir dir;
    const auto run = [&] {
      c.child_setup(dir);
      run_velto(c.args, c.input);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "^" + c.stderr_text + "$");
    EXPECT_TRUE(dir.names().empty());
  }
}

}  // namespace

}  // namespace setup_test
