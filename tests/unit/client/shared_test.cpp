// The shared state's configuration record, and the request helpers against
// the fake device: the JSON exchange and its status mapping, listings,
// downloads and uploads, checked against what the device recorded.

#include <array>
#include <string>
#include <thread>

#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/shared/client_data.hpp>

#include "shared/downloads.hpp"
#include "support/client_http.hpp"

namespace shared_test {

namespace {

using namespace velto_test::client_http;

// --- the request helper -----------------------------------------------------------

TEST_F(ClientHttp, StatusMapping) {
  // fmt turns the doubled braces into single ones, giving a reply description whose JSON carries
  // the fixture's UUID as requestUuid, which the helper must decode.
  const std::string ok = fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid);
  // One reply from the fake device and what pause must make of it; record_status stays 0 for cases
  // that expect no error record.
  struct Case {
    int status;
    std::string rest;
    std::string outcome;  // "reply", "none", an error record kind, or "failure: <message>"
    std::uint32_t record_status = 0;
  };
  // Only 200, 201, 202 and 204 count as success: 203 and 299 are 2xx yet fail. The statuses 400,
  // 401, 403, 404 and 409 become error records of a fixed kind; every other status is a Client
  // failure whose phrase comes from the client's own status table, not from the reply.
  const std::vector<Case> cases = {
      {200, ok, "reply"},
      {201, ok, "reply"},
      {202, ok, "reply"},
      {204, R"("body": "ignored")", "none"},
      {400, error_body(400, "Bad Request", "bad"), "BadArgument", 400},
      {401, error_body(401, "Unauthorized", "who"), "Unauthorized", 401},
      {403, error_body(403, "Forbidden", "no"), "ResourceLimit", 403},
      {404, error_body(404, "Not Found", "gone"), "NotFound", 404},
      {409, error_body(409, "Conflict", "busy"), "Conflict", 409},
      // The record's own status is not compared with the reply's.
      {404, error_body(400, "Bad Request", "odd"), "NotFound", 400},
      // Unknown keys of the error record are skipped.
      {401, R"("json": {"error": {"statusCode": 401, "reason": "r", "message": "m", "extra": [1]}})", "Unauthorized",
       401},
      // The phrase is ours, never the device's status line.
      {500, R"("reason": "All Good", "json": {"error": {}})",
       "failure: Other HTTP (500 Internal Server Error) failure"},
      {503, ok, "failure: Other HTTP (503 Service Unavailable) failure"},
      {402, ok, "failure: Other HTTP (402 Payment Required) failure"},
      {405, ok, "failure: Other HTTP (405 Method Not Allowed) failure"},
      {299, ok, "failure: Other HTTP (299 <unknown status code>) failure"},
      {203, ok, "failure: Other HTTP (203 Non-Authoritative Information) failure"},
  };
  // One client serves every case; only the device's route changes between them.
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    // Each case loads its own route, so the device answers with that case's status.
    device().load(scenario({route("POST", "/v1/system/pause", c.status, c.rest)}));
    const auto result = pause(data);
    if (c.outcome.starts_with("failure: ")) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().variant_name(), "Client");
      // substr(9) drops the nine characters of the "failure: " prefix, leaving the message itself.
      EXPECT_EQ(message_of(result.error()), c.outcome.substr(9));
      // Every unmapped status expects this same sub code, so all of them must leave pause through
      // one failure path.
      EXPECT_EQ(std::get<velto_client::error::Client>(result.error().value).location_sub_code, 172);
      continue;
    }
    // On failure the error's debug text is streamed into the assertion message.
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    // A successful call carries at most one of reply and error; 204 carries neither.
    if (c.outcome == "reply") {
      ASSERT_TRUE(result->reply.has_value());
      EXPECT_EQ(result->reply->request_uuid.to_string(), request_uuid);
      EXPECT_FALSE(result->error.has_value());
    } else if (c.outcome == "none") {
      EXPECT_FALSE(result->reply.has_value());
      EXPECT_FALSE(result->error.has_value());
    } else {
      EXPECT_FALSE(result->reply.has_value());
      ASSERT_TRUE(result->error.has_value());
      // error_status reads the record's own statusCode, which may differ from the HTTP status, as
      // the 404 case holding 400 shows.
      EXPECT_EQ(error_kind(*result->error), c.outcome);
      EXPECT_EQ(error_status(*result->error), c.record_status);
    }
  }
}

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests, one at a time.

