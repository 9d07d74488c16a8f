// The binary image handlers against the fake device, each run the way the
// request loop runs it, with a fresh context: what they send, what they
// answer and how they end, for each way the device and its event stream can
// behave.

#include "binary_image_handlers.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/error_sites.hpp>

#include "support/handler_harness.hpp"
#include "support/log_capture.hpp"
#include "support/tar_reading.hpp"

namespace binary_image_handlers_test {

namespace {

namespace bin = velto_client::binary_image_handlers;
namespace err = velto_client::error;
using velto_client::api_requests::BinaryImageAdd;
using velto_client::api_requests::BinaryImageSet;
using velto_client::handler_context::HandlerResult;
using velto_test::Exchange;
using velto_test::HandlerHarness;
using velto_test::LogCapture;
using velto_test::TempDir;
using velto_types::Uuid;

// PUT and add answers carry `request_uuid` and PATCH answers `request_uuid2`, so each step's
// events can be told apart from each other and from `other_uuid`.
const std::string request_uuid = "b1000000-0000-4000-8000-000000000001";
const std::string request_uuid2 = "b1000000-0000-4000-8000-000000000002";
const std::string other_uuid = "0b000000-0000-4000-8000-00000000000b";
const std::string image_a = "b3000000-0000-4000-8000-00000000000a";
const std::string image_b = "b3000000-0000-4000-8000-00000000000b";
const Uuid image = Uuid::parse("b2000000-0000-4000-8000-00000000000c").value();
// Unlike `device_route` in the other suite, these paths already start with a slash, since `route`
// passes them through unchanged.
const std::string images_path = "/v1/dut/binary-images";
const std::string image_path = images_path + "/" + image.to_string();

// Joins the route entries with commas into a routes document.
std::string routes(const std::vector<std::string>& entries) {
  return fmt::format(R"({{"routes": [{}]}})", fmt::join(entries, ", "));
}
std::string route(std::string_view method, std::string_view path, int status, std::string_view rest = "") {
  return fmt::format(R"({{"method": "{}", "path": "{}", "status": {}{}{}}})", method, path, status,
                     rest.empty() ? "" : ", ", rest);
}
// The accepted answer body whose requestUuid the handler then waits on.
std::string accepted(const std::string& uuid) { return fmt::format(R"("json": {{"requestUuid": "{}"}})", uuid); }
const std::string conflict = R"({"statusCode": 409, "reason": "Conflict", "message": "taken"})";
const std::string conflict_debug = R"(Conflict(Conflict { status_code: 409, reason: "Conflict", message: "taken" }))";
// The reply a 409 HTTP answer becomes, built from the same `conflict_debug` that a 409 inside a
// command completion shows.
const std::string refused =
    "HTTPFailureResponse(HTTPFailureResponse { response: ErrorResponse(ErrorResponse { error: " + conflict_debug +
    " }) })";

// Joining with `", "` inside the outer quotes gives one quoted string per image: {a, b} yields
// ["a", "b"].
std::string images_event(std::string_view type, const std::string& uuid, std::vector<std::string> images) {
  return fmt::format(R"({{"eventType": "{}", "requestUuid": "{}", "binaryImageUuids": ["{}"]}})", type, uuid,
                     fmt::join(images, R"(", ")"));
}
// `result` is inserted as raw JSON; it defaults to success, and passing an error object makes the
// command fail.
std::string add_completed(const std::string& uuid, std::string_view result = R"({"success": "ok"})") {
  return fmt::format(R"({{"eventType": "commandCompleted", "command": {{"DUTAddBinaryImage": {{"requestUuid": "{}", )"
                     R"("filename": "fw.bin", "label": "fw"}}}}, "result": {}}})",
                     uuid, result);
}

// A reply carrying a binary image event, as `describe` shows it.
std::string event_reply(std::string_view kind, std::string_view type, const std::string& uuid,
                        std::vector<std::string> images) {
  // {0} appears twice because the debug form repeats the event's kind. The images are written in
  // the given order, so callers list them in the order the reply shows.
  return fmt::format(
      R"(WebsocketSuccessResponse(WebsocketSuccessResponse {{ event: {0}({0} {{ request_uuid: {1}, event_type: "{2}", )"
      R"(binary_image_uuids: {{{3}}} }}) }}))",
      kind, uuid, type, fmt::join(images, ", "));
}

class ClientBinaryImageHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test gets a fresh fixture and so a fresh `dir` holding fw.bin with known bytes.
    if (velto_test::shared_device() == nullptr) GTEST_FAIL() << velto_test::shared_device_failure();
    velto_test::write_file(dir / "fw.bin", "image bytes");
  }
  TempDir dir;
};

