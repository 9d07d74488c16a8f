// Every committed fuzz corpus file, and every input that once failed, run
// through the same checks as the fuzz targets, without libFuzzer: cheap, and a
// fixed fault stays caught by the ordinary test command.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/checks.hpp"
#include "support/test_paths.hpp"

namespace replay_test {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seeds in corpus/<target>/ (there must be some) and the past failures in
// crashes/<target>/ (there may be none).
void replay(const std::string& target, std::string (*check)(std::string_view)) {
  const fs::path fuzz_dir(velto_test::path_from_environment("VELTO_FUZZ_DIR"));
  std::size_t seeds = 0;
  for (const char* kind : {"corpus", "crashes"}) {
    const fs::path dir = fuzz_dir / kind / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      if (std::string_view(kind) == "corpus") ++seeds;
      EXPECT_EQ(check(read_file(entry.path())), "") << entry.path();
    }
  }
  EXPECT_GT(seeds, 0u) << "no seeds for " << target;
}

}  // namespace

TEST(FuzzReplay, ReplyBody) { replay("reply_body", velto_fuzz::check_reply_body); }
TEST(FuzzReplay, Command) { replay("command", velto_fuzz::check_command); }
TEST(FuzzReplay, Event) { replay("event", velto_fuzz::check_event); }
TEST(FuzzReplay, Error) { replay("error", velto_fuzz::check_error); }
TEST(FuzzReplay, Tree) { replay("tree", velto_fuzz::check_tree); }
TEST(FuzzReplay, SpecYaml) { replay("spec_yaml", velto_fuzz::check_spec_yaml); }

}  // namespace replay_test
