// Every parsed command reaches the command handler that sends its request.

#include "command_dispatch.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/events.hpp>
#include <velto_types/error.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/json/codec.hpp>

#include "cli/cli.hpp"

namespace command_dispatch_test {

namespace {

namespace cc = velto::cli_commands;
using Kind = velto_client::api_requests::ApiRequest::Kind;

const std::string U = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// Puts the program name "velto" first so that the arguments read like argv, whose first element is
// the program name, before handing the whole list to the parser.
velto::cli::Cli parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "velto");
  auto outcome = velto::cli::parse(args);
  // A ParseExit means the arguments did not parse; its text goes into a non-fatal failure, and a
  // default-built Cli comes back so that the caller's loop keeps running.
  if (const auto* exit = std::get_if<velto::cli::ParseExit>(&outcome)) {
    ADD_FAILURE() << "not parsed: " << exit->text;
    return {};
  }
  // Reached only when the outcome holds a Cli, so std::get cannot throw here.
  return std::get<velto::cli::Cli>(std::move(outcome));
}

// The family of a parsed command and the position of its subcommand in the
// family's list: a pair that names each subcommand once.
std::pair<std::size_t, std::size_t> subcommand_of(const cc::CLICommands& command) {
  // The first part is the family's index in CLICommands, so two families whose subcommands share
  // an inner position still give different pairs. For example, `system pause` becomes (index of
  // the system family, index of pause in that family's variant).
  return {command.value.index(), std::visit(
                                     [](const auto& family) -> std::size_t {
                                       using F = std::decay_t<decltype(family)>;
                                       // Because this is an if constexpr chain, the later
                                       // branches, which read family.subcommand, are never
                                       // compiled for ConfigCommand; config always counts as
                                       // position 0.
                                       if constexpr (std::is_same_v<F, cc::ConfigCommand>) {
                                         return 0;
                                       } else if constexpr (std::is_enum_v<decltype(family.subcommand)>) {
                                         // An enum-typed subcommand, as in `dut restart`, uses its
                                         // enumerator's value as the position.
                                         return static_cast<std::size_t>(family.subcommand);
                                       } else {
                                         return family.subcommand.value.index();
                                       }
                                     },
                                     command.value)};
}

// How many subcommands the families have, `config` not counted.
std::size_t family_subcommands() {
  std::size_t count = 0;
  // The type_identity tag passes each subcommand type to the lambda without building a value of
  // it.
  const auto add = [&count]<class Subcommands>(std::type_identity<Subcommands>) {
    if constexpr (std::is_enum_v<Subcommands>) {
      count += 1;  // `dut restart`, its only one
    } else {
      // One subcommand per alternative of the family's Variant.
      count += std::variant_size_v<typename Subcommands::Variant>;
    }
  };
  // A family added to CLICommands has to be listed here as well, or its subcommands go uncounted
  // and the final check cannot require cases for them.
  add(std::type_identity<cc::DutSubcommands>{});
  add(std::type_identity<cc::BinarySubcommands>{});
  add(std::type_identity<cc::BinaryProgramSubcommands>{});
  add(std::type_identity<cc::FixtureSubcommands>{});
  add(std::type_identity<cc::ScriptSubcommands>{});
  add(std::type_identity<cc::ScriptRunSubcommands>{});
  add(std::type_identity<cc::SystemSubcommands>{});
  add(std::type_identity<cc::SuiteSubcommands>{});
  add(std::type_identity<cc::SuiteRunSubcommands>{});
  return count;
}

