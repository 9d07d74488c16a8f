/*
 * Reads, inspects and writes trees of JSON values. parse_value runs a TextReader over a document
 * and turns a thrown ReadFailure into an error result, while write_tree walks a Value into a
 * Writer with object members in key order. ValueReader walks a tree that is already built. A stack
 * of frames holds each open array or object with the index of its next child; next_key and
 * next_element point next_ at that child, and the read_ and begin_ methods take it and check its
 * kind. Every ValueReader failure goes through fail, which throws ReadFailure.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velto_types/debug.hpp"
#include "velto_types/json/value.hpp"
#include "velto_types/json/writer.hpp"

namespace velto_types::json {

// Scans every member, so when a hand-built object repeats a name the last match wins:
// {"a":1,"a":2} gives 2. Returns null for a value that is not an object, or when no name matches.
const Value* Value::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  const Value* found = nullptr;
  for (const auto& [name, value] : as_object()) {
    if (name == key) found = &value;
  }
  return found;
}

// Names the value as it appears in type errors, for example "boolean `false`" or a string quoted
// through debug::append_str. The Object case breaks out of the switch and falls through to "map".
std::string Value::unexpected() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Number: return as_number().unexpected();
    case Kind::String: {
      std::string s = "string ";
      debug::append_str(s, as_string());
      return s;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: break;
  }
  return "map";
}

// end_document runs only after a whole tree has been read. A ReadFailure thrown by either step
// becomes the error result, so no exception leaves this function.
Result<Value, Error> parse_value(std::string_view document) {
  TextReader reader(document);
  try {
    Value v = reader.read_tree(false);
    reader.end_document();
    return v;
  } catch (ReadFailure& failure) {
    return Unexpected{std::move(failure.error)};
  }
}

// Numbers keep the kind they were stored with: U64 and I64 are written as integers and every other
// kind as floating point. Each array item is preceded by element(), and each object value by
// key().
void write_tree(Writer& w, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: w.null(); return;
    case Value::Kind::Bool: w.boolean(value.as_bool()); return;
    case Value::Kind::Number: {
      const Number& n = value.as_number();
      if (n.kind == Number::Kind::U64) {
        w.unsigned_integer(n.u);
      } else if (n.kind == Number::Kind::I64) {
        w.signed_integer(n.i);
      } else {
        w.floating_point(n.f);
      }
      return;
    }
    case Value::Kind::String: w.string(value.as_string()); return;
    case Value::Kind::Array:
      w.begin_array();
      for (const Value& item : value.as_array()) {
        w.element();
        write_tree(w, item);
      }
      w.end_array();
      return;
    case Value::Kind::Object: {
      // Stable: a tree built by hand may repeat a key, and keeps its order.
      std::vector<const std::pair<std::string, Value>*> sorted;
      // Only pointers to the members are sorted, so the values themselves are never moved or
      // copied.
      sorted.reserve(value.as_object().size());
      for (const auto& member : value.as_object()) sorted.push_back(&member);
      // Orders keys bytewise with std::string's operator<. For keys "b", "a", "b" the output is a,
      // then the first b, then the second b.
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      w.begin_object();
      for (const auto* member : sorted) {
        w.key(member->first);
        write_tree(w, member->second);
      }
      w.end_object();
      return;
    }
  }
}

// Never returns. Each fail_ helper below ends here, which is why the read_ and begin_ methods need
// no return after their failure call.
void ValueReader::fail(std::string message) { throw ReadFailure{Error(std::move(message))}; }
void ValueReader::fail_missing_field(std::string_view key) { fail(msg::missing_field(key)); }
void ValueReader::fail_duplicate_field(std::string_view key) { fail(msg::duplicate_field(key)); }
void ValueReader::fail_short_array(std::uint64_t count, std::string expected) {
  fail(msg::invalid_length(count, expected));
}
void ValueReader::fail_invalid_type(const Value& v, const Expected& expected) {
  fail(msg::invalid_type(v.unexpected(), expected.text()));
}

std::string_view ValueReader::read_string(const Expected& expected) {
  const Value& v = *take();
  if (v.kind() == Value::Kind::String) return v.as_string();
  fail_invalid_type(v, expected);
}

bool ValueReader::read_bool(const Expected& expected) {
  const Value& v = *take();
  if (v.kind() == Value::Kind::Bool) return v.as_bool();
  fail_invalid_type(v, expected);
}

Number ValueReader::read_number(const Expected& expected) {
  const Value& v = *take();
  if (v.kind() == Value::Kind::Number) return v.as_number();
  fail_invalid_type(v, expected);
}

std::uint64_t ValueReader::read_unsigned(std::uint64_t max, const Expected& expected) {
  const Number n = read_number(expected);
  if (n.kind == Number::Kind::U64 && n.u <= max) return n.u;
  if (n.kind == Number::Kind::F64) fail(msg::invalid_type(n.unexpected(), expected.text()));
  fail(msg::invalid_value(n.unexpected(), expected.text()));
}

// Only peeks at next_, and consumes it only when it is null, so a caller can test for null before
// reading the value in another way.
bool ValueReader::take_null() {
  if (next_->kind() != Value::Kind::Null) return false;
  take();
  return true;
}

void ValueReader::read_unit() {
  const Value& v = *take();
  if (v.kind() != Value::Kind::Null) fail_invalid_type(v, Expected{"unit"});
}

// Accepts both an object and an array, pushing a frame at index 0 for either. The returned form
// tells the caller whether to walk it with next_key or next_element.
Form ValueReader::begin_record(const Expected& expected) {
  const Value& v = *take();
  if (v.kind() == Value::Kind::Object) {
    frames_.push_back({&v, 0});
    return Form::Object;
  }
  if (v.kind() == Value::Kind::Array) {
    frames_.push_back({&v, 0});
    return Form::Array;
  }
  fail_invalid_type(v, expected);
}

void ValueReader::begin_array(const Expected& expected) {
  const Value& v = *take();
  if (v.kind() != Value::Kind::Array) fail_invalid_type(v, expected);
  frames_.push_back({&v, 0});
}

void ValueReader::begin_object(const Expected& expected) {
  const Value& v = *take();
  if (v.kind() != Value::Kind::Object) fail_invalid_type(v, expected);
  frames_.push_back({&v, 0});
}

// Sets key and next_ to the member at the frame's index, then advances. Returns false once every
// member has been visited. The key view points into the tree, so it lives as long as the tree
// does.
bool ValueReader::next_key(bool&, std::string_view& key) {
  Frame& f = frames_.back();
  const auto& members = f.container->as_object();
  if (f.index == members.size()) return false;
  key = members[f.index].first;
  next_ = &members[f.index].second;
  ++f.index;
  return true;
}

bool ValueReader::next_element(bool&) {
  Frame& f = frames_.back();
  const auto& items = f.container->as_array();
  if (f.index == items.size()) return false;
  next_ = &items[f.index];
  ++f.index;
  return true;
}

// Fails when elements are left unread, reporting the array's full size: reading 2 of 3 gives
// invalid_length(3, …). The frame is copied, and it is popped only when the check passes.
void ValueReader::end_array() {
  const Frame f = frames_.back();
  const auto& items = f.container->as_array();
  if (f.index != items.size()) fail(msg::invalid_length(items.size(), "fewer elements in array"));
  frames_.pop_back();
}

// A string names a variant with no payload. An object with exactly one member names a variant by
// its key, with the member's value as next_. Its frame starts at index 1, so that member already
// counts as visited. Any other value fails, including objects with zero or several members.
EnumForm ValueReader::begin_enum(std::string_view& variant) {
  const Value& v = *take();
  if (v.kind() == Value::Kind::String) {
    variant = v.as_string();
    return EnumForm::String;
  }
  if (v.kind() == Value::Kind::Object && v.as_object().size() == 1) {
    frames_.push_back({&v, 1});
    variant = v.as_object().front().first;
    next_ = &v.as_object().front().second;
    return EnumForm::Object;
  }
  fail(msg::invalid_type(v.unexpected(), "string or map"));
}

}  // namespace velto_types::json
