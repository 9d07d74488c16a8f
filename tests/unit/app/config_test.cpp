// The configuration file: its text, its permissions and reading it back.

#include "config.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app.hpp"
#include "support/pseudo_terminal.hpp"

namespace config_test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AppConfig : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("velto_config_test_" + std::to_string(::getpid()) + "_" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name = "config") const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(AppConfig, TextHasOneLinePerPresentKeyInOrder) {
  using velto::Config;
  EXPECT_EQ(velto::config_to_toml(Config{"h", std::nullopt, std::nullopt}), "hostname = \"h\"\n");
  EXPECT_EQ(velto::config_to_toml(Config{"h", "t", std::nullopt}), "hostname = \"h\"\naccess_token = \"t\"\n");
  EXPECT_EQ(velto::config_to_toml(Config{"h", "t", "/ca.pem"}),
            "hostname = \"h\"\naccess_token = \"t\"\nroot_ca_path = \"/ca.pem\"\n");
  EXPECT_FALSE(velto::config_to_toml(Config{"h", std::nullopt, std::string("/bad\xff")}));
}

TEST_F(AppConfig, SavedValuesReadBackUnchanged) {
  const velto::Config config{"host\"quoted\"\\back", "tok\ten\x01\x7f", "/dir/ca \u00e9.pem"};
  velto::save_config(config, path());
  auto loaded = velto::load_config(path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config);
}

TEST_F(AppConfig, SaveNarrowsAnExistingFileToOwnerOnly) {
  { std::ofstream(path()) << "old"; }
  ::chmod(path().c_str(), 0644);
  velto::save_config(velto::Config{"h", "t", std::nullopt}, path());
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(path()), "hostname = \"h\"\naccess_token = \"t\"\n");
}

TEST_F(AppConfig, LoadSkipsUnknownKeysAndRejectsBadOnes) {
  struct Case {
    std::string text;
    bool ok;
    std::string message_part;
  };
  const Case cases[] = {
      {"hostname = \"h\"\nother = 1\n", true, ""},
      {"access_token = \"t\"\n", false, "Error: missing field `hostname`"},
      {"hostname = \"h\"\nroot_ca_path = 3\n", false, "Error: invalid type for `root_ca_path`, expected a string"},
      {"hostname = \"h\"\nhostname = \"g\"\n", false, "Error: "},
      {"hostname = \"\xff\"\n", false, "I/O error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    { std::ofstream(path(), std::ios::binary | std::ios::trunc) << c.text; }
    auto loaded = velto::load_config(path());
    ASSERT_EQ(loaded.has_value(), c.ok);
    if (!c.ok) {
      const std::string report = velto::error_report(loaded.error()).text;
      EXPECT_NE(report.find(c.message_part), std::string::npos) << report;
    }
  }
  auto missing = velto::load_config(path("absent"));
  ASSERT_FALSE(missing);
  EXPECT_NE(velto::error_report(missing.error()).text.find("I/O error: No such file or directory"), std::string::npos);
}

TEST_F(AppConfig, LoadRefusesWhatIsNoRegularFile) {
  std::filesystem::create_directory(path("dir"));
  auto loaded = velto::load_config(path("dir"));
  ASSERT_FALSE(loaded);
  const std::string report = velto::error_report(loaded.error()).text;
  EXPECT_NE(report.find(fmt::format("   message: \"Config file is not a regular file: \\\"{}\\\"\"\n", path("dir"))),
            std::string::npos)
      << report;
  EXPECT_EQ(velto::error_report(loaded.error()).code, 1);
}

TEST_F(AppConfig, HostNames) {
  struct Case {
    std::string host;
    bool valid;
  };
  const Case cases[] = {
      {"localhost", true},
      {"localhost:8443", true},
      {"device.example.com", true},
      {"192.0.2.7:443", true},
      {"[::1]", true},
      {"[::1]:8443", true},
      {"[fe80::1:2]:1", true},
      {"xn--bcher-kva.example:65535", true},
      {"", false},
      {":8443", false},
      {"localhost:", false},
      {"localhost:65536", false},
      {"localhost:84a3", false},
      {"localhost:8443:1", false},
      {"::1", false},
      {"[::1", false},
      {"[]:8443", false},
      {"[::1]8443", false},
      {"[::1]:", false},
      {"[::1/x]", false},
      {"host/path", false},
      {"host?q", false},
      {"host#f", false},
      {"user@host", false},
      {"evil.example@localhost:8443", false},
      {"two words", false},
      {"tab\there", false},
      {" localhost", false},
      {"localhost\n", false},
      {"https://localhost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(velto::valid_host(c.host), c.valid);
  }
}

TEST_F(AppConfig, LoadRefusesAnInvalidHostName) {
  for (const std::string host : {"", "a/b", "u@h"}) {
    SCOPED_TRACE(host);
    { std::ofstream(path(), std::ios::trunc) << "hostname = \"" << host << "\"\naccess_token = \"t\"\n"; }
    auto loaded = velto::load_config(path());
    ASSERT_FALSE(loaded);
    const std::string report = velto::error_report(loaded.error()).text;
    EXPECT_NE(report.find("message: \"Error: Invalid host name \\\"" + host + "\\\": "), std::string::npos) << report;
  }
}

// Names in the folder other than the ones given: leftovers of a save.
std::vector<std::string> others_in(const std::filesystem::path& dir, const std::vector<std::string>& known) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
  }
  return found;
}

