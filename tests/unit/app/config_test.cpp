// The configuration file: its text, its permissions and reading it back.

#include "config.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app.hpp"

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
  const velto::Config config{"host \"quoted\" \\ back", "tok\ten\x01\x7f", "/dir/ca \u00e9.pem"};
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

}  // namespace

}  // namespace config_test