TEST_F(ClientHttp, UndecodableBodies) {
  // kind is the error variant's name; only a message prefix is compared, since some decoder
  // messages end with detail that varies.
  struct Case {
    int status;
    std::string rest;
    std::string kind;
    std::string message_start;
  };
  // Success statuses whose body does not decode give Http errors with the decoder's position: in
  // the trailing-x case the x sits at column 56, after 1 brace, 13 for the quoted key, colon and
  // space, 38 for the quoted 36-character UUID and the closing brace. Error statuses with no
  // readable error record give Client errors starting "Error: ".
  const std::vector<Case> cases = {
      {200, R"("body": "")", "Http", "EOF while parsing a value at line 1 column 0"},
      {202, R"("body": "")", "Http", "EOF while parsing a value at line 1 column 0"},
      {200, R"("json": {})", "Http", "missing field `requestUuid` at line 1 column 1"},
      {201, R"("body": "{\"requestUuid\": \"not a uuid\"}")", "Http", "UUID parsing failed: "},
      {200, fmt::format(R"("body": "{{\"requestUuid\": \"{}\"}}x")", request_uuid), "Http",
       "trailing characters at line 1 column 56"},
      {200, R"("body": "{\"requestUuid\": 7}")", "Http",
       "invalid type: integer `7`, expected a UUID string at line 1 column 17"},
      {404, R"("body": "plain text")", "Client", "Error: "},
      {404, R"("json": {"other": 1})", "Client", "Error: "},
      {404, R"("json": {"error": null})", "Client", "Error: "},
      {400, R"("json": {"error": {"statusCode": 400}})", "Client", "Error: missing field `reason`"},
  };
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("POST", "/v1/system/pause", c.status, c.rest)}));
    const auto result = pause(data);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().variant_name(), c.kind);
    // Only the start is checked, so the full message is streamed on a mismatch.
    EXPECT_TRUE(message_of(result.error()).starts_with(c.message_start)) << message_of(result.error());
  }
}

