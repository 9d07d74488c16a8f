// Binary images: how the listing handler picks its operation, downloads into
// files, and how programming follows its command to the start or the end,
// against the fake device with an event stream the tests fill themselves.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/error_sites.hpp>

#include "binary_image_handlers.hpp"
#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"
#include "support/tar_reading.hpp"

namespace binary_image_get_program_test {

namespace {

namespace err = velto_client::error;
namespace ev = velto_types::events;
namespace handlers = velto_client::binary_image_handlers;
using velto_client::api_requests::BinaryImageGet;
using velto_client::api_requests::BinaryImageProgramStart;
using velto_client::api_responses::ApiResponse;
using velto_test::HandlerHarness;
using velto_test::LogCapture;
using velto_types::Uuid;

// Request UUID the fake device hands back when it accepts a programming request, so events that
// carry it count as the handler's own; events with `other` belong to some other request and must
// be passed over.
const std::string req = "8a000000-0000-4000-8000-000000000001";
const std::string other = "8b000000-0000-4000-8000-00000000000b";
const std::string image = "8c000000-0000-4000-8000-00000000000c";
const std::string program_run = "8e000000-0000-4000-8000-00000000000e";
// Parsed once so payloads can carry the image as a Uuid, while the string form `image` goes into
// paths and event texts.
const Uuid image_uuid = Uuid::parse(image).value();

// Fields go in positional order: UUID, tag, all, long form, file. Each optional left empty stands
// for an argument the command line did not give.
BinaryImageGet get_request(std::optional<Uuid> uuid, std::optional<std::string> tag, std::optional<bool> all,
                           std::optional<bool> long_form, std::optional<std::string> file) {
  return BinaryImageGet{uuid, std::move(tag), all, long_form, std::move(file)};
}

// Builds a routes document with one route and puts a slash before the path. `rest` follows a comma
// only when it is non-empty, so a status-only route stays valid JSON: ("GET", "v1/x", 200, "")
// gives {"routes": [{"method": "GET", "path": "/v1/x", "status": 200}]}. Doubled braces are fmt's
// escape for literal braces.
std::string device_route(std::string_view method, std::string_view path, int status, std::string_view rest) {
  return fmt::format(R"({{"routes": [{{"method": "{}", "path": "/{}", "status": {}{}{}}}]}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}

// The debug text of the reply a 404 answer becomes. It must stay in step with `not_found_body`,
// the route body that produces it; both carry the message "no".
const std::string not_found_reply =
    R"(HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: NotFound(NotFound { status_code: 404, reason: "Not Found", message: "no" }) }) }))";
constexpr std::string_view not_found_body =
    R"("json": {"error": {"statusCode": 404, "reason": "Not Found", "message": "no"}})";

// Fails each test in SetUp, with the reason, when the shared fake device could not be started; a
// fatal failure in SetUp keeps the test body from running.
class BinaryImageDeviceHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
  }
};

// ---- listing and download ------------------------------------------------------

TEST(ClientBinaryImageGet, RefusedCombinationsSendNothing) {
  // `file_missing` chooses both the expected error site and the expected message.
  struct Case {
    const char* name;
    BinaryImageGet payload;
    bool file_missing;
  };
  // An unset `all` is refused even with a UUID. A UUID with neither `all` nor the long form asks
  // for a download, which needs a file.
  const std::vector<Case> cases = {
      {"no all, even with a UUID", get_request(image_uuid, std::nullopt, std::nullopt, true, std::nullopt), false},
      {"nothing selected", get_request(std::nullopt, std::nullopt, false, false, std::nullopt), false},
      {"a tag and all", get_request(std::nullopt, "x", true, std::nullopt, std::nullopt), false},
      {"a UUID and all", get_request(image_uuid, std::nullopt, true, true, std::nullopt), false},
      {"a UUID and a tag", get_request(image_uuid, "x", false, true, std::nullopt), false},
      {"a download without a file", get_request(image_uuid, std::nullopt, false, false, std::nullopt), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // Without an HTTP client and an event stream, the refusal has to come before either is used;
    // otherwise the error would be "HTTP client is not set".
    HandlerHarness h({.http_client = false, .event_stream = false});
    auto result = handlers::get(h.context(), c.payload);
    // These refusals come back as the handler's error, not as a reply, unlike the download
    // failures in the next test.
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
    const auto& record = std::get<err::Client>(result.error().value);
    const auto& site =
        c.file_missing ? err::sites::binary_image_get_file_missing : err::sites::binary_image_get_invalid_combination;
    EXPECT_EQ(record.message, c.file_missing ? "File argument missing"
                                             : "Invalid argument combination: " + velto_types::to_debug(c.payload));
    // The sub-code is the site's line and the location code is the hash of the source path string,
    // so moving the check changes the expected record.
    EXPECT_EQ(record.location_sub_code, site.line);
    EXPECT_EQ(record.location_code, velto_types::error::hash_string("src/binary_image_handlers"));
    EXPECT_TRUE(h.replies().empty());
    // The record's own text is logged at ERROR under the handler's target.
    EXPECT_TRUE(log.contains("ERROR velto_client::binary_image_handlers] " + record.to_string())) << log.text();
    // Unlike a script's, a refused download logs no line of its own.
    EXPECT_FALSE(log.contains("Single binary file download"));
  }
}

TEST_F(BinaryImageDeviceHandlers, EachValidCombinationMakesItsRequest) {
  struct Case {
    BinaryImageGet payload;
    const char* line;  // the operation's info line
    std::string path;
    std::string query;
    std::string answer;  // the device's JSON
    std::string reply;   // the start of the reply's debug text
  };
  // Only the single-image case uses this path; every listing goes to the collection path.
  const std::string one = "v1/dut/binary-images/" + image;
  // Each answer has the shape its operation parses: a UUID list for plain listings, a map from
  // UUID to metadata for extended listings, and one metadata object for a single image.
  const std::string uuids = fmt::format(R"({{"binaryImageUuids": ["{}"]}})", image);
  const std::string metadata =
      R"({"label": "fw", "version": "1", "tags": [], "readOnly": null, "extendedReadOnly": null})";
  const std::string many = fmt::format(R"({{"metadata": {{"{}": {}}}}})", image, metadata);
  const std::string single = fmt::format(R"({{"metadata": {}}})", metadata);
  // `all` with a file still lists and writes nothing. The tag "a b&c" goes out form-encoded as
  // a+b%26c. An empty tag still sends filter-by-tag=. A UUID with the long form gives details
  // instead of a download, so "untouched.bin" is never created.
  const std::vector<Case> cases = {
      {get_request(std::nullopt, std::nullopt, true, std::nullopt, "ignored"), "List of all binaries as uuids",
       "v1/dut/binary-images", "metadata=none", uuids,
       "HTTPSuccessResponse(HTTPSuccessResponse { response: DUTGetBinaryImagesResponse("},
      {get_request(std::nullopt, std::nullopt, true, true, std::nullopt), "List of all binaries with metadata",
       "v1/dut/binary-images", "metadata=extended", many,
       "HTTPSuccessResponse(HTTPSuccessResponse { response: DUTGetBinaryImagesMetadataResponse("},
      {get_request(std::nullopt, "a b&c", false, false, std::nullopt), "List of matching binaries as uuids",
       "v1/dut/binary-images", "metadata=none&filter-by-tag=a+b%26c", uuids,
       "HTTPSuccessResponse(HTTPSuccessResponse { response: DUTGetBinaryImagesResponse("},
      {get_request(std::nullopt, "", false, true, std::nullopt), "List of matching binaries details with metadata",
       "v1/dut/binary-images", "metadata=extended&filter-by-tag=", many,
       "HTTPSuccessResponse(HTTPSuccessResponse { response: DUTGetBinaryImagesMetadataResponse("},
      {get_request(image_uuid, std::nullopt, false, true, "untouched.bin"), "Single binary details with metadata", one,
       "metadata=extended", single,
       "HTTPSuccessResponse(HTTPSuccessResponse { response: DUTGetBinaryImageMetadataResponse("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    HandlerHarness h({.event_stream = false});
    h.load(device_route("GET", c.path, 200, R"("json": )" + c.answer));
    auto result = handlers::get(h.context(), c.payload);
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    EXPECT_TRUE(log.contains(std::string("INFO  velto_client::binary_image_handlers] ") + c.line)) << log.text();
    const auto replies = h.replies();
    ASSERT_EQ(replies.size(), 1u);
    // Only the prefix is compared, because the rest of the debug text echoes the returned data.
    EXPECT_TRUE(replies[0].starts_with(c.reply)) << replies[0];
    // Exchange fields are method, path, query, body and content type: one GET with no body per
    // listing.
    EXPECT_EQ(h.exchanges(),
              (std::vector<velto_test::Exchange>{{"GET", "/" + c.path, c.query, "", "application/json"}}));
  }
  // Relative to the working directory; neither file name given in the cases may appear there.
  EXPECT_FALSE(std::filesystem::exists("untouched.bin"));
}

TEST_F(BinaryImageDeviceHandlers, DownloadWritesTheFileOrLeavesItAlone) {
  const std::string path = "v1/dut/binary-images/" + image;
  velto_test::TempDir dir;
  struct Case {
    std::string name;
    int status;
    std::string rest;
    std::string target;  // relative to dir; "" for the empty path
    std::string reply;
    // The expected content of the target afterwards, or nullopt when the file must not exist.
    std::optional<std::string> after;  // the target's content afterwards, none when absent
  };
  // A 200 replaces the old file's content. A 404 neither creates the target nor touches an older
  // one. An empty path makes the reply an I/O error, and the handler still returns success.
  const std::vector<Case> cases = {
      {"written, replacing an older file", 200, R"("body": "new")", "old.bin", "EmptyResponse(EmptyResponse)", "new"},
      {"refused: the file is not created", 404, std::string(not_found_body), "fresh.bin", not_found_reply,
       std::nullopt},
      {"refused: an older file is kept", 404, std::string(not_found_body), "old.bin", not_found_reply, "old content"},
      {"an empty path cannot be written", 200, R"("body": "new")", "",
       "ErrorResponse(Client: I/O error: ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten every round, because the first case overwrites it and the end of each round
    // removes it.
    velto_test::write_file(dir / "old.bin", "old content");
    HandlerHarness h({.event_stream = false});
    h.load(device_route("GET", path, c.status, c.rest));
    LogCapture log;
    const std::string target = c.target.empty() ? "" : dir / c.target;
    // A UUID with `all` and the long form both false, plus a file, selects the download.
    auto result = handlers::get(h.context(), get_request(image_uuid, std::nullopt, false, false, target));
    // Every outcome here, refusals and I/O errors included, is delivered as a reply, so the result
    // itself is always a success.
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    EXPECT_TRUE(log.contains("INFO  velto_client::binary_image_handlers] Single binary file download"));
    const auto replies = h.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].starts_with(c.reply)) << replies[0];
    if (c.status == 200 && !c.target.empty()) {
      // A download into a file gives no text to pass along.
      EXPECT_TRUE(
          log.contains("DEBUG velto_client::binary_image_handlers] Got response (error response=None), "
                       "passing along: None\n"))
          << log.text();
    }
    // Unlike the listing requests, the download GET has no query and no content type.
    EXPECT_EQ(h.exchanges(), (std::vector<velto_test::Exchange>{{"GET", "/" + path, "", "", ""}}));
    if (!c.target.empty()) {
      // Existence must match whether `after` holds a value, so a refused download that left an
      // empty file would fail here.
      EXPECT_EQ(std::filesystem::exists(target), c.after.has_value());
      if (c.after) {
        EXPECT_EQ(velto_test::read_file(target), *c.after);
      }
    }
    // With old.bin removed, the directory must be empty; any other name would be a leftover
    // partial or temporary download file.
    std::filesystem::remove(dir / "old.bin");
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "a temporary file was left behind";
  }
}

// ---- programming -----------------------------------------------------------------

std::string started(const std::string& request) {
  // A start event for `request`, always naming the same image and the same programming run.
  return fmt::format(R"({{"eventType": "binaryImageProgramStarted", "requestUuid": "{}", "binaryImageUuid": "{}",
                        "binaryImageProgramUuid": "{}"}})",
                     request, image, program_run);
}
std::string finished(const std::string& request, std::string_view result, std::string_view out = "ok") {
  // A completed event with the given result and stdout; totalOutputSize stays 2 whatever `out` is.
  return fmt::format(R"({{"eventType": "binaryImageProgramCompleted", "requestUuid": "{}", "binaryImageUuid": "{}",
                        "binaryImageProgramUuid": "{}", "binaryImageProgramResult": "{}", "stdout": "{}",
                        "totalOutputSize": 2}})",
                     request, image, program_run, result, out);
}
std::string done(bool stored, const std::string& request, const std::string& result) {
  // The command completion for a stored image names its UUID; the ad hoc one names fw.bin.
  // `result` is inserted as raw JSON, so pass `success`, `bad_argument` or `general`.
  return stored ? fmt::format(R"({{"eventType": "commandCompleted", "command": {{"DUTProgramBinaryImage":
                                  {{"requestUuid": "{}", "uuid": "{}"}}}}, "result": {}}})",
                              request, image, result)
                : fmt::format(R"({{"eventType": "commandCompleted", "command": {{"DUTProgramAdHocBinaryImage":
                                  {{"requestUuid": "{}", "filename": "fw.bin"}}}}, "result": {}}})",
                              request, result);
}
const std::string success = R"({"success": "ok"})";
const std::string bad_argument = R"({"error": {"statusCode": 400, "reason": "Bad Request", "message": "no"}})";
// Carries every field of the device's full error form so that it parses as a General error.
const std::string general =
    R"({"error": {"statusCode": 500, "reason": "Internal Server Error", "errorId": "8f000000-0000-4000-8000-00000000000f",
      "moduleCode": 1, "locationCode": 2, "locationSubCode": 3, "version": "1.0", "versionSha": "abc",
      "composite": "abc0001", "reportToUrl": "https://report.example/x", "message": "boom"}})";

