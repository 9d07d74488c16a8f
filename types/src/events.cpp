/*
 * Provides `Event`'s union members, one reader per event type that parses JSON text into that
 * payload record, and the event's writer and debug printer. A written event is an object with a
 * single key, the variant's name, whose value is the payload in its own codec's form. Debug output
 * names the variant and prints the payload inside parentheses.
 */
#include "velto_types/events.hpp"

namespace velto_types::events {

VELTO_UNION_MEMBERS(Event)

Result<CommandCompleted, json::Error> read_command_completed_text(std::string_view text) {
  return json::from_str<CommandCompleted>(text);
}
Result<TestScriptsAdded, json::Error> read_test_scripts_added_text(std::string_view text) {
  return json::from_str<TestScriptsAdded>(text);
}
Result<TestScriptsChanged, json::Error> read_test_scripts_changed_text(std::string_view text) {
  return json::from_str<TestScriptsChanged>(text);
}
Result<TestScriptCheckCompleted, json::Error> read_test_script_check_completed_text(std::string_view text) {
  return json::from_str<TestScriptCheckCompleted>(text);
}
Result<TestScriptRunStarted, json::Error> read_test_script_run_started_text(std::string_view text) {
  return json::from_str<TestScriptRunStarted>(text);
}
Result<TestScriptRunCompleted, json::Error> read_test_script_run_completed_text(std::string_view text) {
  return json::from_str<TestScriptRunCompleted>(text);
}
Result<BinaryImageProgramStarted, json::Error> read_binary_image_program_started_text(std::string_view text) {
  return json::from_str<BinaryImageProgramStarted>(text);
}
Result<BinaryImageProgramCompleted, json::Error> read_binary_image_program_completed_text(std::string_view text) {
  return json::from_str<BinaryImageProgramCompleted>(text);
}
Result<BinaryImagesAdded, json::Error> read_binary_images_added_text(std::string_view text) {
  return json::from_str<BinaryImagesAdded>(text);
}
Result<BinaryImagesChanged, json::Error> read_binary_images_changed_text(std::string_view text) {
  return json::from_str<BinaryImagesChanged>(text);
}
Result<TestSuitesAdded, json::Error> read_test_suites_added_text(std::string_view text) {
  return json::from_str<TestSuitesAdded>(text);
}
Result<TestSuiteRunStarted, json::Error> read_test_suite_run_started_text(std::string_view text) {
  return json::from_str<TestSuiteRunStarted>(text);
}
Result<TestSuiteRunCompleted, json::Error> read_test_suite_run_completed_text(std::string_view text) {
  return json::from_str<TestSuiteRunCompleted>(text);
}

}  // namespace velto_types::events

namespace velto_types::json {

using events::Event;

void Codec<Event>::write(Writer& w, const Event& v) {
  w.begin_object();
  // The payload goes under a key taken from the variant's name, giving an object of the form
  // {"Name": payload}.
  w.key(v.variant_name());
  std::visit([&](const auto& payload) { write_value(w, payload); }, v.value);
  w.end_object();
}

void Codec<Event>::debug(debug::Writer& d, const Event& v) {
  // The payload is printed by its own codec between "Name(" and ")".
  d.begin_tuple(v.variant_name());
  std::visit([&](const auto& payload) { debug_value(d, payload); }, v.value);
  d.end_tuple();
}

}  // namespace velto_types::json
