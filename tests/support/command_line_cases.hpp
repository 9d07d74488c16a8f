#pragma once
// Table tests of the command line: a list of arguments and what parsing them
// must give, a `Cli` record (by its debug text) or an exit with its code,
// stream and text.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "velto_types/json/codec.hpp"

namespace velto_test::command_line_cases {

using velto::cli::ParseExit;
using Stream = ParseExit::Stream;

inline const std::string U = "67e55044-10b1-426f-9247-bb680e5fe0c8";
inline const std::string V = "0b9f6c1e-5d7a-4f43-8a52-6b0d3c2e9a10";

// What a parse must give: the debug text of the Cli record, or an exit with
// its code and stream, whose text contains `contains`.
struct Expect {
  std::string cli;
  int code = 0;
  Stream stream = Stream::Stdout;
  std::string contains;
};

inline Expect parsed(std::string debug) { return {std::move(debug), 0, Stream::Stdout, {}}; }
inline Expect refused(std::string contains = "error: ") { return {{}, 2, Stream::Stderr, std::move(contains)}; }
inline Expect printed(std::string contains) { return {{}, 0, Stream::Stdout, std::move(contains)}; }
inline Expect incomplete(std::string usage) { return {{}, 2, Stream::Stderr, std::move(usage)}; }

// The debug text of a Cli record holding `command`.
inline std::string cli(std::string command, std::string hostname = "None", std::string root_ca = "None",
                       int verbose = 0) {
  return "Cli { verbose: " + std::to_string(verbose) + ", maybe_root_ca_path: " + root_ca +
         ", maybe_hostname: " + hostname + ", command: " + command + " }";
}

struct Case {
  std::vector<std::string> args;  // after the program's name
  Expect expect;
};

inline void check(const Case& c) {
  std::vector<std::string> argv{"velto"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::string line;
  for (const auto& a : c.args) line += " [" + a + "]";
  SCOPED_TRACE("velto" + line);

  const velto::cli::ParseOutcome outcome = velto::cli::parse(argv);
  if (!c.expect.cli.empty()) {
    const auto* cli_record = std::get_if<velto::cli::Cli>(&outcome);
    ASSERT_NE(cli_record, nullptr) << std::get<ParseExit>(outcome).text;
    EXPECT_EQ(velto_types::to_debug(*cli_record), c.expect.cli);
    return;
  }
  const auto* exit = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit, nullptr) << velto_types::to_debug(std::get<velto::cli::Cli>(outcome));
  EXPECT_EQ(exit->code, c.expect.code);
  EXPECT_EQ(exit->stream, c.expect.stream);
  EXPECT_NE(exit->text.find(c.expect.contains), std::string::npos) << exit->text;
  EXPECT_TRUE(!exit->text.empty() && exit->text.back() == '\n');
}

}  // namespace velto_test::command_line_cases
