#pragma once
// The neutral in-memory form of a JSON value, and a reader over it that offers
// the pull reader's operations, so the same record readers run on it. Failures
// read from a tree carry no position.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velto_types/json/error.hpp"
#include "velto_types/json/number.hpp"
#include "velto_types/json/reader.hpp"
#include "velto_types/result.hpp"

namespace velto_types::json {

class Value {
 public:
  using Array = std::vector<Value>;
  // Members in input order; the parser decides whether repeated keys stay.
  using Object = std::vector<std::pair<std::string, Value>>;
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  explicit Value(bool b) : data_(b) {}
  explicit Value(Number n) : data_(n) {}
  explicit Value(std::string s) : data_(std::move(s)) {}
  explicit Value(Array a) : data_(std::move(a)) {}
  explicit Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  // The member `key` of an object (the last one when repeated), or null.
  const Value* find(std::string_view key) const;

  // How a failed read names this value ("map", "integer `5`", ...).
  std::string unexpected() const;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

// Parses a whole document into a tree; repeated keys keep the later value.
Result<Value, Error> parse_value(std::string_view document);

class ValueReader {
 public:
  static constexpr bool positioned = false;

  explicit ValueReader(const Value& root) : next_(&root) {}

  std::string_view read_string(const Expected& expected);
  // A tree holds every string whole already: the bound changes nothing.
  std::string_view read_string(const Expected& expected, std::size_t, LongString) { return read_string(expected); }
  bool read_bool(const Expected& expected);
  std::uint64_t read_unsigned(std::uint64_t max, const Expected& expected);
  Number read_number(const Expected& expected);
  bool take_null();
  void read_unit();

  Form begin_record(const Expected& expected);
  void begin_array(const Expected& expected);
  void begin_object(const Expected& expected);
  bool next_key(bool& first, std::string_view& key);
  bool next_key(bool& first, std::string_view& key, std::size_t, LongString) { return next_key(first, key); }
  void colon() {}
  void end_object() { frames_.pop_back(); }
  bool next_element(bool& first);
  void end_array();
  void skip_value() {}

  EnumForm begin_enum(std::string_view& variant);
  void end_enum_object() { frames_.pop_back(); }

  Value read_tree(bool) { return *take(); }
  void end_document() {}

  [[noreturn]] void fail_missing_field(std::string_view key);
  [[noreturn]] void fail_duplicate_field(std::string_view key);
  [[noreturn]] void fail_short_array(std::uint64_t count, std::string expected);
  [[noreturn]] void fail(std::string message);

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
  };
  const Value* take() {
    const Value* v = next_;
    next_ = nullptr;
    return v;
  }
  [[noreturn]] void fail_invalid_type(const Value& v, const Expected& expected);

  const Value* next_;
  std::vector<Frame> frames_;
};

}  // namespace velto_types::json
