#pragma once
// The file name of a multipart upload's file part, escaped.

#include <string>
#include <string_view>

namespace velto_client::form_filename {

// A multipart file name with `"`, CR and LF written as %22, %0D and %0A, so a
// path cannot end the part's header or start new ones.
std::string escape_form_filename(std::string_view name);

}  // namespace velto_client::form_filename
