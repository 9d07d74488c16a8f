/*
 * Checks how the client's error type is built, shown and converted. It covers the hashed module
 * and location codes and the layout of the composite code with its report link. It also checks the
 * debug text of each variant, in declared order, and conversions from I/O, parse, header, channel
 * and HTTP failures into records, together with the log lines those conversions write. The
 * ClientErrorLog fixture replaces the global log sink to capture lines and restores it afterwards,
 * so its tests depend on that setup and teardown order.
 */
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/events.hpp>
#include <velto_client/log.hpp>

namespace error_test {

namespace {

namespace err = velto_client::error;
namespace lg = velto_client::log;
using err::VeltoClientError;
using velto_types::to_debug;
using velto_types::Uuid;

// Every text passed in is a valid UUID, so value() succeeds.
Uuid uuid(std::string_view text) { return Uuid::parse(text).value(); }

// Logging is global: each test that looks at log lines captures them at the
// most detailed level and puts everything back afterwards.
class ClientErrorLog : public ::testing::Test {
 protected:
  // The sink captures this, so it must be removed in TearDown before the fixture and its lines_
  // vector are destroyed.
  void SetUp() override {
    lg::set_level_from_verbosity(3);
    lg::set_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  void TearDown() override {
    // Level 0 and an empty sink put the global logging state back for tests that follow.
    lg::set_level_from_verbosity(0);
    lg::set_sink({});
  }

  // The captured lines without their time stamps: "ERROR target] message".
  std::vector<std::string> take_lines() {
    std::vector<std::string> out;
    for (const std::string& line : lines_) {
      // The time stamp ends at the first space; if there is none, npos + 1 wraps to 0 and the
      // whole line is kept.
      const std::size_t space = line.find(' ');
      std::string rest = line.substr(space + 1);
      // A trailing newline is stripped so captured lines compare equal to plain strings.
      if (!rest.empty() && rest.back() == '\n') rest.pop_back();
      out.push_back(rest);
    }
    lines_.clear();
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

// These fixed hash results are the codes that the records below are checked against.
TEST(ClientError, CodesOfKnownNames) {
  EXPECT_EQ(velto_types::error::hash_string("velto_client"), 0x2863b449u);
  EXPECT_EQ(velto_types::error::hash_string("src/error"), 0x97a7f654u);
  EXPECT_EQ(velto_types::error::hash_string("src/shared"), 0xd1933657u);
  EXPECT_EQ(velto_types::error::hash_string("src/lib"), 0x571d68b1u);
  EXPECT_EQ(velto_types::error::hash_string("app/app"), 0xafd93648u);
}

// The composite is the version sha, then the first four hex digits of the id, then the module code
// in hex padded to at least four digits, then the location code in hex padded to eight, then the
// sub code in decimal padded to five. In the last case that gives 2de7857 + 1234 + 12345 +
// 00000000 + 65535, 29 characters. The length bounds follow: 7+4+4+8+5 = 28 up to 7+4+8+8+5 = 32.
TEST(ClientError, CompositeCodes) {
  struct Case {
    const char* id;
    std::uint32_t module_code;
    std::uint32_t location_code;
    std::uint16_t line;
    const char* composite;
  };
  const Case cases[] = {
      // velto_client, src/shared, the first "HTTP client is not set".
      {"0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d", 0x2863b449, 0xd1933657, 179, "2de78570b3e2863b449d193365700179"},
      // Line 7 takes four leading zeros.
      {"ffffffff-ffff-4fff-bfff-ffffffffffff", 0x2863b449, 0x97a7f654, 7, "2de7857ffff2863b44997a7f65400007"},
      // A small module code keeps four digits, a small location code eight.
      {"00000000-0000-4000-8000-000000000000", 0x1f, 0xab, 0, "2de78570000001f000000ab00000"},
      {"12345678-0000-4000-8000-000000000000", 0x12345, 0, 65535, "2de78571234123450000000065535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composite);
    const std::string composite = err::composite_code(uuid(c.id), c.module_code, c.location_code, c.line);
    EXPECT_EQ(composite, c.composite);
    EXPECT_GE(composite.size(), 28u);
    EXPECT_LE(composite.size(), 32u);
  }
}

// The link is the base followed by /b/d0?c= and the composite; the base has no trailing slash, so
// no double slash appears.
TEST(ClientError, ReportLinkEmbedsTheComposite) {
  const std::string link = err::report_link("2de78570b3e2863b449d193365700179");
  EXPECT_EQ(link, std::string(VELTO_REPORT_BASE) + "/b/d0?c=2de78570b3e2863b449d193365700179");
  EXPECT_EQ(std::string_view(VELTO_REPORT_BASE).substr(0, 8), "https://");
  EXPECT_NE(std::string_view(VELTO_REPORT_BASE).back(), '/');
}

// create hashes the module and location names into codes, draws a fresh id and fills in version,
// sha, composite and link.
TEST(ClientError, NewRecordFromKnownInputs) {
  const err::Client record = err::Client::create("HTTP client is not set", "velto_client", "src/shared", 179);
  const std::string id = record.error_id.to_string();

  // A random version-4 UUID.
  EXPECT_EQ(id[14], '4');
  // In version-4 UUID text, the character at index 14 is the version digit 4, and the character at
  // index 19 is one of 8, 9, a or b.
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);

  EXPECT_EQ(record.module_code, 0x2863b449u);
  EXPECT_EQ(record.location_code, 0xd1933657u);
  EXPECT_EQ(record.location_sub_code, 179);
  EXPECT_EQ(record.version, "0.9.0");
  EXPECT_EQ(record.version_sha, "2de7857");
  // Only the first four characters of the id enter the composite.
  EXPECT_EQ(record.composite, "2de7857" + id.substr(0, 4) + "2863b449d193365700179");
  EXPECT_EQ(record.report_to_url, std::string(VELTO_REPORT_BASE) + "/b/d0?c=" + record.composite);
  EXPECT_EQ(record.message, "HTTP client is not set");
  EXPECT_EQ(record.to_string(), record.composite + ": HTTP client is not set");

  // A second record of the same call site differs in the id alone.
  err::Client again = err::Client::create("HTTP client is not set", "velto_client", "src/shared", 179);
  EXPECT_NE(again.error_id, record.error_id);
  // The id and the two fields derived from it are copied over, so the equality compares everything
  // else.
  again.error_id = record.error_id;
  again.composite = record.composite;
  again.report_to_url = record.report_to_url;
  EXPECT_EQ(again, record);
}

TEST(ClientError, EmptyMessageDisplaysTheCompositeAlone) {
  const err::Client record = err::Client::create("", "velto_client", "app/app", 250);
  EXPECT_EQ(record.to_string(), record.composite + ": ");
  // substr(11) skips the seven-character sha and the four id digits, leaving the module code, the
  // app/app location code and the sub code 00250.
  EXPECT_EQ(record.composite.substr(11), "2863b449afd9364800250");
}

// Codes appear in decimal in the debug text: 0x2863b449 is shown as 677622857. String fields are
// quoted and escaped.
TEST(ClientError, DebugTextOfEveryVariant) {
  err::Client client;
  client.error_id = uuid("0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d");
  client.module_code = 0x2863b449;
  client.location_code = 0xd1933657;
  client.location_sub_code = 179;
  client.version = "0.9.0";
  client.version_sha = "2de7857";
  client.composite = "2de78570b3e2863b449d193365700179";
  client.report_to_url = "https://r.example/b/d0?c=2de78570b3e2863b449d193365700179";
  client.message = "HTTP client is not set";

  velto_types::error::General general;
  general.status_code = 500;
  general.reason = "Internal Server Error";
  general.error_id = uuid("11111111-2222-4333-8444-555555555555");
  general.module_code = 1;
  general.location_code = 2;
  general.location_sub_code = 3;
  general.version = "1.2.3";
  general.version_sha = "abcdef0";
  general.composite = "c";
  general.report_to_url = "u";
  general.message = "m";

  struct Case {
    VeltoClientError error;
    const char* debug;
  };
  const Case cases[] = {
      {client,
       "Client(Client { error_id: 0b3e7a1c-2d4f-4a6b-8c9d-0e1f2a3b4c5d, module_code: 677622857, "
       "location_code: 3516085847, location_sub_code: 179, version: \"0.9.0\", version_sha: \"2de7857\", "
       "composite: \"2de78570b3e2863b449d193365700179\", "
       "report_to_url: \"https://r.example/b/d0?c=2de78570b3e2863b449d193365700179\", "
       "message: \"HTTP client is not set\" })"},
      {err::Server{"Session cookie expired"}, R"(Server(Server { message: "Session cookie expired" }))"},
      {err::Http{"say \"hi\"\n"}, R"(Http(Http { message: "say \"hi\"\n" }))"},
      {velto_types::error::BadArgument::with_message("Root CA file was not found"),
       R"(BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "Root CA file was not found" }))"},
      {velto_types::error::Unauthorized{401, "Unauthorized", "m"},
       R"(Unauthorized(Unauthorized { status_code: 401, reason: "Unauthorized", message: "m" }))"},
      {velto_types::error::ResourceLimit{403, "Forbidden", "m"},
       R"(ResourceLimit(ResourceLimit { status_code: 403, reason: "Forbidden", message: "m" }))"},
      {velto_types::error::NotFound{404, "Not Found", "m"},
       R"(NotFound(NotFound { status_code: 404, reason: "Not Found", message: "m" }))"},
      {velto_types::error::Conflict{409, "Conflict", "m"},
       R"(Conflict(Conflict { status_code: 409, reason: "Conflict", message: "m" }))"},
      {general,
       "General(General { status_code: 500, reason: \"Internal Server Error\", "
       "error_id: 11111111-2222-4333-8444-555555555555, module_code: 1, location_code: 2, location_sub_code: 3, "
       "version: \"1.2.3\", version_sha: \"abcdef0\", composite: \"c\", report_to_url: \"u\", message: \"m\" })"},
      {velto_types::error::NotImplemented{501, "Not Implemented", "m"},
       R"(NotImplemented(NotImplemented { status_code: 501, reason: "Not Implemented", message: "m" }))"},
      {velto_types::error::ServiceUnavailable{503, "Service Unavailable", "m"},
       R"(ServiceUnavailable(ServiceUnavailable { status_code: 503, reason: "Service Unavailable", message: "m" }))"},
  };
  // The index check pins the order in which the eleven alternatives are declared in the variant.
  ASSERT_EQ(std::size(cases), 11u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].debug);
    // Declared in the order the command line relies on.
    EXPECT_EQ(cases[i].error.value.index(), i);
    EXPECT_EQ(to_debug(cases[i].error), cases[i].debug);
  }
}

// Each conversion yields a Client record at the src/error location, with a sub code chosen by the
// source type. Each one writes exactly one ERROR line holding the record's message.
TEST_F(ClientErrorLog, ConversionsIntoClientRecords) {
  struct Case {
    std::function<VeltoClientError()> convert;
    std::string message;
    std::uint16_t line;
  };
  const Case cases[] = {
      {[] { return VeltoClientError::from(err::IoError(std::make_error_code(std::errc::no_such_file_or_directory))); },
       "I/O error: No such file or directory", 200},
      {[] {
         return VeltoClientError::from(err::IoError(std::make_error_code(std::errc::no_such_file_or_directory),
                                                    "when getting metadata for a.bin"));
       },
       "I/O error: No such file or directory when getting metadata for a.bin", 200},
      {[] {
         // last_os_error reads errno, so it is set just before the call; EACCES gives the text
         // Permission denied.
         errno = EACCES;
         return VeltoClientError::from(err::IoError::last_os_error());
       },
       "I/O error: Permission denied", 200},
      {[] { return VeltoClientError::from(err::TomlError{"missing field `hostname`"}); },
       "Error: missing field `hostname`", 297},
      {[] {
         // Parsing an empty object as BadArgument fails on the missing statusCode field, and that
         // parse error is what gets converted.
         return VeltoClientError::from(velto_types::json::from_str<velto_types::error::BadArgument>("{}").error());
       },
       "Error: missing field `statusCode` at line 1 column 1", 298},
      {[] { return VeltoClientError::from(err::YamlError{"invalid key"}); }, "Error: invalid key", 299},
      {[] { return VeltoClientError::from(err::InvalidHeaderValue{}); }, "Error: failed to parse header value", 303},
      {[] { return VeltoClientError::from(err::HeaderToStrError{}); }, "Error: failed to convert header to a str", 304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const VeltoClientError e = c.convert();
    ASSERT_EQ(e.kind(), VeltoClientError::Kind::Client);
    const err::Client& record = std::get<err::Client>(e.value);
    EXPECT_EQ(record.message, c.message);
    EXPECT_EQ(record.module_code, 0x2863b449u);
    EXPECT_EQ(record.location_code, 0x97a7f654u);  // src/error
    EXPECT_EQ(record.location_sub_code, c.line);
    // The composite ends in the sub code as five zero-padded decimal digits, for example 200
    // becomes 00200.
    EXPECT_EQ(record.composite.substr(record.composite.size() - 5), fmt::format("{:05}", c.line));
    // take_lines also clears the buffer, so each case sees only the lines its own conversion
    // logged.
    EXPECT_EQ(take_lines(), std::vector<std::string>{"ERROR velto_client::error] " + c.message});
  }
}

// A send on a channel with no receiver fails, and the SendError becomes a Client record. Its
// message prefix and sub code depend on the channel's payload type: 268 for API requests and 250
// for events.
TEST_F(ClientErrorLog, FailedSendsOnEachChannel) {
  using velto_client::api_requests::ApiRequest;
  using velto_client::events::Event;
  {
    auto [tx, rx] = velto_client::channel::unbounded<ApiRequest>();
    { auto gone = std::move(rx); }
    auto sent = tx.send(ApiRequest::make<ApiRequest::Kind::SystemPause>());
    ASSERT_FALSE(sent);
    const VeltoClientError e = VeltoClientError::from(std::move(sent).error());
    const auto& record = std::get<err::Client>(e.value);
    EXPECT_EQ(record.message, "Send API request error: sending on a disconnected channel");
    EXPECT_EQ(record.location_sub_code, 268);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"ERROR velto_client::error] " + record.message});
  }
  {
    auto [tx, rx] = velto_client::channel::unbounded<Event>();
    { auto gone = std::move(rx); }
    auto sent = tx.send(Event::make<Event::Kind::Startup>());
    ASSERT_FALSE(sent);
    const VeltoClientError e = VeltoClientError::from(std::move(sent).error());
    const auto& record = std::get<err::Client>(e.value);
    EXPECT_EQ(record.message, "Send event error: sending on a disconnected channel");
    EXPECT_EQ(record.location_sub_code, 250);
    EXPECT_EQ(take_lines(), std::vector<std::string>{"ERROR velto_client::error] " + record.message});
  }
}

