/*
 * Checks that escaping a form file name percent-encodes only the double quote, CR and LF, leaving
 * slashes and backslashes as they are.
 */
#include "form_filename.hpp"

#include <gtest/gtest.h>

namespace form_filename_test {

namespace {

TEST(FormFileName, QuoteAndLineBreaksArePercentEncodedAndNothingElse) {
  EXPECT_EQ(velto_client::form_filename::escape_form_filename("dir/a\"b\r\nc\\d"), "dir/a%22b%0D%0Ac\\d");
}

}  // namespace

}  // namespace form_filename_test