// Checks what the device receives: headers, the encoded query and the path as sent.
TEST_F(ClientHttp, HeadersQueriesAndPaths) {
  const std::string ok = fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid);
  // One route per request below; the last path starts with two slashes to match how a leading
  // slash is joined.
  device().load(scenario({
      route("POST", "/v1/system/pause", 200, ok),
      route("GET", "/v1/fixture/test-scripts", 200, R"("json": {"testScriptUuids": []})"),
      route("DELETE", "/v1/fixture/test-scripts/a%2Fb%3Fc/tags/..", 200, R"("json": {})"),
      route("GET", "//v1/system/info", 204),
  }));
  const auto data = client_data();
  ASSERT_TRUE(pause(data).has_value());
  // A tag filter with a space, &, =, / and a non-ASCII letter checks the query's form encoding:
  // the space becomes +, the others percent escapes, the letter its UTF-8 bytes.
  const queries::MetadataTagQueryParams tagged{velto_types::enums::MetadataLevel::Extended, "night run&x=/é"};
  // The template arguments name the reply type to decode and the request body type; std::nullopt
  // sends no body.
  ASSERT_TRUE((shared::send_recv_http_request<replies::FixtureGetTestScriptsResponse, requests::Empty>(
                   data, http::Method::Get, "v1/fixture/test-scripts", std::nullopt, tagged))
                  .has_value());
  // The path goes out as given: no re-encoding, no removal of dot segments.
  ASSERT_TRUE((shared::send_recv_http_request<replies::EmptyResponse, requests::Empty>(
                   data, http::Method::Delete, "v1/fixture/test-scripts/a%2Fb%3Fc/tags/..", std::nullopt,
                   queries::DeleteTestScriptsQueryParams{}))
                  .has_value());
  // A path with a leading slash gives "//".
  ASSERT_TRUE((shared::send_recv_http_request<replies::EmptyResponse, requests::Empty>(
                   data, http::Method::Get, "/v1/system/info", std::nullopt, queries::Empty{}))
                  .has_value());

  // The record lists requests in the order received, so index n is the n-th call above.
  const auto record = device().record();
  ASSERT_EQ(record.size(), 4U);
  // With a body: the JSON text and exactly one JSON content type.
  EXPECT_EQ(body_of(record[0]), "{}");
  EXPECT_EQ(header_values(record[0], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(header_values(record[0], "Authorization"), std::vector<std::string>{"Bearer test-token"});
  // A request without query parameters records an empty query.
  EXPECT_EQ(text(record[0], "query"), "");
  // Without a body, on GET and DELETE too.
  EXPECT_EQ(text(record[1], "query"), "metadata=extended&filter-by-tag=night+run%26x%3D%2F%C3%A9");
  EXPECT_EQ(header_values(record[1], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(body_of(record[1]), "");
  EXPECT_EQ(text(record[2], "method"), "DELETE");
  EXPECT_EQ(text(record[2], "path"), "/v1/fixture/test-scripts/a%2Fb%3Fc/tags/..");
  // Default DeleteTestScriptsQueryParams add nothing to the query.
  EXPECT_EQ(text(record[2], "query"), "");
  EXPECT_EQ(header_values(record[2], "Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(text(record[3], "path"), "//v1/system/info");
  // Every request, with a body or without, carries the bearer token.
  for (const Value& entry : record) {
    EXPECT_EQ(header_values(entry, "Authorization"), std::vector<std::string>{"Bearer test-token"});
  }
}

// Without a token no Authorization header goes out, and a cookie the device sets is sent back on
// later requests, even through another handle.
TEST_F(ClientHttp, WithoutTokenNoAuthorizationAndCookiesKept) {
  // The first reply sets a session cookie with a Path attribute.
  device().load(scenario({
      route("POST", "/v1/dut/restart", 200, R"("json": {}, "headers": [["Set-Cookie", "session=s3cr3t; Path=/"]])"),
      route("POST", "/v1/fixture/restart", 200, R"("json": {})"),
  }));
  // std::nullopt as the token builds a client that has none.
  const auto data = client_data(std::nullopt);
  // A copy of the handle is the same client, with the same cookie store.
  const auto other = [&data] {
    // The lock is held only while config and http_client are copied; the third field is left
    // empty.
    const auto guard = data->lock();
    // A separate Mutex and VeltoClientData, but the same http_client, so the cookie store is
    // shared with data.
    return std::make_shared<shared::Mutex<shared::VeltoClientData>>(
        shared::VeltoClientData{guard->config, guard->http_client, std::nullopt});
  }();
  const auto restart = [](const shared::ClientData& d, std::string path) {
    return shared::send_recv_http_request<replies::EmptyResponse, requests::Empty>(
        d, http::Method::Post, std::move(path), std::nullopt, queries::Empty{});
  };
  // This reply stores the cookie; the request itself went out before any cookie existed, so it
  // carries none.
  ASSERT_TRUE(restart(data, "v1/dut/restart").has_value());
  // Sent through the copy, yet it carries the cookie stored by the first request.
  ASSERT_TRUE(restart(other, "v1/fixture/restart").has_value());
  const auto record = device().record();
  ASSERT_EQ(record.size(), 2U);
  EXPECT_TRUE(header_values(record[0], "Authorization").empty());
  EXPECT_TRUE(header_values(record[0], "Cookie").empty());
  // Only name=value goes back; the Path attribute does not.
  EXPECT_EQ(header_values(record[1], "Cookie"), std::vector<std::string>{"session=s3cr3t"});
  EXPECT_TRUE(header_values(record[1], "Authorization").empty());
}

// Each helper checks for an HTTP client before sending, opening or creating anything, and fails
// with the same message.
TEST_F(ClientHttp, WithoutHttpClientNothingIsSent) {
  device().load(scenario({}));
  // The false argument builds client data without an HTTP client.
  const auto data = client_data("t", false);
  // Each helper reports its own sub code, so the expected value differs per call below.
  const auto check = [](const auto& result, std::uint16_t line) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(message_of(result.error()), "HTTP client is not set");
    EXPECT_EQ(std::get<velto_client::error::Client>(result.error().value).location_sub_code, line);
  };
  check(pause(data), 179);
  check(shared::download_string(data, "v1/test-script-runs/x/stdout"), 320);
  // The target file is never created, as checked below.
  check(shared::download_file(data, "v1/dut/binary-images/x", temp("never").string()), 264);
  // The upload fails before it even opens the (missing) file.
  check(shared::send_recv_http_request_file<replies::RequestResponse>(
            data, http::Method::Post, "v1/dut/program", temp("missing.bin").string(), "application/octet-stream", {}),
        435);
  EXPECT_FALSE(fs::exists(temp("never")));
  // The device saw no request at all.
  EXPECT_TRUE(device().record().empty());
}

// Connection and URL failures come back as Http errors, unlike the Client errors for unmapped
// statuses.
TEST_F(ClientHttp, TransportFailuresAreHttpErrors) {
  auto data = client_data();
  // Nothing listens on port 1.
  data->lock()->config.hostname = "localhost:1";
  const auto refused = pause(data);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().variant_name(), "Http");
  // The text comes from the connection error, so it is only required to be non-empty.
  EXPECT_FALSE(message_of(refused.error()).empty());
  // A host name that makes no URL.
  data->lock()->config.hostname = "bad host name";
  const auto malformed = pause(data);
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().variant_name(), "Http");
}

// --- the list-and-fetch helper -----------------------------------------------------

TEST_F(ClientHttp, GetAnswersOnTheReplyChannel) {
  using Kind = velto_client::api_responses::ApiResponse::Kind;
  // reply is the kind expected on the channel; std::nullopt means nothing is sent.
  struct Case {
    int status;
    std::string rest;
    std::optional<Kind> reply;
  };
  // A decoded listing is a success response; an error record under a mapped status is a failure
  // response; an unmapped status or a body of the wrong shape is an error response; 204 sends
  // nothing.
  const std::vector<Case> cases = {
      {200, fmt::format(R"("json": {{"testScriptRunsUuids": ["{}"]}})", request_uuid), Kind::HTTPSuccessResponse},
      {202, R"("json": {"testScriptRunsUuids": []})", Kind::HTTPSuccessResponse},
      {404, error_body(404, "Not Found", "none"), Kind::HTTPFailureResponse},
      {500, R"("json": {})", Kind::ErrorResponse},
      {200, R"("json": {"testScriptRuns": {}})", Kind::ErrorResponse},
      {204, "", std::nullopt},
  };
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("GET", "/v1/test-script-runs", c.status, c.rest)}));
    // A fresh channel per case, so a reply from one case cannot be read in the next.
    auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
    // NoMetadata is written as metadata=none, checked at the end of the loop.
    const queries::TestScriptRunsQueryParams query{velto_types::enums::MetadataLevel::NoMetadata, std::nullopt};
    // get itself succeeds whatever the device answers; the outcome is delivered on the channel
    // instead.
    const auto result = shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", data, query);
    ASSERT_TRUE(result.has_value());
    // try_recv does not wait; get has already returned, so any reply is queued by now.
    const auto reply = receiver.try_recv();
    if (!c.reply) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind(), *c.reply);
    if (reply->kind() == Kind::HTTPSuccessResponse) {
      const auto& response = std::get<velto_client::api_responses::HTTPSuccessResponse>(reply->value).response;
      EXPECT_EQ(response.variant_name(), "TestScriptRunsResponse");
    }
    if (reply->kind() == Kind::HTTPFailureResponse) {
      const auto& response = std::get<velto_client::api_responses::HTTPFailureResponse>(reply->value).response;
      EXPECT_EQ(response.variant_name(), "ErrorResponse");
    }
    // The record starts afresh with each load, so entry 0 is this case's request.
    EXPECT_EQ(text(device().record().at(0), "query"), "metadata=none");
  }

  // What the log shows: both parts of an answered request, and why a reply
  // without content is answered with nothing.
  const auto logged_get = [&](const shared::ClientData& d) {
    auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
    // logs lives until the lambda returns, so its text covers the get call.
    LogCapture logs;
    const auto result = shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", d,
                                                                     queries::TestScriptRunsQueryParams{});
    EXPECT_TRUE(result.has_value());
    return std::make_pair(receiver.try_recv(), logs.text());
  };
  // A 204 reply: get logs the None it passes along at debug level and an error for the empty
  // response, and sends nothing.
  device().load(scenario({route("GET", "/v1/test-script-runs", 204)}));
  const auto [nothing, empty_log] = logged_get(data);
  EXPECT_FALSE(nothing.has_value());
  EXPECT_NE(empty_log.find("DEBUG velto_client::shared] Got response (error response=None), passing along: None\n"),
            std::string::npos)
      << empty_log;
  EXPECT_NE(empty_log.find("ERROR velto_client::shared] Unexpected empty http response\n"), std::string::npos)
      << empty_log;
  device().load(scenario({route("GET", "/v1/test-script-runs", 200,
                                fmt::format(R"("json": {{"testScriptRunsUuids": ["{}"]}})", request_uuid))}));
  const auto [listing, listing_log] = logged_get(data);
  EXPECT_TRUE(listing.has_value());
  // The listing's debug form shows the UUID set; {{{}}} in the format becomes a brace, the UUID
  // and a brace.
  EXPECT_NE(listing_log.find(fmt::format("Got response (error response=None), passing along: "
                                         "Some(TestScriptRunsResponse {{ test_script_runs_uuids: {{{}}} }})\n",
                                         request_uuid)),
            std::string::npos)
      << listing_log;

  // Without an HTTP client nothing is sent, and the failure is the answer.
  device().load(scenario({}));
  // With no HTTP client the failure becomes an ErrorResponse on the channel, while get still
  // returns success.
  const auto [unset, unset_log] = logged_get(client_data("t", false));
  ASSERT_TRUE(unset.has_value());
  ASSERT_EQ(unset->kind(), Kind::ErrorResponse);
  EXPECT_EQ(message_of(std::get<velto_client::api_responses::ErrorResponse>(unset->value).error),
            "HTTP client is not set");
  EXPECT_NE(unset_log.find("Got error response, passing along: Client("), std::string::npos) << unset_log;
  EXPECT_TRUE(device().record().empty());

  // A reply that cannot be delivered is the helper's failure.
  device().load(scenario({route("GET", "/v1/test-script-runs", 200, R"("json": {"testScriptRunsUuids": []})")}));
  // Moving the receiver into a block-scoped variable destroys it at the closing brace,
  // disconnecting the channel before get sends.
  auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
  { auto gone = std::move(receiver); }
  const auto failed = shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", data,
                                                                   queries::TestScriptRunsQueryParams{});
  // Only a failed send makes get itself fail.
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message_of(failed.error()), "Send API response error: sending on a disconnected channel");
}