// Each case parses its arguments, dispatches them with a refusal already waiting as the reply, and
// checks the one request sent, the exit code and what went to standard error. The set of
// subcommands reached is checked at the end.
TEST(CommandDispatch, EverySubcommandSendsItsRequest) {
  struct Case {
    std::vector<std::string> args;
    Kind sent;
  };
  // Each row gives the fewest arguments its subcommand parses with; there are 44 rows, one per
  // subcommand.
  const Case cases[] = {
      {{"system", "info"}, Kind::SystemGetInfo},
      {{"system", "requests"}, Kind::SystemGetRequests},
      {{"system", "request-status", U}, Kind::SystemGetRequestStatus},
      {{"system", "watch"}, Kind::SystemWatch},
      {{"system", "state"}, Kind::SystemGetState},
      {{"system", "pause"}, Kind::SystemPause},
      {{"system", "resume"}, Kind::SystemResume},
      {{"system", "stop"}, Kind::SystemStop},
      {{"system", "abort"}, Kind::SystemAbort},
      {{"system", "send-logs"}, Kind::SystemSendLogs},
      {{"dut", "restart"}, Kind::DutRestart},
      {{"fixture", "set-gpio-direction", "-i", "0", "-d", "out"}, Kind::FixtureSetGpioDirection},
      {{"fixture", "get-gpio-direction", "-i", "0"}, Kind::FixtureGetGpioDirection},
      {{"fixture", "set-gpio", "-i", "2", "-o", "on"}, Kind::FixtureSetGpio},
      {{"fixture", "get-gpio", "-i", "3"}, Kind::FixtureGetGpio},
      {{"fixture", "restart"}, Kind::FixtureRestart},
      {{"script", "add", "-l", "L", "-s", "print(1)"}, Kind::TestScriptAdd},
      {{"script", "tag", U, "--add", "a"}, Kind::TestScriptTag},
      {{"script", "get", "--all"}, Kind::TestScriptGet},
      {{"script", "set", "-u", U}, Kind::TestScriptSet},
      {{"script", "remove", "--all"}, Kind::TestScriptRemove},
      {{"script", "check", "-f", "t.py"}, Kind::TestScriptCheck},
      {{"script", "run", U, "-t", "0"}, Kind::TestScriptRun},
      {{"script-run", "get", "--all"}, Kind::TestScriptRunGet},
      {{"script-run", "stdout", U}, Kind::TestScriptRunStdout},
      {{"script-run", "results", U}, Kind::TestScriptRunResults},
      {{"script-run", "remove", U}, Kind::TestScriptRunRemove},
      {{"binary", "add", "-l", "L", "-f", "F"}, Kind::BinaryImageAdd},
      {{"binary", "tag", U, "-a", "x"}, Kind::BinaryImageTag},
      {{"binary", "get", "--all"}, Kind::BinaryImageGet},
      {{"binary", "set", U}, Kind::BinaryImageSet},
      {{"binary", "remove", "--all"}, Kind::BinaryImageRemove},
      {{"binary", "program", U}, Kind::BinaryImageProgramStart},
      {{"binary-program", "get", "--all"}, Kind::BinaryImageProgramGet},
      {{"binary-program", "stdout", U}, Kind::BinaryImageProgramStdout},
      {{"binary-program", "remove", "--all"}, Kind::BinaryImageProgramRemove},
      {{"suite", "add", "-b", "bundle.tar"}, Kind::TestSuiteAdd},
      {{"suite", "tag", U, "--remove", "r"}, Kind::TestSuiteTag},
      {{"suite", "get", "--all"}, Kind::TestSuiteGet},
      {{"suite", "build", "-l", "L", "-o", "O"}, Kind::TestSuiteBuild},
      {{"suite", "remove", "--all"}, Kind::TestSuiteRemove},
      {{"suite", "run", U}, Kind::TestSuiteRunStart},
      {{"suite-run", "get", "--all"}, Kind::TestSuiteRunGet},
      {{"suite-run", "remove", "--all"}, Kind::TestSuiteRunRemove},
  };
  namespace resp = velto_client::api_responses;
  namespace http = velto_types::http_responses;
  // Holds one (family, position) pair per case, as given by subcommand_of.
  std::set<std::pair<std::size_t, std::size_t>> reached;
  for (const Case& c : cases) {
    // Every case names at least a family and a subcommand, so both elements exist.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const velto::cli::Cli cli = parsed(c.args);
    reached.insert(subcommand_of(cli.command));

    // Each case gets fresh channels, so a request or reply left over from one case cannot reach
    // the next.
    auto [request_tx, request_rx] = velto_client::channel::unbounded<velto_client::api_requests::ApiRequest>();
    auto [response_tx, response_rx] = velto_client::channel::unbounded<resp::ApiResponse>();
    auto [event_tx, event_rx] = velto_client::channel::unbounded<velto_client::events::Event>();
    // The device refuses whatever comes; the watch sees its event stream end.
    ASSERT_TRUE(response_tx.send(resp::HTTPFailureResponse{
        http::HTTPResponse(http::ErrorResponse{velto_types::error::NotFound{404, "Not Found", "m"}})}));
    { auto dropped = std::move(event_tx); }

    // Standard error is captured around the dispatch alone, so reported holds only what the
    // handler wrote.
    testing::internal::CaptureStderr();
    const auto outcome = velto::command_dispatch::dispatch(
        cli.command, velto::shared::HandlerChannels{request_tx, response_rx, event_rx, {}});
    const std::string reported = testing::internal::GetCapturedStderr();

    // try_recv does not wait; dispatch has already returned, so any request it sent is queued by
    // now.
    auto request = request_rx.try_recv();
    ASSERT_TRUE(request.has_value()) << "no request sent";
    EXPECT_EQ(request->kind(), c.sent) << velto_types::to_debug(*request);
    // A second receive that finds nothing shows the command sent exactly one request.
    EXPECT_FALSE(request_rx.try_recv().has_value()) << "one request per command";
    ASSERT_TRUE(outcome.has_value());
    // The watch is expected to exit with 0 and report nothing, even though a refusal sits in its
    // response channel.
    if (c.sent == Kind::SystemWatch) {
      EXPECT_EQ(*outcome, 0u);
      EXPECT_EQ(reported, "");
    } else {
      // The device's refusal reaches the exit code through the exchange.
      EXPECT_EQ(*outcome, 4u);
      // The line is built from the NotFound queued above: its status, its reason and its message
      // "m".
      EXPECT_EQ(reported, "Error: 404 Not Found: m\n");
    }
  }
  // With 44 cases, two cases that parse to the same subcommand would leave fewer than 44 pairs.
  EXPECT_EQ(reached.size(), std::size(cases)) << "a subcommand listed twice";
  // Once the check above holds, equality with the count from family_subcommands means no
  // subcommand lacks a case.
  EXPECT_EQ(reached.size(), family_subcommands()) << "a subcommand without its case here";
}

// `config` parses, but dispatch reports it as unimplemented with its debug form, returns 1 and
// sends nothing.
TEST(CommandDispatch, ConfigHasNoHandlerHere) {
  const velto::cli::Cli cli = parsed({"config", "--hostname", "H"});
  auto [request_tx, request_rx] = velto_client::channel::unbounded<velto_client::api_requests::ApiRequest>();
  auto [response_tx, response_rx] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
  auto [event_tx, event_rx] = velto_client::channel::unbounded<velto_client::events::Event>();
  testing::internal::CaptureStderr();
  const auto outcome = velto::command_dispatch::dispatch(
      cli.command, velto::shared::HandlerChannels{request_tx, response_rx, event_rx, {}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Unimplemented CLI subcommand: " + velto_types::to_debug(cli.command) + "\n");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, 1u);
  // No request goes out for config, even with a request channel open.
  EXPECT_FALSE(request_rx.try_recv().has_value());
}

}  // namespace

}  // namespace command_dispatch_test
