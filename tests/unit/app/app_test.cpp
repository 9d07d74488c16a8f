// The report forms of the client errors that reach the program entry.

#include "app.hpp"

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <velto_client/error.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_types/error.hpp>

namespace app_test {

namespace {

using velto_client::error::VeltoClientError;

// Each case pairs an error with its whole report text and exit code: a server error exits 5 with
// its message quoted, HTTP, usage and unauthorized errors exit 2 on one line, and another kind
// exits 1 with its debug text under "Other".
TEST(AppReport, FormsAndCodes) {
  struct Case {
    VeltoClientError error;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {VeltoClientError(velto_client::error::Server{"no \"cookie\""}),
       "Server Error:\n   message: \"no \\\"cookie\\\"\"\n", 5},
      {VeltoClientError(velto_client::error::Http{"connect failed"}), "Error: HTTP: connect failed\n", 2},
      {VeltoClientError(velto_types::error::BadArgument::with_message("Root CA file was not found")),
       "Error: Usage: \"Root CA file was not found\"\n", 2},
      {VeltoClientError(velto_types::error::Unauthorized{401, "Unauthorized", "bad login"}),
       "Error: Unauthorized: bad login\n", 2},
      {VeltoClientError(velto_types::error::NotFound{404, "Not Found", "gone"}),
       "Error: Other: NotFound(NotFound { status_code: 404, reason: \"Not Found\", message: \"gone\" })\n", 1},
  };
  // Both text and code are checked per case, so one mismatch does not hide the rest.
  for (const Case& c : cases) {
    const velto::ErrorReport report = velto::error_report(c.error);
    EXPECT_EQ(report.text, c.text);
    EXPECT_EQ(report.code, c.code);
  }
}

TEST(AppReport, ClientErrorShowsMessageIdAndLink) {
  const VeltoClientError error =
      velto_client::error::client_error("went \"wrong\"", velto_client::error::sites::app_executor_fault);
  // The id and report link are taken from the error's own record rather than written out, since
  // they are made with the error.
  const auto& record = std::get<velto_client::error::Client>(error.value);
  const velto::ErrorReport report = velto::error_report(error);
  EXPECT_EQ(report.code, 1);
  // Quotes inside the message come out escaped, and the id and link each sit on their own indented
  // line.
  EXPECT_EQ(report.text,
            "Error:\nAn unexpected error occurred:\n\n   message: \"went \\\"wrong\\\"\"\n   id:      " +
                record.error_id.to_string() +
                "\n\nReport this failure or find out more about it here, or try verbose mode (`-vvv`):\n\n   " +
                record.report_to_url + "\n\n");
}

}  // namespace

}  // namespace app_test