// ---------------------------------------------------------------------------
// add

TEST_F(ClientBinaryImageHandlers, AddOutcomes) {
  const std::string added_kept =
      event_reply("BinaryImagesAdded", "binaryImagesAdded", request_uuid, {image_a, image_b});
  struct Case {
    std::string name;
    std::string answer;                // the device's route for the upload
    std::vector<std::string> stream;   // texts on the event stream
    std::vector<std::string> replies;  // exactly these, in order
    std::string failure = {};
  };
  // In the first case, events of other requests, change events and events that follow the own
  // completion are all ignored; the last own added event before it wins and is shown sorted.
  // Accepted answers of 200, 201 and 202 all wait. A 409 or 500 answer is replied without waiting,
  // and a 204 ends the handler with a failure and no reply.
  const std::vector<Case> cases = {
      {"the last added event of ours, sorted",
       route("POST", images_path, 201, accepted(request_uuid)),
       {images_event("binaryImagesAdded", other_uuid, {image_a}),
        images_event("binaryImagesAdded", request_uuid, {image_b}),
        images_event("binaryImagesChanged", request_uuid, {image_a}), add_completed(other_uuid),
        images_event("binaryImagesAdded", request_uuid, {image_b, image_a}), add_completed(request_uuid),
        images_event("binaryImagesAdded", request_uuid, {image_b})},
       {added_kept}},
      // The image is stored once the command completed, event or not.
      {"success without an added event",
       route("POST", images_path, 202, accepted(request_uuid)),
       {add_completed(request_uuid), images_event("binaryImagesAdded", request_uuid, {image_a})},
       {"EmptyResponse(EmptyResponse)"}},
      {"the completion's error wins over the kept event",
       route("POST", images_path, 200, accepted(request_uuid)),
       {images_event("binaryImagesAdded", request_uuid, {image_a}),
        add_completed(request_uuid, R"({"error": )" + conflict + "}")},
       {"WebsocketErrorResponse(WebsocketErrorResponse { error: " + conflict_debug + " })"}},
      {"refused: no wait",
       route("POST", images_path, 409, R"("json": {"error": )" + conflict + "}"),
       {images_event("binaryImagesAdded", request_uuid, {image_a}), add_completed(request_uuid)},
       {refused}},
      {"server failure",
       route("POST", images_path, 500, R"("body": "oops")"),
       {add_completed(request_uuid)},
       {"ErrorResponse(Client: Other HTTP (500 Internal Server Error) failure)"}},
      // No request UUID to follow: the client thread ends, without a reply.
      {"no content", route("POST", images_path, 204), {add_completed(request_uuid)}, {}, "Unexpected empty response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default harness has both an HTTP client and an event stream.
    HandlerHarness h;
    h.load(routes({c.answer}));
    for (const auto& text : c.stream) h.stream_text(text);
    const auto result = bin::add(h.context(), BinaryImageAdd{"fw", dir / "fw.bin", "1.0"});
    EXPECT_EQ(velto_test::failure_message(result), c.failure);
    EXPECT_EQ(h.replies(), c.replies);
    const auto exchanges = h.exchanges();
    // Exactly one multipart POST is made in every case, the refused ones included.
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].method, "POST");
    EXPECT_EQ(exchanges[0].path, images_path);
    EXPECT_TRUE(exchanges[0].content_type.starts_with("multipart/form-data; boundary=")) << exchanges[0];
    // The only failing case is the 204, so its record must point at the empty-response site.
    if (!c.failure.empty()) {
      const auto& record = std::get<err::Client>(result.error().value);
      EXPECT_EQ(record.location_sub_code, err::sites::binary_image_add_empty_response.line);
      EXPECT_EQ(record.location_code, velto_types::error::hash_string("src/binary_image_handlers"));
    }
  }
}