// HTTP failures become the Http variant, whose message is the last entry in causes. With no
// causes, the failure's debug text is used instead. A DEBUG line with the full failure comes
// before the ERROR line.
TEST_F(ClientErrorLog, HttpFailuresTakeTheInnermostCause) {
  namespace http = velto_client::http_client;
  struct Case {
    velto_client::http_error::HttpError failure;
    std::string message;
  };
  const Case cases[] = {
      {{velto_client::http_error::ErrorKind::Request,
        "https://dev/v1/system/info",
        {"error sending request", "connection refused"}},
       "connection refused"},
      {velto_client::http_error::HttpError::decode("missing field `requestUuid` at line 1 column 1"),
       "missing field `requestUuid` at line 1 column 1"},
      {{velto_client::http_error::ErrorKind::Builder, std::nullopt, {}},
       "HttpError { kind: Builder, url: None, causes: [] }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const VeltoClientError e = VeltoClientError::from(c.failure);
    ASSERT_EQ(e.kind(), VeltoClientError::Kind::Http);
    EXPECT_EQ(std::get<err::Http>(e.value).message, c.message);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"DEBUG velto_client::error] " + to_debug(c.failure),
                                                      "ERROR velto_client::error] HTTP Error: " + c.message}));
  }
}

// With verbosity 0, conversions still happen but no line reaches the sink.
TEST_F(ClientErrorLog, ConversionsLogNothingWhenLoggingIsOff) {
  lg::set_level_from_verbosity(0);
  (void)VeltoClientError::from(err::YamlError{"x"});
  (void)VeltoClientError::from(velto_client::http_error::HttpError::decode("x"));
  EXPECT_TRUE(take_lines().empty());
}

// Tab and the empty string are valid header values, while CR, LF, NUL and DEL are not. A byte of
// 0x80 or above may be sent but cannot be read back as plain text.
TEST(ClientError, HeaderValues) {
  struct Case {
    std::string value;
    bool valid;   // may be sent as a header value
    bool is_str;  // reads back as plain text
  };
  const Case cases[] = {
      {"Bearer abc.DEF-123_~", true, true},
      {"tab\there", true, true},
      {"", true, true},
      {"line\nfeed", false, false},
      {"carriage\rreturn", false, false},
      {std::string("nul\0byte", 8), false, false},
      {"del\x7f", false, false},
      {"caf\xc3\xa9", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(err::check_header_value(c.value).has_value(), c.valid);
    EXPECT_EQ(err::header_value_to_str(c.value).has_value(), c.is_str);
  }
}

}  // namespace

}  // namespace error_test
