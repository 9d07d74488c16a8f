// The YAML text of a test-suite bundle's "spec.yaml". The records are walked
// through the same descriptions that drive their JSON form, so keys, order
// and the left-out fields agree with it; the layout is fixed here:
//
//   label:
//     key: plain
//     list:
//     - item
//     - key: value
//       other: value
//
// Sequences stand at their key's column, empty collections are {} and [],
// texts that a YAML reader would take for another kind of value are quoted,
// and texts with line breaks become literal blocks.

#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto_types/specification_types.hpp"
#include "velto_types/text.hpp"

namespace velto_types::specification_types {

namespace {

struct Node {
  // A mapping's member. Declared here, defined below: a pair holding the
  // still incomplete Node is not something every standard library allows.
  struct Entry;
  enum class Kind : std::uint8_t { Token, Text, Mapping, Sequence };
  Kind kind = Kind::Token;
  std::string text;  // Token: written as it stands; Text: a text to be styled
  std::vector<Entry> entries;
  std::vector<Node> items;

  static Node token(std::string t);
  static Node text_of(std::string_view t);
  static Node mapping();
  static Node sequence();

  bool is_block() const {
    return (kind == Kind::Mapping && !entries.empty()) || (kind == Kind::Sequence && !items.empty());
  }
};

struct Node::Entry {
  std::string key;
  Node value;
};

Node Node::token(std::string t) { return {Kind::Token, std::move(t), {}, {}}; }
Node Node::text_of(std::string_view t) { return {Kind::Text, std::string(t), {}, {}}; }
Node Node::mapping() { return {Kind::Mapping, {}, {}, {}}; }
Node Node::sequence() { return {Kind::Sequence, {}, {}, {}}; }

template <class T>
inline constexpr bool is_vector_or_set = false;
template <class T>
inline constexpr bool is_vector_or_set<std::vector<T>> = true;
template <class T>
inline constexpr bool is_vector_or_set<std::set<T>> = true;

template <class T>
inline constexpr bool is_text_map = false;
template <class V>
inline constexpr bool is_text_map<std::map<std::string, V>> = true;

template <class T>
Node to_node(const T& v);

template <class T, class F>
void add_field(Node& mapping, const T& record, const F& f) {
  using M = typename F::Member;
  if (f.flags & json::not_written) return;
  const M& member = record.*f.member;
  if constexpr (json::detail::is_optional<M>) {
    if ((f.flags & json::omit_if_none) && !member) return;
  }
  mapping.entries.push_back({std::string(f.key), to_node(member)});
}

template <class T>
Node to_node(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return Node::text_of(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return Node::token(v ? "true" : "false");
  } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
    return Node::token(std::to_string(v));
  } else if constexpr (std::is_same_v<T, Usize>) {
    return Node::token(std::to_string(v.value));
  } else if constexpr (std::is_same_v<T, Uuid>) {
    return Node::token(v.to_string());
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return Node::text_of(v.to_string());
  } else if constexpr (json::UnitEnum<T>) {
    return Node::text_of(json::wire_text(v));
  } else if constexpr (json::detail::is_optional<T>) {
    return v ? to_node(*v) : Node::token("null");
  } else if constexpr (is_vector_or_set<T>) {
    Node seq = Node::sequence();
    for (const auto& item : v) seq.items.push_back(to_node(item));
    return seq;
  } else if constexpr (is_text_map<T>) {
    Node map = Node::mapping();
    for (const auto& [key, value] : v) map.entries.push_back({key, to_node(value)});
    return map;
  } else {
    static_assert(json::Record<T>, "no YAML form for this type");
    Node map = Node::mapping();
    T::wire_fields().apply([&](const auto&... f) { (add_field(map, v, f), ...); });
    return map;
  }
}

// ---------------------------------------------------------------------------
// Scalars

// Texts that YAML 1.1 or 1.2 readers resolve to null, a boolean, a number or
// a date; written plain they would not read back as texts.
bool reads_as_other_kind(const std::string& s) {
  static const std::regex other(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?[0-9][0-9_]*"
      "|[-+]?0x[0-9a-fA-F_]+|0o[0-7]+|[-+]?0b[01_]+"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      "|<<|="
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?",
      std::regex::ECMAScript | std::regex::optimize);
  return std::regex_match(s, other);
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Characters a YAML text cannot carry raw: the C1 controls U+0080-U+009F
// (NEL among them, which YAML 1.1 readers take for a line break), LINE
// SEPARATOR, PARAGRAPH SEPARATOR, the byte-order mark and the non-characters
// U+FFFE and U+FFFF. Returns the length of such a character at `i` (0 for
// any other) and its escape in `escape`. NEL is written "\x85", not "\N",
// which some readers decode to the lone byte 0x85.
std::size_t special_unicode(std::string_view s, std::size_t i, std::string& escape) {
  const std::string_view rest = s.substr(i);
  if (rest.size() >= 2 && rest[0] == '\xC2' && static_cast<unsigned char>(rest[1]) >= 0x80 &&
      static_cast<unsigned char>(rest[1]) <= 0x9F) {
    const auto code = static_cast<unsigned char>(rest[1]);
    escape = "\\x";
    text::append_hex_byte(escape, code, text::HexCase::Upper);
    return 2;
  }
  if (rest.starts_with("\xE2\x80\xA8")) {
    escape = "\\L";
    return 3;
  }
  if (rest.starts_with("\xE2\x80\xA9")) {
    escape = "\\P";
    return 3;
  }
  if (rest.starts_with("\xEF\xBB\xBF")) {
    escape = "\\uFEFF";
    return 3;
  }
  if (rest.starts_with("\xEF\xBF\xBE")) {
    escape = "\\uFFFE";
    return 3;
  }
  if (rest.starts_with("\xEF\xBF\xBF")) {
    escape = "\\uFFFF";
    return 3;
  }
  return 0;
}

bool has_special_unicode(std::string_view s) {
  std::string escape;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (special_unicode(s, i, escape) != 0) return true;
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Plain style in block context: flow indicators may stand inside a text, and
// "-", "?" or ":" may lead it when a non-blank follows.
bool can_be_plain(const std::string& s) {
  if (s.empty()) return false;
  constexpr std::string_view leading_indicators = " ,[]{}#&*!|>'\"%@`";
  if (leading_indicators.find(s.front()) != std::string_view::npos) return false;
  if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || is_blank(s[1]))) return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  // At the start of a line (a top-level key) these would mark a document.
  if (s.starts_with("...") || s.starts_with("---")) return false;
  for (const char c : s) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  if (s.find(": ") != std::string::npos || s.find(" #") != std::string::npos) return false;
  if (has_special_unicode(s)) return false;
  return !reads_as_other_kind(s);
}

bool can_be_single_quoted(const std::string& s) {
  for (const char c : s) {
    if (is_control(static_cast<unsigned char>(c))) return false;
  }
  return !has_special_unicode(s);
}

// A literal block keeps every character, tabs included, when the text has
// line breaks, no other control character, a first line that fixes the
// indentation (no leading blank or line break) and no trailing blank.
bool can_be_literal(const std::string& s) {
  if (s.find('\n') == std::string::npos) return false;
  if (is_blank(s.front()) || s.front() == '\n' || is_blank(s.back())) return false;
  for (const char c : s) {
    if (c != '\n' && c != '\t' && is_control(static_cast<unsigned char>(c))) return false;
  }
  return !has_special_unicode(s);
}

void append_single_quoted(std::string& out, const std::string& s) {
  out += '\'';
  for (const char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

void append_double_quoted(std::string& out, const std::string& s) {
  std::string escape;
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (const std::size_t length = special_unicode(s, i, escape); length != 0) {
      out += escape;
      i += length - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_control(c)) {
          out += "\\x";
          text::append_hex_byte(out, c, text::HexCase::Upper);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// A text in key position: never a block.
void append_key(std::string& out, const std::string& s) {
  if (can_be_plain(s)) {
    out += s;
  } else if (can_be_single_quoted(s)) {
    append_single_quoted(out, s);
  } else {
    append_double_quoted(out, s);
  }
}

// `content_indent` is the column of a literal block's lines.
void append_literal(std::string& out, const std::string& s, std::size_t content_indent) {
  std::size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  out += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
  out += '\n';
  const std::string_view body(s.data(), s.size() - trailing);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = body.find('\n', start);
    const std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty()) {
      out.append(content_indent, ' ');
      out += line;
    }
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Kept trailing line breaks beyond the first stand as empty lines.
  for (std::size_t i = 1; i < trailing; ++i) out += '\n';
}

// Writes a scalar or an empty collection and ends the line.
void append_scalar(std::string& out, const Node& node, std::size_t content_indent) {
  switch (node.kind) {
    case Node::Kind::Token: out += node.text; break;
    case Node::Kind::Mapping: out += "{}"; break;
    case Node::Kind::Sequence: out += "[]"; break;
    case Node::Kind::Text:
      if (can_be_plain(node.text)) {
        out += node.text;
      } else if (can_be_single_quoted(node.text)) {
        append_single_quoted(out, node.text);
      } else if (can_be_literal(node.text)) {
        append_literal(out, node.text, content_indent);
        return;
      } else {
        append_double_quoted(out, node.text);
      }
      break;
  }
  out += '\n';
}

// ---------------------------------------------------------------------------
// Blocks. `inline_first`: the cursor already stands at `indent` after "- ".

void append_sequence(std::string& out, const Node& seq, std::size_t indent, bool inline_first);

void append_mapping(std::string& out, const Node& map, std::size_t indent, bool inline_first) {
  bool first = true;
  for (const auto& [key, value] : map.entries) {
    if (!(first && inline_first)) out.append(indent, ' ');
    first = false;
    const std::size_t key_start = out.size();
    append_key(out, key);
    // YAML limits a key in the short form to 1024 characters; a longer one
    // (counted here in bytes, which is never fewer) takes the explicit form
    // "? key" with ":" on the next line.
    if (out.size() - key_start > 1024) {
      out.insert(key_start, "? ");
      out += '\n';
      out.append(indent, ' ');
    }
    out += ':';
    if (!value.is_block()) {
      out += ' ';
      append_scalar(out, value, indent + 2);
    } else if (value.kind == Node::Kind::Mapping) {
      out += '\n';
      append_mapping(out, value, indent + 2, false);
    } else {
      out += '\n';
      append_sequence(out, value, indent, false);
    }
  }
}

void append_sequence(std::string& out, const Node& seq, std::size_t indent, bool inline_first) {
  bool first = true;
  for (const Node& item : seq.items) {
    if (!(first && inline_first)) out.append(indent, ' ');
    first = false;
    out += "- ";
    if (!item.is_block()) {
      append_scalar(out, item, indent + 2);
    } else if (item.kind == Node::Kind::Mapping) {
      append_mapping(out, item, indent + 2, true);
    } else {
      append_sequence(out, item, indent + 2, true);
    }
  }
}

}  // namespace

std::string write_test_suites_yaml(const TestSuiteMap& suites) {
  std::string out;
  out.reserve(128);
  const Node root = to_node(suites);
  if (root.is_block()) {
    append_mapping(out, root, 0, false);
  } else {
    append_scalar(out, root, 2);
  }
  return out;
}

}  // namespace velto_types::specification_types
