#pragma once
// Table tests of records read from JSON and written again.

#include <string>
#include <string_view>

#include <velto_types/json/codec.hpp>

namespace velto_test {

// The compact text written back, or the full error text.
template <class T>
std::string round_trip(std::string_view input) {
  auto read = velto_types::json::from_slice<T>(input);
  if (!read) return "error: " + read.error().to_string();
  return velto_types::json::to_string(*read);
}

struct RoundTripCase {
  std::string_view input;
  std::string_view expected;
};

}  // namespace velto_test
