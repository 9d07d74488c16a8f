// The get and remove subcommands of the stored objects and runs share their
// records and differ in the filter alone; each must show its own filter name
// holding the value given on the command line.

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "velto_types/json/codec.hpp"

namespace cli_selectors_test {

namespace {

const std::string V = "0b9f6c1e-5d7a-4f43-8a52-6b0d3c2e9a10";

TEST(CliSelectors, EachFilterKeepsItsName) {
  const std::string some_v = "Some(" + V + ")";
  const std::string none = "uuid: None, uuid_positional: None, ";
  const std::string not_all = ", all: Some(false)";
  const struct {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {{"binary-program", "get", "-b", V},
       "BinaryProgram { subcommand: Get { " + none + "binary_uuid: " + some_v + not_all + ", long: Some(false) } }"},
      {{"binary-program", "remove", "--binary-uuid", V},
       "BinaryProgram { subcommand: Remove { " + none + "binary_uuid: " + some_v + not_all + " } }"},
      {{"script-run", "get", "--script-uuid", V},
       "ScriptRun { subcommand: Get { " + none + "script_uuid: " + some_v + not_all + ", long: Some(false) } }"},
      {{"script-run", "remove", "-s", V},
       "ScriptRun { subcommand: Remove { " + none + "script_uuid: " + some_v + not_all + " } }"},
      {{"suite-run", "get", "-s", V, "--long"},
       "SuiteRun { subcommand: Get { " + none + "suite_uuid: " + some_v + not_all + ", long: Some(true) } }"},
      {{"suite-run", "remove", "--suite-uuid", V},
       "SuiteRun { subcommand: Remove { " + none + "suite_uuid: " + some_v + not_all + " } }"},
      {{"suite", "get", "-t", "T"},
       "Suite { subcommand: Get { " + none + "tag: Some(\"T\")" + not_all + ", long: Some(false) } }"},
      {{"script", "remove", "--tag", "T"},
       "Script { subcommand: Remove { " + none + "tag: Some(\"T\")" + not_all + " } }"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{"velto"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const velto::cli::ParseOutcome outcome = velto::cli::parse(argv);
    const auto* parsed = std::get_if<velto::cli::Cli>(&outcome);
    ASSERT_NE(parsed, nullptr) << c.args[0] << " " << c.args[1] << ": "
                               << std::get<velto::cli::ParseExit>(outcome).text;
    EXPECT_EQ(velto_types::to_debug(parsed->command), c.command);
  }
}

}  // namespace

}  // namespace cli_selectors_test
