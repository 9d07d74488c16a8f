#pragma once
// Standard output and standard error of the program: every result, prompt,
// report and error line goes out through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <velto_types/events.hpp>
#include <velto_types/http_responses.hpp>

namespace velto::shared {

enum class TextStyle : std::uint8_t { Bold };

// Writes `text` unchanged to standard error, at once (a non-blocking one that
// is full is waited on).
void write_stderr(std::string_view text);

// Writes `text` unchanged to standard output (styled only when it is a
// terminal), at once, after whatever stdio held.
void velto_print(std::string text, std::optional<TextStyle> style = std::nullopt);

// Prints a value as pretty JSON followed by a line end, as velto_print would
// print that text, but written out piece by piece as it is produced.
void print_json(const velto_types::http_responses::HTTPResponse& response,
                std::optional<TextStyle> style = std::nullopt);
void print_json(const velto_types::events::Event& event, std::optional<TextStyle> style = std::nullopt);

// The error number of the first write or flush of standard output that
// failed, if one did; what was to be printed after it was dropped.
std::optional<int> stdout_failure();

}  // namespace velto::shared