const std::string empty_reply = "EmptyResponse(EmptyResponse)";
// What a 400 in a command completion turns into, as opposed to a 404 answer over HTTP.
const std::string bad_argument_reply =
    R"(WebsocketErrorResponse(WebsocketErrorResponse { error: BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "no" }) }))";

// `timeout` decides what is awaited: 0 waits for the start, anything else or none for the
// completion. `stream` is queued before the call. `stream_ends`, `no_stream` and `requests_closed`
// set how the wait can end. `replies` must match exactly, and `failure` is the result's failure
// message, "" on success.
struct ProgramCase {
  std::string name;
  bool stored = true;
  std::optional<std::uint64_t> timeout;
  int status = 202;
  std::vector<std::string> stream;
  bool stream_ends = false;
  bool no_stream = false;
  bool requests_closed = false;
  std::vector<std::string> replies;
  std::string failure = {};
  std::vector<std::string> lines = {};  // info lines of the handler, in order
};

TEST_F(BinaryImageDeviceHandlers, ProgrammingWaitsForItsStartOrItsCompletion) {
  // Runs the start text through the same parser and describer the handler uses, so the expected
  // text matches byte for byte.
  const std::string own_start = velto_test::event_reply(ev::read_binary_image_program_started_text(started(req)));
  const std::string own_success =
      velto_test::event_reply(ev::read_binary_image_program_completed_text(finished(req, "success", "last")));
  // Parses a completion that carries `general` and wraps its VeltoError the way the handler
  // reports a failed command.
  const std::string general_reply = [&] {
    auto completed = ev::read_command_completed_text(done(true, req, general));
    return velto_test::describe(ApiResponse(velto_client::api_responses::WebsocketErrorResponse{
        std::get<velto_types::error::VeltoError>(completed.value().result.value)}));
  }();
  // The stored and ad hoc handlers log different wait lines for the start and for the completion,
  // so `lines` tells which wait was taken.
  const std::string stored_start = "Waiting for programming started event";
  const std::string stored_end = "Waiting for programming completed event";
  const std::string ad_hoc_start = "Waiting for ad hoc programming start event";
  const std::string ad_hoc_end = "Waiting for programming complete event";
  // With time-out 0, non-JSON text, other requests' events and even the handler's own completed
  // event are skipped until its own start arrives. A failed own command completion ends that wait
  // first. No event stream, a closed command line or a 204 give no reply and no failure. A 404 is
  // replied without any wait. With another or no time-out, the last own completed event before its
  // command completion becomes the reply, or EmptyResponse when none came.
  const std::vector<ProgramCase> cases = {
      {"stored, time-out 0: its own start after others' events",
       true,
       0,
       202,
       {"not json", started(other), finished(req, "success"), done(true, other, bad_argument), started(req)},
       false,
       false,
       false,
       {own_start},
       "",
       {stored_start}},
      {"ad hoc, time-out 0: the start only",
       false,
       0,
       202,
       {started(req), finished(req, "success")},
       false,
       false,
       false,
       {own_start},
       "",
       {ad_hoc_start}},
      {"start: its command failed first",
       true,
       0,
       202,
       {done(true, req, bad_argument), started(req)},
       false,
       false,
       false,
       {bad_argument_reply},
       "",
       {stored_start}},
      {"start: no event stream", true, 0, 202, {}, false, true, false, {}, "", {stored_start}},
      {"start: the command line has gone", false, 0, 202, {}, false, false, true, {}, "", {ad_hoc_start}},
      {"start: the stream ends",
       true,
       0,
       202,
       {started(other)},
       true,
       false,
       false,
       {},
       "Errored out on something else, cleaning up",
       {stored_start}},
      {"stored, time-out 5: the later own completed event",
       true,
       5,
       202,
       {started(req), finished(other, "failUnknown"), finished(req, "failUnknown"), finished(req, "success", "last"),
        done(true, other, success), done(true, req, success)},
       false,
       false,
       false,
       {own_success},
       "",
       {stored_end, "Effect event is Some(BinaryImageProgramCompleted {"}},
      {"ad hoc, no time-out: its completed event",
       false,
       std::nullopt,
       200,
       {finished(req, "success", "last"), done(false, req, success)},
       false,
       false,
       false,
       {own_success},
       "",
       {ad_hoc_end}},
      {"stored: completed without its event",
       true,
       std::nullopt,
       202,
       {started(req), finished(other, "success"), done(true, req, success)},
       false,
       false,
       false,
       {empty_reply},
       "",
       {stored_end, "Effect event is None"}},
      {"stored: the device's General error",
       true,
       5,
       202,
       {finished(req, "errorUnknown"), done(true, req, general)},
       false,
       false,
       false,
       {general_reply},
       "",
       {stored_end}},
      {"ad hoc: failed completion",
       false,
       1,
       202,
       {done(false, req, bad_argument)},
       false,
       false,
       false,
       {bad_argument_reply},
       "",
       {ad_hoc_end}},
      {"completion: the stream ends after the own completed event, which is the outcome",
       true,
       5,
       202,
       {finished(req, "success", "last")},
       true,
       false,
       false,
       {own_success},
       "",
       {stored_end, "Effect event is Some(BinaryImageProgramCompleted {"}},
      {"completion: the stream ends with nothing kept",
       true,
       5,
       202,
       {finished(other, "success")},
       true,
       false,
       false,
       {},
       "The event stream closed before the command completed",
       {stored_end}},
      {"an answer without content", true, 5, 204, {done(true, req, success)}, false, false, false, {}, "", {}},
      {"refused", false, 0, 404, {}, false, false, false, {not_found_reply}, "", {}},
  };
  velto_test::TempDir dir;
  // The explicit length 8 keeps the NUL and 0xff bytes; without it the literal would stop at the
  // NUL.
  velto_test::write_file(dir / "fw.bin", std::string("\x00\x01image\xff", 8));
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerHarness h({.event_stream = !c.no_stream});
    // The stored image is programmed through its own path and the ad hoc file through one shared
    // path.
    const std::string path = c.stored ? "v1/dut/binary-images/" + image + "/program" : "v1/dut/program";
    // Each answer that is neither 404 nor 204 carries `req`, which makes the queued events with
    // `req` the handler's own.
    const std::string rest = c.status == 404   ? std::string(not_found_body)
                             : c.status == 204 ? ""
                                               : fmt::format(R"("json": {{"requestUuid": "{}"}})", req);
    h.load(device_route("POST", path, c.status, rest));
    // Stream texts, the stream's end and the closing of the command line are all set up before the
    // handler runs, so it meets them while it waits.
    for (const auto& text : c.stream) h.stream_text(text);
    if (c.stream_ends) h.end_stream();
    if (c.requests_closed) h.close_requests();
    LogCapture log;
    // Each case gives the file; only stored cases add the UUID, so the check below shows the UUID
    // takes precedence.
    BinaryImageProgramStart payload{
        .maybe_uuid = std::nullopt, .maybe_file = dir / "fw.bin", .maybe_timeout = c.timeout};
    if (c.stored) payload.maybe_uuid = image_uuid;
    const auto result = handlers::program(h.context(), payload);
    EXPECT_EQ(velto_test::failure_message(result), c.failure);
    EXPECT_EQ(h.replies(), c.replies);
    const auto exchanges = h.exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].path, "/" + path);
    if (c.stored) {
      // The stored image wins: the file is neither read nor sent.
      EXPECT_EQ(exchanges[0], (velto_test::Exchange{"POST", "/" + path, "", "", "application/json"}));
    } else {
      // The ad hoc upload is multipart, and the raw bytes, NUL included, must arrive unchanged in
      // the body.
      EXPECT_TRUE(exchanges[0].content_type.starts_with("multipart/form-data; boundary="));
      EXPECT_NE(exchanges[0].body.find(std::string("\x00\x01image\xff", 8)), std::string::npos);
    }
    // The time-out is logged only once the POST was accepted with 200 or 202; refused and empty
    // answers stop before it.
    EXPECT_EQ(log.contains(fmt::format("DEBUG velto_client::binary_image_handlers] Timeout is {}",
                                       velto_types::to_debug(c.timeout))),
              c.status == 200 || c.status == 202);
    // Each line is searched from where the previous one was found, so lines logged out of order
    // fail the check.
    std::string::size_type at = 0;
    for (const std::string& line : c.lines) {
      const auto found = log.text().find("INFO  velto_client::binary_image_handlers] " + line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << log.text();
      if (found != std::string::npos) at = found;
    }
    // Only a stored image with a 202, no failure and a time-out other than 0 logs the effect
    // event. An absent time-out counts here: nullopt != 0u is true.
    EXPECT_EQ(log.contains("Effect event is"), c.stored && c.timeout != 0u && c.status == 202 && c.failure.empty());
    // A 204 carries no request UUID, which is logged as an error instead of being waited on.
    EXPECT_EQ(log.contains("ERROR velto_client::binary_image_handlers] Unexpected empty http response"),
              c.status == 204);
  }
}

TEST_F(BinaryImageDeviceHandlers, ProgrammingWithoutAnImageOrAReadableFileSendsNothing) {
  HandlerHarness h;
  // No routes, so any request would go unanswered; the checks below show none is made.
  h.load(R"({"routes": []})");
  // Neither an image nor a file: nothing to do, and nothing to answer.
  EXPECT_EQ(velto_test::failure_message(handlers::program(h.context(), BinaryImageProgramStart{})), "");
  EXPECT_TRUE(h.replies().empty());
  // A file that cannot be read: the failure is the reply.
  EXPECT_EQ(velto_test::failure_message(handlers::program(
                h.context(),
                BinaryImageProgramStart{
                    .maybe_uuid = std::nullopt, .maybe_file = "/nonexistent/fw.bin", .maybe_timeout = 0})),
            "");
  EXPECT_EQ(h.replies(), std::vector<std::string>{"ErrorResponse(Client: I/O error: No such file or directory)"});
  EXPECT_TRUE(h.exchanges().empty());
}

}  // namespace

}  // namespace binary_image_get_program_test
