#pragma once
// What every fuzz target checks for one input, shared by the libFuzzer targets
// and by the unit test that replays the committed corpora. A check returns an
// empty text when the input holds, else what went wrong.

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "velto_types/commands.hpp"
#include "velto_types/command_results.hpp"
#include "velto_types/error.hpp"
#include "velto_types/events.hpp"
#include "velto_types/http_responses.hpp"
#include "velto_types/json/value.hpp"
#include "velto_types/json/writer.hpp"
#include "velto_types/specification_types.hpp"

namespace velto_fuzz {

namespace json = velto_types::json;

// Read, write, read again: the same value and the same text, compact and pretty.
template <class T>
std::string round_trip(std::string_view input) {
  auto first = json::from_slice<T>(input);
  if (!first) return {};
  const std::string text = json::to_string(*first);
  auto second = json::from_slice<T>(text);
  if (!second) return "written text does not read back: " + text + " -> " + second.error().to_string();
  if (!(*second == *first)) return "value changed through " + text;
  if (json::to_string(*second) != text) return "text changed: " + text + " -> " + json::to_string(*second);
  const std::string pretty = json::to_string_pretty(*first);
  auto third = json::from_slice<T>(pretty);
  if (!third || !(*third == *first)) return "pretty text does not read back: " + pretty;
  return {};
}

// The first byte picks the record, the rest is the body.
inline std::string check_reply_body(std::string_view data) {
  using namespace velto_types::http_responses;
  if (data.empty()) return {};
  std::size_t pick = static_cast<unsigned char>(data[0]);
  data.remove_prefix(1);
#define VELTO_FUZZ_REPLY(reader, Record) \
  if (pick-- == 0) return round_trip<Record>(data);
  for (;;) {
    VELTO_REPLY_BODY_RECORDS(VELTO_FUZZ_REPLY)
    VELTO_FUZZ_REPLY(read_add_token_response, AddTokenResponse)
  }
#undef VELTO_FUZZ_REPLY
}

inline std::string check_command(std::string_view data) { return round_trip<velto_types::commands::Command>(data); }

// The first byte picks an event kind or a command result.
inline std::string check_event(std::string_view data) {
  using namespace velto_types::events;
  if (data.empty()) return {};
  const auto pick = static_cast<unsigned char>(data[0]) % 8;
  data.remove_prefix(1);
  switch (pick) {
    case 0: return round_trip<SynchronousCommandCompleted>(data);
    case 1: return round_trip<velto_types::enums::CommandResult>(data);
    case 2: return round_trip<TestSuiteRunCompleted>(data);
    case 3: return round_trip<TestScriptRunCompleted>(data);
    case 4: return round_trip<TestCaseRunCompleted>(data);
    case 5: return round_trip<SystemStateChanged>(data);
    case 6: return round_trip<NotificationPosted>(data);
    default: return round_trip<ProgrammingOutputAdded>(data);
  }
}

// The untagged error reader: a short record's kind follows its status code.
inline std::string check_error(std::string_view data) {
  using namespace velto_types::error;
  auto read = json::from_slice<VeltoError>(data);
  if (!read) return {};
  if (read->variant_name() != "General") {
    const std::uint32_t status = std::visit(
        [](const auto& r) -> std::uint32_t {
          if constexpr (requires { r.status_code; }) return r.status_code;
          return 0;
        },
        read->value);
    const std::string_view expected = status == 401   ? "Unauthorized"
                                      : status == 403 ? "ResourceLimit"
                                      : status == 404 ? "NotFound"
                                      : status == 409 ? "Conflict"
                                                      : "BadArgument";
    if (read->variant_name() != expected) {
      return "status " + std::to_string(status) + " read as " + std::string(read->variant_name());
    }
  }
  return round_trip<VeltoError>(data);
}

// The neutral tree against the record reader: what reads as a record from the
// text reads as the same record from the parsed tree.
template <class T>
std::string tree_agrees(std::string_view data) {
  auto direct = json::from_slice<T>(data);
  if (!direct) return {};
  auto tree = json::parse_value(data);
  if (!tree) return "record read, but the tree fails: " + tree.error().to_string();
  auto from_tree = json::from_value<T>(*tree);
  if (!from_tree) return "record read, but not from the tree: " + from_tree.error().to_string();
  if (!(*from_tree == *direct)) return "the tree reads another value";
  return {};
}

inline std::string check_tree(std::string_view data) {
  using namespace velto_types::error;
  if (auto failure = tree_agrees<BadArgument>(data); !failure.empty()) return failure;
  if (auto failure = tree_agrees<General>(data); !failure.empty()) return failure;
  // A parsed body's error member reads like the record's own text.
  auto tree = json::parse_value(data);
  if (tree && tree->kind() == json::Value::Kind::Object) {
    if (const json::Value* member = tree->find("error")) {
      auto record = read_http_error(404, *tree);
      auto again = json::from_value<NotFound>(*member);
      if (record.has_value() != again.has_value()) return "error member read two ways";
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// spec.yaml: yaml-cpp reads back the same structure, order and characters.

// How a YAML 1.1 or 1.2 reader resolves a plain scalar that is not a text.
inline bool plain_is_other_kind(const std::string& s) {
  static const std::regex other(
      "|~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?[0-9][0-9_]*|[-+]?0x[0-9a-fA-F_]+|0o[0-7]+|[-+]?0b[01_]+"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|<<|=|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?");
  return std::regex_match(s, other);
}

// The YAML node as JSON: plain null, booleans and integers as such (the only
// plain non-texts the writer produces), every other scalar a text.
inline std::string yaml_to_json(const YAML::Node& node, json::Writer& w) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
      w.null();
      return {};
    case YAML::NodeType::Scalar: {
      const std::string& s = node.Scalar();
      if (node.Tag() == "?") {
        if (s == "null") {
          w.null();
        } else if (s == "true" || s == "false") {
          w.boolean(s == "true");
        } else if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) {
          w.unsigned_integer(std::stoull(s));
        } else if (plain_is_other_kind(s)) {
          return "plain scalar reads as another kind: " + s;
        } else {
          w.string(s);
        }
      } else {
        w.string(s);
      }
      return {};
    }
    case YAML::NodeType::Sequence:
      w.begin_array();
      for (const auto& item : node) {
        w.element();
        if (auto failure = yaml_to_json(item, w); !failure.empty()) return failure;
      }
      w.end_array();
      return {};
    case YAML::NodeType::Map:
      w.begin_object();
      for (const auto& entry : node) {
        if (entry.first.Type() != YAML::NodeType::Scalar) return "a key that is no scalar";
        w.key(entry.first.Scalar());
        if (auto failure = yaml_to_json(entry.second, w); !failure.empty()) return failure;
      }
      w.end_object();
      return {};
    default:
      return "undefined node";
  }
}

inline std::string check_spec_yaml(std::string_view data) {
  using namespace velto_types::specification_types;
  auto suites = read_test_suite_map(data);
  if (!suites) return {};
  const std::string yaml = write_test_suites_yaml(*suites);
  YAML::Node root;
  try {
    root = YAML::Load(yaml);
  } catch (const YAML::Exception& e) {
    return std::string("yaml-cpp refuses the text: ") + e.what() + "\n" + yaml;
  }
  std::string back;
  json::Writer w(back, json::Writer::Style::Compact);
  if (auto failure = yaml_to_json(root, w); !failure.empty()) return failure + "\n" + yaml;
  auto reread = read_test_suite_map(back);
  if (!reread) return "YAML read back does not read as suites: " + reread.error().to_string() + "\n" + yaml;
  // The same structure, order and characters: what was read back writes the
  // same text (fields the YAML leaves out are left out again).
  if (write_test_suites_yaml(*reread) != yaml) return "YAML read back writes another text:\n" + yaml;
  return {};
}

}  // namespace velto_fuzz