// A listing is read as it arrives, never held whole: what the command line
// gets is what reading the whole body would give, for any body, including one
// many times the size of the pipe it passes through and one that breaks off.
TEST_F(ClientHttp, GetReadsAListingAsItArrivesAsAWholeBodyWouldRead) {
  // A listing of 120000 distinct UUID strings, about 40 bytes each with separator, some 4.8 MB, so
  // the streaming reader must handle a body far larger than any single read.
  std::string many = R"({"testScriptRunsUuids": [)";
  for (std::uint32_t i = 0; i < 120000; ++i) {
    // The product is computed in 32-bit unsigned arithmetic and wraps, varying the first group
    // across eight hex digits; the last group is i itself, so no two entries repeat. The separator
    // is empty only before the first entry.
    many += fmt::format(R"({}"{:08x}-0000-4000-8000-{:012x}")", i == 0 ? "" : ", ", i * 2654435761u, i);
  }
  many += "]}";
  const fs::path file = temp("many.json");
  write_file(file, many);
  // The path is JSON-escaped before it goes into the route description.
  const std::string from_file = fmt::format(R"("body_file": {})", json_string(file.string()));
  // Bodies that decode and bodies that fail in different ways: the file cut off after 2000000
  // bytes, empty, padded with whitespace, with trailing text, a bad UUID, a byte that is not
  // UTF-8, extra nested keys, a truncated array and a null listing.
  const std::vector<std::string> bodies = {
      from_file,
      from_file + R"(, "cut_after": 2000000)",
      R"("body": "")",
      R"("body": "  {\"testScriptRunsUuids\": []} \n")",
      R"("body": "{\"testScriptRunsUuids\": []} x")",
      R"("body": "{\"testScriptRunsUuids\": [\"not a uuid\"]}")",
      fmt::format(R"("body_base64": "{}")", base64("{\"testScriptRunsUuids\": [\"a\xff\"]}")),
      R"("body": "{\"testScriptRunsUuids\": [], \"extra\": {\"deep\": [1, 2.5e3, \"\\u00e9\"]}}")",
      R"("body": "{\"testScriptRunsUuids\": [")",
      R"("body": "{\"testScriptRunsUuids\": null}")",
  };
  const auto data = client_data();
  const queries::TestScriptRunsQueryParams query{velto_types::enums::MetadataLevel::NoMetadata, std::nullopt};
  using Kind = velto_client::api_responses::ApiResponse::Kind;
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 120));
    device().load(scenario({route("GET", "/v1/test-script-runs", 200, body)}));
    // The reference result: the same request decoded from the whole body by the JSON helper.
    const auto whole =
        shared::send_recv_http_request<replies::TestScriptRunsResponse, velto_types::http_requests::Empty>(
            data, http::Method::Get, "v1/test-script-runs", std::nullopt, query);
    auto [sender, receiver] = velto_client::channel::unbounded<velto_client::api_responses::ApiResponse>();
    ASSERT_TRUE(shared::get<replies::TestScriptRunsResponse>(sender, "v1/test-script-runs", data, query).has_value());
    const auto reply = receiver.try_recv();
    ASSERT_TRUE(reply.has_value());
    // Whichever way the whole-body decode goes, the streamed reply must go the same way.
    if (whole) {
      ASSERT_TRUE(whole->reply.has_value());
      ASSERT_EQ(reply->kind(), Kind::HTTPSuccessResponse);
      const auto& response = std::get<velto_client::api_responses::HTTPSuccessResponse>(reply->value).response;
      const auto& listing = std::get<replies::TestScriptRunsResponse>(response.value);
      EXPECT_TRUE(listing == *whole->reply);
      if (body == from_file) {
        // For the full file the count shows no entry was lost on the way.
        EXPECT_EQ(listing.test_script_runs_uuids.size(), 120000U);
      }
    } else {
      ASSERT_EQ(reply->kind(), Kind::ErrorResponse);
      const auto& failure = std::get<velto_client::api_responses::ErrorResponse>(reply->value).error;
      // Failures are compared by debug text, so variant, message and position must all match.
      EXPECT_EQ(velto_types::to_debug(failure), velto_types::to_debug(whole.error()));
    }
  }
}

