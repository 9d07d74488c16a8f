#pragma once
// A JSON number as the reader classifies it: unsigned when it is a non-negative
// integer that fits 64 bits, signed when a negative one fits, else floating point.

#include <cstdint>
#include <string>

namespace velto_types::json {

struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  static Number from_u64(std::uint64_t v) { return {Kind::U64, v, 0, 0.0}; }
  static Number from_i64(std::int64_t v) { return {Kind::I64, 0, v, 0.0}; }
  static Number from_f64(double v) { return {Kind::F64, 0, 0, v}; }

  // How a failed read names this value: "integer `5`", "floating point `1.5`".
  std::string unexpected() const;
};

// Shortest text that reads back as `value`, always with a decimal point or an
// exponent ("1.0", "-0.0", "1e21").
std::string format_float(double value);

}  // namespace velto_types::json
