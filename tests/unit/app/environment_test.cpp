// Where the configuration file is looked for: `VELTO_CONFIG_PATH` as it is,
// else ".vefig" in the home folder.

#include "environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace environment_test {

namespace {

// Sets (or, with none, unsets) environment variables for its lifetime and
// puts back what they were.
class Variables {
 public:
  // Each variable's current value, or its absence, is saved before it is changed so that the
  // destructor can put it back. Only the name pointer is kept, so it has to outlive the object, as
  // the string literals used here do.
  Variables(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name);
      saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
      set(name, value);
    }
  }
  ~Variables() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  // Copying is deleted, so two destructors never restore the same variables.
  Variables(const Variables&) = delete;
  Variables& operator=(const Variables&) = delete;

 private:
  // setenv is called with overwrite 1 so that an existing value is replaced; nullopt removes the
  // variable instead.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Looks up the user's home folder in the password database, independent of HOME; it returns an
// empty string when there is no entry or no folder.
std::string home_of_the_user() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(ConfigPath, FromTheVariableElseTheHomeFolder) {
  const std::string user_home = home_of_the_user();
  // The last two cases expect this folder, so it must be known.
  ASSERT_FALSE(user_home.empty());
  struct Case {
    std::string name;
    std::optional<std::string> config_path;
    std::optional<std::string> home;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"the variable, used unchanged", "/some/where/file", "/home/h", "/some/where/file"},
      {"a variable that is not text counts as unset", std::string("/bad\xff"), "/home/h", "/home/h/.vefig"},
      {"HOME", std::nullopt, "/home/h", "/home/h/.vefig"},
      {"HOME with a final slash", std::nullopt, "/home/h/", "/home/h/.vefig"},
      {"HOME empty: the password database", std::nullopt, "", user_home + "/.vefig"},
      {"HOME unset: the password database", std::nullopt, std::nullopt, user_home + "/.vefig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variables are scoped to one iteration, so each case starts again from the test's own
    // environment.
    const Variables variables{{"VELTO_CONFIG_PATH", c.config_path}, {"HOME", c.home}};
    const auto path = velto::environment::get_config_path();
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(*path, c.expected);
  }
}

}  // namespace

}  // namespace environment_test