// --- downloads -------------------------------------------------------------------

TEST_F(ClientHttp, DownloadString) {
  struct Case {
    int status;
    std::string rest;
    std::string outcome;  // "text: ...", an error record kind, or "failure: ..."
  };
  // Unlike the JSON helper, only 200 gives text and only 401 and 404 give error records; 400, 403
  // and 409 fail like any unmapped status, and so do 201 and 204.
  const std::vector<Case> cases = {
      {200, R"("body": "line one\nline two\n")", "text: line one\nline two\n"},
      {200, R"("body": "")", "text: "},
      // NUL and other control bytes are text like any other.
      {200, R"("body_base64": "YQBiAQ0KAA==")", std::string("text: a\0b\x01\r\n\0", 13)},
      // Bytes that are not UTF-8 are replaced; another charset is decoded.
      {200, R"("body_base64": "b2v/aw==", "headers": [["Content-Type", "text/plain"]])", "text: ok\xEF\xBF\xBDk"},
      {200, R"("body_base64": "Y2Fm6Q==", "headers": [["Content-Type", "text/plain; charset=ISO-8859-1"]])",
       "text: caf\xC3\xA9"},
      {401, error_body(401, "Unauthorized", "u"), "Unauthorized"},
      {404, error_body(404, "Not Found", "n"), "NotFound"},
      {400, error_body(400, "Bad Request", "b"), "failure: Other HTTP (400 Bad Request) failure"},
      {403, error_body(403, "Forbidden", "f"), "failure: Other HTTP (403 Forbidden) failure"},
      {409, error_body(409, "Conflict", "c"), "failure: Other HTTP (409 Conflict) failure"},
      {201, R"("body": "x")", "failure: Other HTTP (201 Created) failure"},
      {204, "", "failure: Other HTTP (204 No Content) failure"},
  };
  const auto data = client_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("status {} {}", c.status, c.rest));
    device().load(scenario({route("GET", "/v1/test-script-runs/r/stdout", c.status, c.rest)}));
    // download_string gives text or an error record inside a success, or a failure.
    const auto result = shared::download_string(data, "v1/test-script-runs/r/stdout");
    if (c.outcome.starts_with("failure: ")) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(message_of(result.error()), c.outcome.substr(9));
      // Every failing status here shares one sub code.
      EXPECT_EQ(std::get<velto_client::error::Client>(result.error().value).location_sub_code, 313);
    } else if (c.outcome.starts_with("text: ")) {
      ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
      // substr(6) drops "text: "; in the NUL case that leaves seven body bytes of a 13-character
      // expected string, built with an explicit length because a C string would stop at the first
      // NUL.
      EXPECT_EQ(result->reply, c.outcome.substr(6));
    } else {
      ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
      ASSERT_TRUE(result->error.has_value());
      EXPECT_EQ(error_kind(*result->error), c.outcome);
    }
    const auto record = device().record();
    ASSERT_EQ(record.size(), 1U);
    // A download sends no Content-Type, unlike the JSON helper, but still sends the bearer token.
    EXPECT_TRUE(header_values(record[0], "Content-Type").empty());
    EXPECT_EQ(header_values(record[0], "Authorization"), std::vector<std::string>{"Bearer test-token"});
  }
}