TEST_F(ClientBinaryImageHandlers, AddLogsUnderItsOwnTarget) {
  HandlerHarness h;
  h.load(routes({route("POST", images_path, 200, accepted(request_uuid))}));
  h.stream_text(add_completed(request_uuid));
  LogCapture log;
  ASSERT_EQ(velto_test::failure_message(bin::add(h.context(), BinaryImageAdd{"fw", dir / "fw.bin", std::nullopt})), "");
  // On success, the accepted request is passed along as a request response carrying the UUID that
  // is then waited on.
  EXPECT_TRUE(
      log.contains(fmt::format("DEBUG velto_client::binary_image_handlers] Got response (error response=None), "
                               "passing along: Some(RequestResponse {{ request_uuid: {} }})\n",
                               request_uuid)))
      << log.text();
  // The wait itself logs under the shared target, not under the handler's.
  EXPECT_TRUE(log.contains(
      fmt::format("INFO  velto_client::shared] Request uuid is {}, waiting for command complete...\n", request_uuid)));

  HandlerHarness refusing;
  refusing.load(routes({route("POST", images_path, 500)}));
  LogCapture failed;
  ASSERT_EQ(
      velto_test::failure_message(bin::add(refusing.context(), BinaryImageAdd{"fw", dir / "fw.bin", std::nullopt})),
      "");
  // A 500 takes the error branch and is passed along as a Client error.
  EXPECT_TRUE(failed.contains("DEBUG velto_client::binary_image_handlers] Got error response, passing along: Client("))
      << failed.text();
  refusing.replies();
}

