/*
 * Checks the status texts built from a numeric code: known codes get their usual reason phrase,
 * and codes with none, such as 299 and 599, get a fixed placeholder.
 */
#include "http_status.hpp"

#include <gtest/gtest.h>

namespace http_status_test {

namespace {

namespace shared = velto_client::shared;

TEST(ClientHttpUnits, StatusTexts) {
  EXPECT_EQ(velto_client::http_status::status_text(404), "404 Not Found");
  EXPECT_EQ(velto_client::http_status::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(velto_client::http_status::status_text(299), "299 <unknown status code>");
  EXPECT_EQ(velto_client::http_status::status_text(599), "599 <unknown status code>");
}

}  // namespace

}  // namespace http_status_test