TEST_F(ClientHttp, DownloadFile) {
  // Fifteen fixed bytes, NULs, 0xFF and CR LF among them, then 700 * 1024 = 716800 random bytes,
  // so the comparison catches any byte altered.
  const std::string binary = std::string("\0\x01\xFFzero\0bytes\r\n", 15) + random_bytes(700 * 1024, 7);
  const fs::path target = temp("download.bin");
  const auto data = client_data();
  // Loads a single route, then downloads to target unless another path is given.
  const auto download = [&](const std::string& route_text, const fs::path& path = {}) {
    device().load(scenario({route_text}));
    return shared::download_file(data, "v1/dut/binary-images/i", (path.empty() ? target : path).string());
  };
  // Names of .part files in the device's directory, where temp() places the test's files.
  const auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(device().dir())) {
      if (entry.path().extension() == ".part") names.push_back(entry.path().filename().string());
    }
    return names;
  };

  // Binary bodies arrive byte for byte, chunked or not, replacing what was there.
  for (const std::string chunked : {"false", "true"}) {
    write_file(target, "old content");
    const auto result = download(route("GET", "/v1/dut/binary-images/i", 200,
                                       fmt::format(R"("body_base64": "{}", "chunked": {})", base64(binary), chunked)));
    ASSERT_TRUE(result.has_value()) << velto_types::to_debug(result.error());
    // An empty inner optional means no error record: the file was written.
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(read_file(target) == binary) << "chunked: " << chunked;
    EXPECT_TRUE(header_values(device().record().at(0), "Content-Type").empty());
  }
  // An empty body leaves an empty file.
  ASSERT_TRUE(download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "")")).has_value());
  EXPECT_EQ(fs::file_size(target), 0U);
  // A target that did not exist is created even for an empty body.
  ASSERT_TRUE(download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "")"), temp("fresh.bin")).has_value());
  EXPECT_TRUE(fs::exists(temp("fresh.bin")));

  // Failures leave the target as it was and no temporary file behind.
  write_file(target, "keep me");
  // The body breaks off after 300000 of its 716815 bytes.
  const auto cut = download(route("GET", "/v1/dut/binary-images/i", 200,
                                  fmt::format(R"("body_base64": "{}", "cut_after": 300000)", base64(binary))));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().variant_name(), "Http");
  EXPECT_TRUE(message_of(cut.error()).starts_with("error while downloading file")) << message_of(cut.error());
  // The earlier content survives the failed download.
  EXPECT_EQ(read_file(target), "keep me");

  // A 404 record comes back inside a successful result, not as a failure.
  const auto not_found = download(route("GET", "/v1/dut/binary-images/i", 404, error_body(404, "Not Found", "n")));
  ASSERT_TRUE(not_found.has_value());
  ASSERT_TRUE(not_found->has_value());
  EXPECT_EQ(error_kind(**not_found), "NotFound");
  // For file downloads 400, 401, 403 and 409 also give records, unlike download_string, where only
  // 401 and 404 do.
  for (const auto& [status, kind] : std::vector<std::pair<int, std::string>>{
           {400, "BadArgument"}, {401, "Unauthorized"}, {403, "ResourceLimit"}, {409, "Conflict"}}) {
    const auto refused = download(route("GET", "/v1/dut/binary-images/i", status, error_body(status, "r", "m")));
    ASSERT_TRUE(refused.has_value() && refused->has_value()) << status;
    EXPECT_EQ(error_kind(**refused), kind);
  }
  // Any other status fails, 2xx statuses besides 200 included, with the phrase from status_text.
  for (const int status : {201, 202, 204, 500}) {
    const auto other = download(route("GET", "/v1/dut/binary-images/i", status, R"("body": "x")"));
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(message_of(other.error()),
              fmt::format("Other HTTP ({}) failure",
                          velto_client::http_status::status_text(static_cast<std::uint16_t>(status))));
    EXPECT_EQ(std::get<velto_client::error::Client>(other.error().value).location_sub_code, 257);
  }
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_FALSE(fs::exists(temp("never.bin")));

  // A directory that does not exist: refused with the I/O error before the request.
  const auto no_dir =
      download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "data")"), temp("no/such/dir/file.bin"));
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(message_of(no_dir.error()), "I/O error: No such file or directory");
  EXPECT_EQ(device().record().size(), 0U);
  // A directory in the target's place.
  fs::create_directories(temp("a-directory"));
  // A directory as target fails with an I/O error and is left in place.
  const auto is_dir = download(route("GET", "/v1/dut/binary-images/i", 200, R"("body": "data")"), temp("a-directory"));
  ASSERT_FALSE(is_dir.has_value());
  EXPECT_TRUE(message_of(is_dir.error()).starts_with("I/O error: ")) << message_of(is_dir.error());
  EXPECT_TRUE(fs::is_directory(temp("a-directory")));

  // No temporary file may remain after any download above; any that does is named.
  EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
}

