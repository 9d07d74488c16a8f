#pragma once
// Reply bodies as text, by the charset their Content-Type names.

#include <string>
#include <string_view>

namespace velto_client::text_decoding {

// A reply body as text, decoded by the charset that `content_type` names
// (UTF-8 when it names none or one we do not know); bytes that do not decode
// become U+FFFD instead of failing.
std::string decode_text(std::string_view body, const std::string* content_type);

}  // namespace velto_client::text_decoding
