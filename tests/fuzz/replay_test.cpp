// Every committed fuzz corpus file, and every input that once failed, run
// through the same checks as the fuzz targets: cheap, and a fixed fault stays
// caught by the ordinary test command.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/checks.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(FuzzReplay, EveryCorpusFileHolds) {
  const struct {
    const char* target;
    std::string (*check)(std::string_view);
  } targets[] = {
      {"reply_body", velto_fuzz::check_reply_body}, {"command", velto_fuzz::check_command},
      {"event", velto_fuzz::check_event},           {"error", velto_fuzz::check_error},
      {"tree", velto_fuzz::check_tree},             {"spec_yaml", velto_fuzz::check_spec_yaml},
  };
  const fs::path corpus = fs::path(VELTO_FUZZ_DIR) / "corpus";
  for (const auto& t : targets) {
    const fs::path dir = corpus / t.target;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(t.check(read_file(entry.path())), "") << entry.path();
    }
    EXPECT_GT(files, 0u) << dir;
  }
}