// --- uploads -----------------------------------------------------------------------

TEST_F(ClientHttp, MultipartUpload) {
  const std::string ok = fmt::format(R"("json": {{"requestUuid": "{}"}})", request_uuid);
  const auto data = client_data();
  const fs::path image = temp("image.bin");
  // Six fixed bytes with NULs, then 1 MiB plus 17 random bytes: 1048599 in all.
  const std::string bytes = std::string("\0head\0", 6) + random_bytes(1024 * 1024 + 17, 3);
  write_file(image, bytes);
  // Sends path as the file part with a fixed content type to v1/dut/binary-images, each field
  // becoming a further form part.
  const auto upload = [&](const fs::path& path, std::vector<shared::FormField> fields,
                          http::Method method = http::Method::Post) {
    return shared::send_recv_http_request_file<replies::RequestResponse>(
        data, method, "v1/dut/binary-images", path.string(), "application/octet-stream", fields);
  };

  device().load(scenario({route("POST", "/v1/dut/binary-images", 201, ok)}));
  // Three fields but only two form parts besides the file: the std::nullopt field is left out,
  // while the empty string is sent.
  const auto added = upload(image, {{"label", "nightly"}, {"version", std::nullopt}, {"notes", ""}});
  ASSERT_TRUE(added.has_value()) << velto_types::to_debug(added.error());
  ASSERT_TRUE(added->reply.has_value());
  EXPECT_EQ(added->reply->request_uuid.to_string(), request_uuid);
  auto record = device().record();
  ASSERT_EQ(record.size(), 1U);
  const Value& entry = record[0];
  const auto content_types = header_values(entry, "Content-Type");
  ASSERT_EQ(content_types.size(), 1U);
  // Exactly one Content-Type, a multipart one with a boundary.
  EXPECT_TRUE(content_types[0].starts_with("multipart/form-data; boundary=")) << content_types[0];
  // The length is known up front: announced, and not chunked.
  EXPECT_EQ(header_values(entry, "Content-Length"),
            std::vector<std::string>{std::to_string(entry.find("body_size")->as_number().u)});
  EXPECT_TRUE(header_values(entry, "Transfer-Encoding").empty());
  EXPECT_EQ(header_values(entry, "Authorization"), std::vector<std::string>{"Bearer test-token"});
  // multipart_error is absent when the device could parse the form; otherwise its text is shown.
  ASSERT_EQ(entry.find("multipart_error"), nullptr) << text(entry, "multipart_error");
  const auto& parts = entry.find("parts")->as_array();
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_EQ(text(parts[0], "name"), "file");
  // The part's filename is the path exactly as passed.
  EXPECT_EQ(text(parts[0], "filename"), image.string());
  EXPECT_EQ(text(parts[0], "content_type"), "application/octet-stream");
  EXPECT_TRUE(unbase64(text(parts[0], "data")) == bytes);
  EXPECT_EQ(text(parts[1], "name"), "label");
  EXPECT_EQ(unbase64(text(parts[1], "data")), "nightly");
  // Plain fields carry neither content type nor filename.
  EXPECT_EQ(parts[1].find("content_type")->kind(), Value::Kind::Null);
  EXPECT_EQ(parts[1].find("filename")->kind(), Value::Kind::Null);
  EXPECT_EQ(text(parts[2], "name"), "notes");
  EXPECT_EQ(unbase64(text(parts[2], "data")), "");

  // An empty file with a name that tries to break out of its header; PUT.
  // The "/" of "text/html" makes the part before it a directory.
  const fs::path sneaky = temp("a\"b\r\nContent-Type: text/html\nc.bin");
  // The name's "/" makes an intermediate directory, which must exist before the file can be
  // written.
  fs::create_directories(sneaky.parent_path());
  write_file(sneaky, "");
  ASSERT_TRUE(fs::exists(sneaky));
  device().load(scenario({route("PUT", "/v1/dut/binary-images", 200, ok)}));
  ASSERT_TRUE(upload(sneaky, {}, http::Method::Put).has_value());
  record = device().record();
  ASSERT_EQ(record.size(), 1U);
  ASSERT_EQ(record[0].find("multipart_error"), nullptr) << text(record[0], "multipart_error");
  const auto& only = record[0].find("parts")->as_array();
  ASSERT_EQ(only.size(), 1U);
  // Quote, CR and LF in the name are sent as %22, %0D and %0A, so the name cannot end its header
  // line; the rest is kept as is.
  EXPECT_EQ(text(only[0], "filename"), device().dir().string() + "/a%22b%0D%0AContent-Type: text/html%0Ac.bin");
  EXPECT_EQ(text(only[0], "content_type"), "application/octet-stream");
  // The empty file gives an empty part.
  EXPECT_EQ(only[0].find("size")->as_number().u, 0U);

  // Replies are mapped as for the JSON helper, with the upload's own lines.
  device().load(scenario({route("POST", "/v1/dut/binary-images", 400, error_body(400, "Bad Request", "no"))}));
  // 400 gives a BadArgument record, as with the JSON helper.
  const auto refused = upload(image, {});
  ASSERT_TRUE(refused.has_value() && refused->error.has_value());
  EXPECT_EQ(error_kind(*refused->error), "BadArgument");
  device().load(scenario({route("POST", "/v1/dut/binary-images", 500, R"("body": "")")}));
  const auto failed = upload(image, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message_of(failed.error()), "Other HTTP (500 Internal Server Error) failure");
  // The upload has its own sub code for an unmapped status.
  EXPECT_EQ(std::get<velto_client::error::Client>(failed.error().value).location_sub_code, 428);
  device().load(scenario({route("POST", "/v1/dut/binary-images", 204, R"("body": "x")")}));
  const auto empty = upload(image, {});
  // 204 yields neither reply nor error, even with a body.
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->reply.has_value() || empty->error.has_value());

  // Files that cannot be read fail before anything is sent.
  device().load(scenario({route("POST", "/v1/dut/binary-images", 200, ok)}));
  const auto missing = upload(temp("missing.bin"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(message_of(missing.error()), "I/O error: No such file or directory");
  // A directory as the file fails with Is a directory.
  const auto directory = upload(device().dir(), {});
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(message_of(directory.error()), "I/O error: Is a directory");
  // A content type that does not parse fails as an Http error, also before sending.
  const auto bad_type = shared::send_recv_http_request_file<replies::RequestResponse>(
      data, http::Method::Post, "v1/dut/binary-images", image.string(), "not a type", {});
  ASSERT_FALSE(bad_type.has_value());
  EXPECT_EQ(bad_type.error().variant_name(), "Http");
  // None of the three failing uploads reached the device.
  EXPECT_TRUE(device().record().empty());
}

// --- the configuration record ----------------------------------------------------

using velto_client::shared::Config;
using velto_types::to_debug;
using velto_types::to_debug_alt;

// Config's debug text shows a present access token only as asterisks, in both the plain and the
// alternate form.
TEST(ClientConfig, DebugTextMasksTheToken) {
  // The token contains "secret", so searching the debug text for that word detects a leak.
  const std::string token = "tok-\"secret\"-123";
  struct Case {
    Config config;
    const char* debug;
  };
  const Case cases[] = {
      {{"velto.local", token, "/etc/velto/ca.pem"},
       R"(Config { hostname: "velto.local", access_token: Some("********"), root_ca_path: Some("/etc/velto/ca.pem") })"},
      {{"10.0.0.2:8443", std::nullopt, std::nullopt},
       R"(Config { hostname: "10.0.0.2:8443", access_token: None, root_ca_path: None })"},
      // An empty token is still a token: masked, not shown as empty.
      {{"h", std::string(), std::nullopt},
       R"(Config { hostname: "h", access_token: Some("********"), root_ca_path: None })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(to_debug(c.config), c.debug);
    // Neither the plain nor the alternate form may contain the token's text.
    EXPECT_EQ(to_debug(c.config).find("secret"), std::string::npos);
    EXPECT_EQ(to_debug_alt(c.config).find("secret"), std::string::npos);
  }
}

// Config holds its strings by value: changing a copy's token and CA path leaves the original as it
// was.
TEST(ClientConfig, CopiesAreIndependent) {
  const Config original{"host", "token", std::nullopt};
  Config copy = original;
  copy.access_token->append("-changed");
  copy.root_ca_path = "/ca.pem";
  EXPECT_EQ(*original.access_token, "token");
  EXPECT_FALSE(original.root_ca_path);
}

}  // namespace

}  // namespace shared_test
