// The configuration file: its text, its permissions and reading it back.

#include "config.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app.hpp"

namespace config_test {

namespace {

using velto::config::Config;
using velto::config::config_to_toml;
using velto::config::load_config;
using velto::config::save_config;
using velto::config::valid_host;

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
  EXPECT_EQ(config_to_toml(Config{"h", std::nullopt, std::nullopt}), "hostname = \"h\"\n");
  EXPECT_EQ(config_to_toml(Config{"h", "t", std::nullopt}), "hostname = \"h\"\naccess_token = \"t\"\n");
  EXPECT_EQ(config_to_toml(Config{"h", "t", "/ca.pem"}),
            "hostname = \"h\"\naccess_token = \"t\"\nroot_ca_path = \"/ca.pem\"\n");
  EXPECT_FALSE(config_to_toml(Config{"h", std::nullopt, std::string("/bad\xff")}));
}

TEST_F(AppConfig, SavedValuesReadBackUnchanged) {
  const Config config{"host\"quoted\"", "tok\ten\x01\x7f\\back", "/dir/\"ca\" \\ \u00e9.pem"};
  ASSERT_TRUE(save_config(config, path()));
  auto loaded = load_config(path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config);
}

TEST_F(AppConfig, SaveNarrowsAnExistingFileToOwnerOnly) {
  { std::ofstream(path()) << "old"; }
  ::chmod(path().c_str(), 0644);
  ASSERT_TRUE(save_config(Config{"h", "t", std::nullopt}, path()));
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
    auto loaded = load_config(path());
    ASSERT_EQ(loaded.has_value(), c.ok);
    if (!c.ok) {
      const std::string report = velto::error_report(loaded.error()).text;
      EXPECT_NE(report.find(c.message_part), std::string::npos) << report;
    }
  }
  auto missing = load_config(path("absent"));
  ASSERT_FALSE(missing);
  EXPECT_NE(velto::error_report(missing.error()).text.find("I/O error: No such file or directory"), std::string::npos);
}

TEST_F(AppConfig, LoadRefusesWhatIsNoRegularFile) {
  std::filesystem::create_directory(path("dir"));
  auto loaded = load_config(path("dir"));
  ASSERT_FALSE(loaded);
  const std::string report = velto::error_report(loaded.error()).text;
  EXPECT_NE(report.find(fmt::format("   message: \"Config file is not a regular file: \\\"{}\\\"\"\n", path("dir"))),
            std::string::npos)
      << report;
  EXPECT_EQ(velto::error_report(loaded.error()).code, 1);
}

// The whole literal, NULs inside it included.
template <std::size_t N>
std::string with_nul(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Every spelling the rule refuses has a row here, each refused character and
// each loose address form on its own, so that letting one through fails.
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
      {"my-device_2.example", true},
      {"", false},
      {":8443", false},
      // Ports: digits only, at most five of them, at most 65535.
      {"localhost:", false},
      {"localhost:65536", false},
      {"localhost:84a3", false},
      {"localhost:+8443", false},
      {"localhost:008443", false},
      {"localhost:99999999999999999999", false},
      // A colon in a name starts the port, which then holds it.
      {"localhost:8443:1", false},
      {"dev:ice", false},
      {"::1", false},
      // IPv6 only as an address in brackets, then nothing or ":port".
      {"[::1", false},
      {"[]:8443", false},
      {"[::1]8443", false},
      {"[::1]x", false},
      {"[::1]:", false},
      {"[::1]:65536", false},
      {"[::1/x]", false},
      {"[::ffff:127.0.0.1]", true},
      {"[:::1]", false},
      {"[1::2::3]", false},
      {"[127.0.0.1]", false},
      {"[localhost]", false},
      // Each printable character the event stream takes in no name: what
      // would end the host part of a URL or make it another host's, blanks,
      // brackets and the rest of " #%/:<>?@[\]^|".
      {"two words", false},
      {"host#f", false},
      {"%6cocalhost", false},
      {"host/path", false},
      {"dev<ice", false},
      {"dev>ice", false},
      {"host?q", false},
      {"user@host", false},
      {"evil.example@localhost:8443", false},
      {"dev[ice", false},
      {"dev\\ice", false},
      {"dev]ice", false},
      {"dev^ice", false},
      {"local|host", false},
      {" localhost", false},
      {"https://localhost", false},
      // Control characters, wherever they stand: a NUL would cut the name.
      {with_nul("localhost\0.evil.example:8443"), false},
      {with_nul("localhost:8443\0"), false},
      {"tab\there", false},
      {"localhost\n", false},
      {"local\x01host", false},
      {"local\x1bhost", false},
      {"local\x7fhost", false},
      // Bytes beyond ASCII, which the HTTPS side alone would pass on.
      {"local\u0085host", false},
      {"b\u00fccher.example", false},
      {"local\xffhost", false},
      // IPv4 only as a dotted quad; other spellings read as an address by one
      // side and as a name by the other.
      {"127.0.0.1", true},
      {"255.255.255.255:1", true},
      {"127.1", false},
      {"127.0.1", false},
      {"2130706433", false},
      {"2130706433:8443", false},
      {"4294967295", false},
      {"0x7f.0.0.1", false},
      {"0177.0.0.1", false},
      {"127.000.000.001", false},
      {"1.2.3.4.5", true},
      {"256.0.0.1", true},
      {"4294967296", true},
      {"127.0.0.1.example", true},
      {"1e100.net", true},
      // Labels: none empty; one final dot makes a name fully qualified.
      {"device.lab.example.", true},
      {"device.lab.example.:8443", true},
      {"dev.localhost", true},
      {"dev.localhost:8443", true},
      {".localhost", false},
      {".localhost:8443", false},
      {"a..example", false},
      {".", false},
      {".:8443", false},
      {"..", false},
      {"a.b..", false},
      {"a.b..:8443", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(valid_host(c.host), c.valid);
  }
}

