// The exit codes chosen for device errors and client errors, and the device
// error's report.

#include "shared/return_code.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <velto_client/error.hpp>
#include <velto_types/error.hpp>
#include <velto_types/json/codec.hpp>

namespace return_code_test {

namespace {

using velto_client::error::VeltoClientError;

// An error record as a completion event carries it (read without a tag) to
// its report on standard error and its exit code.
TEST(ReturnCode, DeviceErrorReportAndCodeByKind) {
  // The advice appended after the error line only for the 401 Unauthorized record.
  const std::string unauthorized =
      "\n   Renew token and/or verify login information\n"
      "   Use 'velto config --login' or generate using the web interface\n\n";
  // record is JSON text, kind the variant_name the reading must pick, report the exact standard
  // error text, and code the exit code.
  struct Case {
    std::string record;
    std::string kind;
    std::string report;
    std::uint32_t code;
  };
  // The status code picks the kind: 400 BadArgument, 401 Unauthorized, 403 ResourceLimit, 404
  // NotFound, 409 Conflict, 413 PayloadTooLarge, 424 FailedDependency, 501 NotImplemented and 503
  // ServiceUnavailable. Field order does not matter (the 413 case), and an extra field is ignored
  // (the first 503 case). The positional array form reads too. The last record, with errorId and
  // the other fields, reads as General, and its message is quoted and escaped in the report.
  const Case cases[] = {
      {R"({"statusCode":400,"reason":"Bad Request","message":"m"})", "BadArgument",
       "Error: 400 Bad Request: m\nInvalid argument or parameter provided\n", 4},
      {R"({"statusCode":401,"reason":"Unauthorized","message":"m"})", "Unauthorized",
       "Error: 401 Unauthorized: m\n" + unauthorized, 4},
      {R"({"statusCode":403,"reason":"Forbidden","message":"m"})", "ResourceLimit", "Error: 403 Forbidden: m\n", 4},
      {R"({"statusCode":404,"reason":"Not Found","message":"m"})", "NotFound", "Error: 404 Not Found: m\n", 4},
      {R"({"statusCode":409,"reason":"Conflict","message":"m"})", "Conflict", "Error: 409 Conflict: m\n", 4},
      {R"({"message":"big","reason":"Content Too Large","statusCode":413})", "PayloadTooLarge",
       "Error: 413 Content Too Large: big\n", 4},
      {R"({"statusCode":424,"reason":"Failed Dependency","message":"m"})", "FailedDependency",
       "Error: 424 Failed Dependency: m\n", 4},
      {R"({"statusCode":501,"reason":"Not Implemented","message":"m"})", "NotImplemented",
       "Error: 501 Not Implemented: m\n", 5},
      {R"({"statusCode":503,"reason":"Service Unavailable","message":"busy","extra":[1]})", "ServiceUnavailable",
       "Error: 503 Service Unavailable: busy\n", 5},
      // A status the HTTP standard gives no kind of here stays a bad argument,
      // server-side or not.
      {R"({"statusCode":500,"reason":"Internal Server Error","message":"m"})", "BadArgument",
       "Error: 500 Internal Server Error: m\nInvalid argument or parameter provided\n", 4},
      {R"({"statusCode":418,"reason":"I'm a teapot","message":"m"})", "BadArgument",
       "Error: 418 I'm a teapot: m\nInvalid argument or parameter provided\n", 4},
      {R"([502,"Bad Gateway","m"])", "BadArgument",
       "Error: 502 Bad Gateway: m\nInvalid argument or parameter provided\n", 4},
      {R"({"statusCode":503,"reason":"Service Unavailable","errorId":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
       R"("moduleCode":1,"locationCode":2,"locationSubCode":3,"version":"1.0","versionSha":"abc",)"
       R"("composite":"c","reportToUrl":"https://r/b","message":"say \"hi\""})",
       "General",
       "Error: 503 Service Unavailable: say \"hi\"\n"
       "\nAn error internal to the Velto itself occurred:\n"
       "   message: \"say \\\"hi\\\"\"\n"
       "   id:      67e55044-10b1-426f-9247-bb680e5fe0c8\n"
       "Visit here in order to report this failure or to find out more about it:\n"
       "   https://r/b\n\n",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // The reading's own error text is shown if a record fails to parse, before any later check
    // runs.
    auto error = velto_types::json::from_str<velto_types::error::VeltoError>(c.record);
    ASSERT_TRUE(error) << error.error().to_string();
    EXPECT_EQ(error->variant_name(), c.kind);
    testing::internal::CaptureStderr();
    // determine_return_code both writes the report and returns the code, which is why the capture
    // wraps this single call.
    const std::uint32_t code = velto::shared::determine_return_code(*error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    EXPECT_EQ(code, c.code);
  }
}

// exit_code maps each kind to a code, and exit_status turns that into the int compared here.
TEST(ReturnCode, ClientErrorKindsChooseTheirExitCode) {
  // Usage, transport and authorization errors exit 2, the server's own 5,
  // every other kind (device-shaped ones included) 1.
  using Kind = VeltoClientError::Kind;
  struct Case {
    Kind kind;
    int code;
  };
  const Case cases[] = {
      {Kind::Client, 1},
      {Kind::Server, 5},
      {Kind::Http, 2},
      {Kind::BadArgument, 2},
      {Kind::Unauthorized, 2},
      {Kind::ResourceLimit, 1},
      {Kind::NotFound, 1},
      {Kind::Conflict, 1},
      {Kind::General, 1},
      {Kind::NotImplemented, 1},
      {Kind::ServiceUnavailable, 1},
  };
  // Ties the table to the variant: adding a kind fails this check until it gets a case.
  ASSERT_EQ(std::size(cases), std::variant_size_v<VeltoClientError::Variant>) << "one case per kind";
  for (const Case& c : cases) {
    // The kind is traced by its numeric value.
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(velto::shared::exit_status(velto::shared::exit_code(c.kind)), c.code);
  }
}

TEST(ReturnCode, DeviceErrorKindsChooseTheirExitCode) {
  // A device error of a server-side kind exits 5, every other kind 4.
  namespace e = velto_types::error;
  struct Case {
    e::VeltoError error;
    std::uint32_t code;
  };
  // General is filled field by field, setting only status and reason; its code is 5 from its kind
  // alone.
  e::General general;
  general.status_code = 500;
  general.reason = "Internal Server Error";
  const Case cases[] = {
      {e::BadArgument{400, "Bad Request", "m"}, 4},
      {e::Unauthorized{401, "Unauthorized", "m"}, 4},
      {e::ResourceLimit{403, "Forbidden", "m"}, 4},
      {e::NotFound{404, "Not Found", "m"}, 4},
      {e::Conflict{409, "Conflict", "m"}, 4},
      {e::PayloadTooLarge{413, "Payload Too Large", "m"}, 4},
      {e::AmbiguousReference{300, "Multiple Choices", "m"}, 4},
      {e::FailedDependency{424, "Failed Dependency", "m"}, 4},
      {general, 5},
      {e::NotImplemented{501, "Not Implemented", "m"}, 5},
      {e::ServiceUnavailable{503, "Service Unavailable", "m"}, 5},
  };
  // The same completeness check over the device error variant.
  ASSERT_EQ(std::size(cases), std::variant_size_v<e::VeltoError::Variant>) << "one case per kind";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.variant_name());
    // Only the code is compared here; the report this call writes to standard error is left
    // uncaptured.
    EXPECT_EQ(velto::shared::determine_return_code(c.error), c.code);
  }
}

}  // namespace

}  // namespace return_code_test