TEST_F(ClientBinaryImageHandlers, AddFailsOnTheClientSideBeforeAnyRequest) {
  struct Case {
    std::string name;
    bool http_client;
    std::string file;
    std::string reply;
  };
  // A missing file and a directory each give an I/O error reply. A missing HTTP client wins even
  // over a missing file.
  const std::vector<Case> cases = {
      {"missing file", true, dir / "missing.bin", "ErrorResponse(Client: I/O error: No such file or directory)"},
      {"a directory", true, dir.path(), "ErrorResponse(Client: I/O error: Is a directory)"},
      // Checked before the file is looked at.
      {"no HTTP client", false, dir / "missing.bin", "ErrorResponse(Client: HTTP client is not set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerHarness h({.http_client = c.http_client});
    h.load(routes({route("POST", images_path, 200, accepted(request_uuid))}));
    h.stream_text(add_completed(request_uuid));
    // These failures are replies; the handler itself still succeeds.
    EXPECT_EQ(velto_test::failure_message(bin::add(h.context(), BinaryImageAdd{"fw", c.file, std::nullopt})), "");
    EXPECT_EQ(h.replies(), std::vector<std::string>{c.reply});
    EXPECT_TRUE(h.exchanges().empty());
  }
}

TEST_F(ClientBinaryImageHandlers, AddWaitEnds) {
  struct Case {
    std::string name;
    bool event_stream = true;
    bool stream_ends = false;
    bool requests_closed = false;
    bool replies_dropped = false;
    std::vector<std::string> stream;
    std::vector<std::string> replies;
    std::string failure = {};
  };
  // Without an event stream, the accepted add is answered with EmptyResponse right away. A closed
  // command line or an ended stream after the own added event gives that event. An ended stream
  // with nothing of its own kept fails, and so does a reply that cannot be sent.
  const std::vector<Case> cases = {
      {"no event stream", false, false, false, false, {}, {"EmptyResponse(EmptyResponse)"}},
      {"the command line has gone",
       true,
       false,
       true,
       false,
       {images_event("binaryImagesAdded", request_uuid, {image_a})},
       {event_reply("BinaryImagesAdded", "binaryImagesAdded", request_uuid, {image_a})}},
      {"the stream ends after the own event, which is the outcome",
       true,
       true,
       false,
       false,
       {images_event("binaryImagesAdded", request_uuid, {image_a})},
       {event_reply("BinaryImagesAdded", "binaryImagesAdded", request_uuid, {image_a})}},
      {"the stream ends with nothing kept",
       true,
       true,
       false,
       false,
       {images_event("binaryImagesAdded", other_uuid, {image_a})},
       {},
       "The event stream closed before the command completed"},
      {"the reply cannot be sent",
       true,
       false,
       false,
       true,
       {add_completed(request_uuid)},
       {},
       "Send API response error: sending on a disconnected channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerHarness h({.event_stream = c.event_stream});
    h.load(routes({route("POST", images_path, 200, accepted(request_uuid))}));
    for (const auto& text : c.stream) h.stream_text(text);
    if (c.stream_ends) h.end_stream();
    if (c.requests_closed) h.close_requests();
    if (c.replies_dropped) h.drop_replies();
    EXPECT_EQ(velto_test::failure_message(bin::add(h.context(), BinaryImageAdd{"fw", dir / "fw.bin", std::nullopt})),
              c.failure);
    // Once the replies are dropped they cannot be read, so only the failure is checked.
    if (!c.replies_dropped) {
      EXPECT_EQ(h.replies(), c.replies);
    }
    // Each way the wait ends comes after the one upload request.
    EXPECT_EQ(h.exchanges().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// set

TEST_F(ClientBinaryImageHandlers, SetSteps) {
  // The expected reply for a change of `image` by the given request.
  const auto changed = [](const std::string& uuid) {
    return event_reply("BinaryImagesChanged", "binaryImagesChanged", uuid, {image.to_string()});
  };
  const auto change_text = [](const std::string& uuid, std::string_view type = "binaryImagesChanged") {
    return images_event(type, uuid, {image.to_string()});
  };
  // Distinct UUIDs for the two answers let a case show that each step waits only for its own
  // change event.
  const std::string put_ok = route("PUT", image_path, 200, accepted(request_uuid));
  const std::string patch_ok = route("PATCH", image_path, 200, accepted(request_uuid2));
  struct Case {
    std::string name;
    BinaryImageSet payload;
    std::vector<std::string> routes;
    std::vector<std::string> stream;
    std::vector<std::string> replies;
    std::vector<std::string> methods;  // of the requests sent, in order
    std::string patch_body = {};       // when a PATCH was sent
    std::string failure = {};
  };
  // In "file, then metadata", the PUT wait skips the queued request_uuid2 change and takes the
  // request_uuid one; the PATCH then takes the next request_uuid2 change. A refused PUT or an
  // unreadable file stops before the PATCH. A refused PATCH follows the PUT's change reply. A 204
  // takes the first change event, whoever's.
  const std::vector<Case> cases = {
      {"metadata only, nothing given",
       BinaryImageSet{image, std::nullopt, std::nullopt, std::nullopt},
       {patch_ok},
       {change_text(other_uuid), change_text(request_uuid2)},
       {changed(request_uuid2)},
       {"PATCH"},
       R"({"label":null,"version":null})"},
      // The text is read by its members: whatever kind it names, it is the change.
      {"an own added text ends the wait",
       BinaryImageSet{image, std::nullopt, std::nullopt, std::nullopt},
       {patch_ok},
       {images_event("binaryImagesAdded", request_uuid2, {image_a}), change_text(request_uuid2)},
       {event_reply("BinaryImagesChanged", "binaryImagesChanged", request_uuid2, {image_a})},
       {"PATCH"},
       R"({"label":null,"version":null})"},
      {"metadata only, label and version",
       BinaryImageSet{image, "new", "2", std::nullopt},
       {patch_ok},
       {change_text(request_uuid2)},
       {changed(request_uuid2)},
       {"PATCH"},
       R"({"label":"new","version":"2"})"},
      // Each step waits for its own change event; both are replies.
      {"file, then metadata",
       BinaryImageSet{image, std::nullopt, "3", dir / "fw.bin"},
       {put_ok, patch_ok},
       {change_text(request_uuid2), change_text(request_uuid), change_text(request_uuid2)},
       {changed(request_uuid), changed(request_uuid2)},
       {"PUT", "PATCH"},
       R"({"label":null,"version":"3"})"},
      {"replacement refused: no metadata step",
       BinaryImageSet{image, "new", std::nullopt, dir / "fw.bin"},
       {route("PUT", image_path, 409, R"("json": {"error": )" + conflict + "}"), patch_ok},
       {change_text(request_uuid)},
       {refused},
       {"PUT"}},
      {"unreadable file: nothing sent",
       BinaryImageSet{image, "new", std::nullopt, dir / "missing.bin"},
       {put_ok, patch_ok},
       {change_text(request_uuid)},
       {"ErrorResponse(Client: I/O error: No such file or directory)"},
       {}},
      {"metadata refused after the replacement",
       BinaryImageSet{image, "new", std::nullopt, dir / "fw.bin"},
       {put_ok, route("PATCH", image_path, 409, R"("json": {"error": )" + conflict + "}")},
       {change_text(request_uuid)},
       {changed(request_uuid), refused},
       {"PUT", "PATCH"},
       R"({"label":"new","version":null})"},
      // An answer without a request UUID: the first change event, whoever's.
      {"metadata answered without content",
       BinaryImageSet{image, "new", std::nullopt, std::nullopt},
       {route("PATCH", image_path, 204)},
       {change_text(other_uuid)},
       {changed(other_uuid)},
       {"PATCH"},
       R"({"label":"new","version":null})"},
      {"the stream ends before the change",
       BinaryImageSet{image, "new", std::nullopt, std::nullopt},
       {patch_ok},
       {change_text(other_uuid)},
       {},
       {"PATCH"},
       R"({"label":"new","version":null})",
       "The event stream closed before the change was announced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerHarness h;
    h.load(routes(c.routes));
    for (const auto& text : c.stream) h.stream_text(text);
    // The stream is ended only for failing cases, so that their wait has an end.
    if (!c.failure.empty()) h.end_stream();
    EXPECT_EQ(velto_test::failure_message(bin::set(h.context(), c.payload)), c.failure);
    EXPECT_EQ(h.replies(), c.replies);
    const auto exchanges = h.exchanges();
    std::vector<std::string> methods;
    for (const Exchange& e : exchanges) {
      methods.push_back(e.method);
      EXPECT_EQ(e.path, image_path);
      if (e.method == "PUT") {
        // The replacement is multipart with the file only.
        EXPECT_TRUE(e.content_type.starts_with("multipart/form-data; boundary=")) << e;
        // One part, the file: label and version go with the metadata only.
        EXPECT_EQ(e.body.find("name=\"label\""), std::string::npos) << e;
        EXPECT_EQ(e.body.find("name=\"version\""), std::string::npos) << e;
        EXPECT_NE(e.body.find("image bytes"), std::string::npos) << e;
      } else {
        // The metadata step is JSON in which every field not given goes out as null.
        EXPECT_EQ(e, (Exchange{"PATCH", image_path, "", c.patch_body, "application/json"}));
      }
    }
    // Methods must come in this order and only these, which shows the step order and where the
    // handler stopped.
    EXPECT_EQ(methods, c.methods);
  }
}

TEST_F(ClientBinaryImageHandlers, SetWithoutEventStreamOrCommandLine) {
  {
    // No event stream: no change event to wait for, so no reply; the
    // metadata step is made all the same.
    HandlerHarness h({.event_stream = false});
    h.load(routes({route("PUT", image_path, 200, accepted(request_uuid)),
                   route("PATCH", image_path, 200, accepted(request_uuid2))}));
    EXPECT_EQ(
        velto_test::failure_message(bin::set(h.context(), BinaryImageSet{image, "x", std::nullopt, dir / "fw.bin"})),
        "");
    EXPECT_TRUE(h.replies().empty());
    // Both the PUT and the PATCH were made although neither step had an event to wait on.
    EXPECT_EQ(h.exchanges().size(), 2u);
  }
  {
    // The command line has gone while the content step waited: nobody will
    // read a reply, and a metadata change it can no longer report is not made.
    HandlerHarness h;
    h.load(routes({route("PUT", image_path, 200, accepted(request_uuid)),
                   route("PATCH", image_path, 200, accepted(request_uuid2))}));
    h.close_requests();
    EXPECT_EQ(
        velto_test::failure_message(bin::set(h.context(), BinaryImageSet{image, "x", std::nullopt, dir / "fw.bin"})),
        "");
    EXPECT_TRUE(h.replies().empty());
    ASSERT_EQ(h.exchanges().size(), 1u);
    EXPECT_EQ(h.exchanges()[0].method, "PUT");
  }
  {
    // The content step's reply cannot be delivered: the handler fails on it
    // and the metadata step is not made.
    HandlerHarness h;
    h.load(routes({route("PUT", image_path, 200, accepted(request_uuid)),
                   route("PATCH", image_path, 200, accepted(request_uuid2))}));
    h.stream_text(images_event("binaryImagesChanged", request_uuid, {image.to_string()}));
    h.drop_replies();
    EXPECT_EQ(
        velto_test::failure_message(bin::set(h.context(), BinaryImageSet{image, "x", std::nullopt, dir / "fw.bin"})),
        "Send API response error: sending on a disconnected channel");
    ASSERT_EQ(h.exchanges().size(), 1u);
    EXPECT_EQ(h.exchanges()[0].method, "PUT");
  }
  {
    // Metadata only: a change reply that cannot be delivered also fails the handler when there is
    // no content step.
    HandlerHarness h;
    h.load(routes({route("PATCH", image_path, 200, accepted(request_uuid2))}));
    h.stream_text(images_event("binaryImagesChanged", request_uuid2, {image.to_string()}));
    h.drop_replies();
    EXPECT_EQ(
        velto_test::failure_message(bin::set(h.context(), BinaryImageSet{image, "x", std::nullopt, std::nullopt})),
        "Send API response error: sending on a disconnected channel");
  }
}

}  // namespace

}  // namespace binary_image_handlers_test
