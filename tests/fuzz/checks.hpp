#pragma once
// What every fuzz target checks for one input, shared by the libFuzzer targets
// and by the unit test that replays the committed corpora. A check returns an
// empty text when the input holds, else what went wrong.

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <yaml-cpp/yaml.h>

#include "velto_types/command_results.hpp"
#include "velto_types/commands.hpp"
#include "velto_types/error.hpp"
#include "velto_types/events.hpp"
#include "velto_types/http_responses.hpp"
#include "velto_types/json/value.hpp"
#include "velto_types/json/writer.hpp"
#include "velto_types/specification_types.hpp"

namespace velto_fuzz {

namespace json = velto_types::json;

// A value as its written text holds it: the writer shows an access token and
// a Wi-Fi passphrase as the mask, never in clear.
template <class T>
T as_written(T value) {
  return value;
}
inline velto_types::commands::Command as_written(velto_types::commands::Command command) {
  if (auto* wifi = velto_types::json::get_if<velto_types::commands::system::ConnectWifi>(&command.value)) {
    wifi->passphrase = json::mask_text;
  }
  return command;
}
inline velto_types::events::CommandCompleted as_written(velto_types::events::CommandCompleted completed) {
  completed.command = as_written(std::move(completed.command));
  return completed;
}
inline velto_types::http_responses::GetRequestStatusResponse as_written(
    velto_types::http_responses::GetRequestStatusResponse reply) {
  reply.request_status = as_written(std::move(reply.request_status));
  return reply;
}
inline velto_types::http_responses::AddTokenResponse as_written(velto_types::http_responses::AddTokenResponse reply) {
  reply.token = json::mask_text;
  return reply;
}

// Read, write, read again: the same value and the same text; the pretty text
// reads back as the same value too. `read` is the library's own reader.
template <class T, class Read>
std::string round_trip(std::string_view input, Read read) {
  auto first = read(input);
  if (!first) return {};
  const std::string text = json::to_string(*first);
  auto second = read(text);
  if (!second) return "written text does not read back: " + text + " -> " + second.error().to_string();
  const T written = as_written(*first);
  if (!(*second == written)) return "value changed through " + text;
  if (json::to_string(*second) != text) return "text changed: " + text + " -> " + json::to_string(*second);
  const std::string pretty = json::to_string_pretty(*first);
  auto third = read(pretty);
  if (!third || !(*third == written)) return "pretty text does not read back: " + pretty;
  return {};
}

template <class T>
std::string round_trip(std::string_view input) {
  return round_trip<T>(input, [](std::string_view text) { return json::from_slice<T>(text); });
}

// The first byte picks the record, the rest is the body.
inline std::string check_reply_body(std::string_view data) {
  using namespace velto_types::http_responses;
  if (data.empty()) return {};
  std::size_t pick = static_cast<unsigned char>(data[0]);
  data.remove_prefix(1);
#define VELTO_FUZZ_REPLY(reader, Record) \
  if (pick-- == 0) return round_trip<Record>(data, read_body<Record>);
  for (;;) {
    VELTO_REPLY_BODY_RECORDS(VELTO_FUZZ_REPLY)
    VELTO_FUZZ_REPLY(read_add_token_response, AddTokenResponse)
  }
#undef VELTO_FUZZ_REPLY
}

inline std::string check_command(std::string_view data) { return round_trip<velto_types::commands::Command>(data); }

// An event-stream text goes through the reader of every kind the client
// waits for, completions among them: a text of another kind reads as this
// kind whenever it carries this kind's members.
inline std::string check_event(std::string_view data) {
  using namespace velto_types::events;
  for (auto failure : {
           round_trip<CommandCompleted>(data, read_command_completed_text),
           round_trip<TestScriptsAdded>(data, read_test_scripts_added_text),
           round_trip<TestScriptsChanged>(data, read_test_scripts_changed_text),
           round_trip<TestScriptCheckCompleted>(data, read_test_script_check_completed_text),
           round_trip<TestScriptRunStarted>(data, read_test_script_run_started_text),
           round_trip<TestScriptRunCompleted>(data, read_test_script_run_completed_text),
           round_trip<BinaryImageProgramStarted>(data, read_binary_image_program_started_text),
           round_trip<BinaryImageProgramCompleted>(data, read_binary_image_program_completed_text),
           round_trip<BinaryImagesAdded>(data, read_binary_images_added_text),
           round_trip<BinaryImagesChanged>(data, read_binary_images_changed_text),
           round_trip<TestSuitesAdded>(data, read_test_suites_added_text),
           round_trip<TestSuiteRunStarted>(data, read_test_suite_run_started_text),
           round_trip<TestSuiteRunCompleted>(data, read_test_suite_run_completed_text),
       }) {
    if (!failure.empty()) return failure;
  }
  return {};
}

// The untagged error reader: `General` whenever the value reads as one, else
// a short record whose kind follows its status code.
inline std::string check_error(std::string_view data) {
  using namespace velto_types::error;
  auto read = json::from_slice<VeltoError>(data);
  if (!read) return {};
  if (read->variant_name() != "General") {
    if (json::from_slice<General>(data)) return "a General read as " + std::string(read->variant_name());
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
                                      : status == 413 ? "PayloadTooLarge"
                                      : status == 424 ? "FailedDependency"
                                      : status == 501 ? "NotImplemented"
                                      : status == 503 ? "ServiceUnavailable"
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

// An HTTP error body as a record: its `error` member, read from the text.
template <class T>
struct ErrorBody {
  T error;
  VELTO_RECORD_NAMED(ErrorBody, "ErrorBody", (error, "error"))
};

// What the text reader takes as an error body, the client's road through the
// parsed tree reads as the same record, for every status with a record.
template <std::uint16_t Status, class T>
std::string error_body_agrees(std::string_view data) {
  auto direct = json::from_slice<ErrorBody<T>>(data);
  if (!direct) return {};
  auto tree = json::parse_value(data);
  if (!tree) return "error body read, but the tree fails: " + tree.error().to_string();
  // The client takes the member of an object only; a record also reads from
  // an array of its values.
  if (tree->kind() != json::Value::Kind::Object) return {};
  auto record = velto_types::error::read_http_error(Status, *tree);
  if (!record) return "error body read, but not from the tree: " + record.error().to_string();
  if (!(*record == velto_types::error::VeltoError(direct->error))) return "the tree reads another error";
  return {};
}

inline std::string check_tree(std::string_view data) {
  using namespace velto_types::error;
  for (auto failure : {
           tree_agrees<BadArgument>(data),
           tree_agrees<General>(data),
           tree_agrees<velto_types::enums::CommandResult>(data),
           error_body_agrees<400, BadArgument>(data),
           error_body_agrees<401, Unauthorized>(data),
           error_body_agrees<403, ResourceLimit>(data),
           error_body_agrees<404, NotFound>(data),
           error_body_agrees<409, Conflict>(data),
       }) {
    if (!failure.empty()) return failure;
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

// A plain scalar that yaml-cpp itself converts to a boolean or a number.
inline bool yaml_cpp_reads_other_kind(const YAML::Node& node) {
  bool flag = false;
  double number = 0;
  return YAML::convert<bool>::decode(node, flag) || YAML::convert<double>::decode(node, number);
}

// The YAML node as JSON: plain null, booleans and integers as such (the only
// plain non-texts the writer produces), every other scalar a text.
inline std::string yaml_to_json(const YAML::Node& node, json::Writer& w) {
  switch (node.Type()) {
    case YAML::NodeType::Null: w.null(); return {};
    case YAML::NodeType::Scalar: {
      const std::string& s = node.Scalar();
      if (node.Tag() == "?") {
        if (s == "null") {
          w.null();
        } else if (s == "true" || s == "false") {
          w.boolean(s == "true");
        } else if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) {
          w.unsigned_integer(static_cast<std::uint64_t>(std::stoull(s)));
        } else if (plain_is_other_kind(s) || yaml_cpp_reads_other_kind(node)) {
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
        if (entry.first.Tag() == "?" &&
            (plain_is_other_kind(entry.first.Scalar()) || yaml_cpp_reads_other_kind(entry.first))) {
          return "plain key reads as another kind: " + entry.first.Scalar();
        }
        w.key(entry.first.Scalar());
        if (auto failure = yaml_to_json(entry.second, w); !failure.empty()) return failure;
      }
      w.end_object();
      return {};
    default: return "undefined node";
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
  // The same structure, order and characters: the YAML read back is the
  // suites' own JSON text, key for key (the two writers leave out the same
  // fields).
  if (back != json::to_string(*suites)) return "YAML reads back as " + back + "\n" + yaml;
  auto reread = read_test_suite_map(back);
  if (!reread) return "YAML read back does not read as suites: " + reread.error().to_string() + "\n" + yaml;
  if (!(*reread == *suites)) return "YAML reads back as other suites:\n" + yaml;
  return {};
}

}  // namespace velto_fuzz
