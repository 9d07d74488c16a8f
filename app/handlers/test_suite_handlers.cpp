/*
 * Handlers for the suite commands. Each one turns a parsed command into a request and hands it to
 * shared::request_and_print with a progress message, a timeout argument and the reply kinds it
 * accepts. Add, get, build and run pass their payload types directly. Tag and remove hand over an
 * ApiRequest that is already made. Add, build and run expect a single RequestResponse, while tag
 * and remove take their expectation from shared::acknowledged(). Only run passes a timeout; every
 * other handler gives std::nullopt.
 */
#include "handlers/test_suite_handlers.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <velto_client/api_requests.hpp>

#include "handlers/command_arguments.hpp"
#include "shared/request_and_print.hpp"

namespace velto::test_suite_handlers {

namespace {

namespace requests = velto_client::api_requests;
using requests::ApiRequest;
using Reply = velto_types::http_responses::HTTPResponse::Kind;

constexpr std::string_view log_target = "velto::test_suite_handlers";

}  // namespace

CommandOutcome add(const cli_commands::suite::Add& command, const HandlerChannels& channels) {
  return shared::request_and_print(channels, log_target, "Adding test suite...",
                                   requests::TestSuiteAdd{command.bundle, command.spec}, std::nullopt,
                                   Reply::RequestResponse);
}

CommandOutcome tag(const cli_commands::Tag& command, const HandlerChannels& channels) {
  // command_arguments::tag_request is given both the request kind and the payload type as template
  // arguments, and it builds the ApiRequest from the command.
  return shared::request_and_print(
      channels, log_target, "Adjusting tags on test suite...",
      command_arguments::tag_request<ApiRequest::Kind::TestSuiteTag, requests::TestSuiteTag>(command), std::nullopt,
      shared::acknowledged());
}

// A suite listing answers with one of several records, by what was asked.
CommandOutcome get(const cli_commands::suite::Get& command, const HandlerChannels& channels) {
  // Five reply kinds are accepted here. They are spelled out with shared::Expected, where the
  // other handlers use a bare braced list.
  return shared::request_and_print(
      channels, log_target, "Getting test suite(s)...",
      requests::TestSuiteGet{command_arguments::selected_uuid(command), command.filter, command.all, command.long_},
      std::nullopt,
      shared::Expected{{Reply::TestSuiteGetSpecificationResponse, Reply::TestSuiteMetadataResponse,
                        Reply::TestSuiteListResponse, Reply::TestSuiteDataListResponse,
                        Reply::TestCaseDataListResponse}});
}

CommandOutcome build(const cli_commands::suite::Build& command, const HandlerChannels& channels) {
  // All five build inputs go into one payload, and a single RequestResponse is expected, as for
  // add and run.
  return shared::request_and_print(
      channels, log_target, "Building test suite...",
      requests::TestSuiteBuild{command.label, command.output, command.spec, command.binaries, command.scripts},
      std::nullopt, Reply::RequestResponse);
}

CommandOutcome remove(const cli_commands::suite::Remove& command, const HandlerChannels& channels) {
  // The payload combines the selection (tag, uuid, all) with keep_linked, and none of these is
  // interpreted here.
  requests::TestSuiteRemove payload{command.tag, command_arguments::selected_uuid(command), command.all,
                                    command.keep_linked};
  return shared::request_and_print(channels, log_target, "Remove test suite(s)...",
                                   ApiRequest::make<ApiRequest::Kind::TestSuiteRemove>(std::move(payload)),
                                   std::nullopt, shared::acknowledged());
}

CommandOutcome run(const cli_commands::suite::Run& command, const HandlerChannels& channels) {
  // command.timeout is used twice: once inside the payload, and once as request_and_print's
  // timeout argument. This is the only handler in the file where that argument is not
  // std::nullopt.
  return shared::request_and_print(channels, log_target, "Run test suite...",
                                   requests::TestSuiteRunStart{command.uuid, command.timeout}, command.timeout,
                                   Reply::RequestResponse);
}

}  // namespace velto::test_suite_handlers