TEST_F(AppConfig, LoadRefusesAnInvalidHostName) {
  for (const std::string host : {"", "a/b", "u@h"}) {
    SCOPED_TRACE(host);
    { std::ofstream(path(), std::ios::trunc) << "hostname = \"" << host << "\"\naccess_token = \"t\"\n"; }
    auto loaded = load_config(path());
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
  ASSERT_TRUE(save_config(Config{"h", "t", std::nullopt}, path()));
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

  ASSERT_TRUE(save_config(Config{"h", "t", std::nullopt}, path()));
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
  ASSERT_TRUE(save_config(Config{"n", std::nullopt, std::nullopt}, path("dangling")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(slurp(path("real/new")), "hostname = \"n\"\n");
}

TEST_F(AppConfig, FailedSaveKeepsTheOldFile) {
  const std::string old_text = "hostname = \"old\"\naccess_token = \"kept\"\n";
  { std::ofstream(path()) << old_text; }
  const Config config{std::string(4096, 'h'), "t", std::nullopt};
  // A file size limit makes the write fail part way, as a full disk does.
  const auto save_with_small_file_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1024;  // room for the message on standard error
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto saved = save_config(config, path());
    std::fputs(saved ? "saved\n" : saved.error().text.c_str(), stderr);
    std::exit(0);
  };
  EXPECT_EXIT(save_with_small_file_limit(), testing::ExitedWithCode(0),
              "^Failed to write to config file: File too large\n$");
  EXPECT_EQ(slurp(path()), old_text);
  EXPECT_EQ(others_in(dir_, {"config"}), std::vector<std::string>{});
}

// A save that cannot be made names its step and the system's reason, and
// leaves what was there.
TEST_F(AppConfig, FailedSaveNamesItsStep) {
  { std::ofstream(path("kept")) << "hostname = \"old\"\n"; }
  std::filesystem::create_symlink("loop", dir_ / "loop");
  struct Case {
    std::string target;
    Config config;
    std::string text;
  };
  const Case cases[] = {
      {"kept", Config{"h", std::nullopt, std::string("/ca-\xff.pem")}, "Failed to serialize config\n"},
      {"missing/config", Config{"h", "t", std::nullopt}, "Failed to create config file: No such file or directory\n"},
      {"loop", Config{"h", "t", std::nullopt}, "Failed to create config file: Too many levels of symbolic links\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto saved = save_config(c.config, path(c.target));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, c.text);
  }
  EXPECT_EQ(slurp(path("kept")), "hostname = \"old\"\n");
  EXPECT_EQ(others_in(dir_, {"kept", "loop"}), std::vector<std::string>{});
}

}  // namespace

}  // namespace config_test