TEST_F(AppConfig, SaveReplacesTheFileAndLeavesNothingBeside) {
  { std::ofstream(path()) << "hostname = \"old\"\n"; }
  velto::save_config(velto::Config{"h", "t", std::nullopt}, path());
  EXPECT_EQ(slurp(path()), "hostname = \"h\"\naccess_token = \"t\"\n");
  EXPECT_EQ(others_in(dir_, {"config"}), std::vector<std::string>{});
}

TEST_F(AppConfig, SaveThroughSymbolicLinksWritesTheirTarget) {
  std::filesystem::create_directories(dir_ / "real");
  { std::ofstream(path("real/config")) << "hostname = \"old\"\n"; }
  ::chmod(path("real/config").c_str(), 0644);
  // A relative link to a relative link.
  std::filesystem::create_symlink("real/config", dir_ / "first");
  std::filesystem::create_symlink("first", dir_ / "config");

  velto::save_config(velto::Config{"h", "t", std::nullopt}, path());
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "config"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "first"));
  EXPECT_EQ(slurp(path("real/config")), "hostname = \"h\"\naccess_token = \"t\"\n");
  struct stat info {};
  ASSERT_EQ(::stat(path("real/config").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(others_in(dir_, {"config", "first", "real"}), std::vector<std::string>{});
  EXPECT_EQ(others_in(dir_ / "real", {"config"}), std::vector<std::string>{});

  // A link that leads nowhere yet: its target is created.
  std::filesystem::create_symlink("real/new", dir_ / "dangling");
  velto::save_config(velto::Config{"n", std::nullopt, std::nullopt}, path("dangling"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(slurp(path("real/new")), "hostname = \"n\"\n");
}

TEST_F(AppConfig, FailedSaveKeepsTheOldFile) {
  const std::string old_text = "hostname = \"old\"\naccess_token = \"kept\"\n";
  { std::ofstream(path()) << old_text; }
  const velto::Config config{std::string(4096, 'h'), "t", std::nullopt};
  // A file size limit makes the write fail part way, as a full disk does.
  const auto save_with_small_file_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1024;  // room for the message on standard error
    ::setrlimit(RLIMIT_FSIZE, &limit);
    velto::save_config(config, path());
  };
  EXPECT_EXIT(save_with_small_file_limit(), testing::ExitedWithCode(1),
              "^Failed to write to config file: File too large\n$");
  EXPECT_EQ(slurp(path()), old_text);
  EXPECT_EQ(others_in(dir_, {"config"}), std::vector<std::string>{});
}

// What the program's own SIGINT handler saw when it ran.
std::atomic<int> interrupts{0};
std::atomic<bool> echo_when_interrupted{false};

void counting_handler(int) {
  termios now{};
  ::tcgetattr(STDIN_FILENO, &now);
  echo_when_interrupted = (now.c_lflag & ECHO) != 0;
  ++interrupts;
}

// Polls until the terminal's echo flag is `on`; false after a generous bound.
bool wait_for_echo(int terminal, bool on) {
  for (int i = 0; i < 3000; ++i) {
    termios now{};
    if (::tcgetattr(terminal, &now) == 0 && ((now.c_lflag & ECHO) != 0) == on) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A signal during the password read reaches the handler the program had
// installed, with the terminal echoing again; when that handler lets the
// program go on, so does the read, and the handler stays in place.
TEST_F(AppConfig, SignalDuringThePasswordReadReachesTheEarlierHandler) {
  const velto_test::PseudoTerminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_GE(::dup2(terminal, STDIN_FILENO), 0);
  std::clearerr(stdin);
  struct sigaction mine {};
  mine.sa_handler = counting_handler;
  mine.sa_flags = SA_RESTART;
  ::sigemptyset(&mine.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGINT, &mine, &original), 0);
  interrupts = 0;

  const pthread_t reader = ::pthread_self();
  bool quiet_first = false, interrupted = false;
  std::thread typist([&] {
    quiet_first = wait_for_echo(terminal, false);
    if (quiet_first) ::pthread_kill(reader, SIGINT);
    for (int i = 0; i < 3000 && interrupts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    interrupted = interrupts == 1;
    const std::string line = "  s3cret-pa55 \n";
    EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  });
  const std::string password = velto::prompt_password();
  typist.join();

  termios after{};
  ::tcgetattr(terminal, &after);
  struct sigaction in_place {};
  ::sigaction(SIGINT, &original, &in_place);
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  std::clearerr(stdin);

  EXPECT_TRUE(quiet_first);
  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(echo_when_interrupted);
  EXPECT_EQ(password, "s3cret-pa55");
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(in_place.sa_handler, &counting_handler);
}

}  // namespace

}  // namespace config_test
