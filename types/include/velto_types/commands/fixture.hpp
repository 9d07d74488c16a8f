#pragma once
// Payloads of the fixture commands: programming, restoring and resetting the
// fixture, reference, debug and ad-hoc test scripts, the store of test
// scripts, GPIO lines and the fixture's information.

#include <optional>
#include <string>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::fixture {

struct Program {
  Uuid request_uuid;
  std::string filename;
  VELTO_RECORD(Program, (request_uuid, "requestUuid"), (filename, "filename"))
};

struct Restore {
  Uuid request_uuid;
  VELTO_RECORD(Restore, (request_uuid, "requestUuid"))
};

struct Restart {
  Uuid request_uuid;
  VELTO_RECORD(Restart, (request_uuid, "requestUuid"))
};

struct SetReset {
  Uuid request_uuid;
  bool state = false;
  VELTO_RECORD(SetReset, (request_uuid, "requestUuid"), (state, "state"))
};

struct GetReset {
  Uuid request_uuid;
  VELTO_RECORD(GetReset, (request_uuid, "requestUuid"))
};

struct GetReferenceTestScript {
  Uuid request_uuid;
  std::string label;
  VELTO_RECORD(GetReferenceTestScript, (request_uuid, "requestUuid"), (label, "label"))
};

struct GetReferenceTestScripts {
  Uuid request_uuid;
  VELTO_RECORD(GetReferenceTestScripts, (request_uuid, "requestUuid"))
};

struct RunDebugTestScripts {
  Uuid request_uuid;
  VELTO_RECORD(RunDebugTestScripts, (request_uuid, "requestUuid"))
};

struct SetDebugTestScript {
  Uuid request_uuid;
  enums::DebugTestScriptType test_script_type{};
  std::optional<std::string> original_filename;
  VELTO_RECORD(SetDebugTestScript, (request_uuid, "requestUuid"), (test_script_type, "testScriptType"),
               (original_filename, "originalFilename"))
};

// No level (none) differs from the level written "none".
struct GetDebugTestScript {
  Uuid request_uuid;
  enums::DebugTestScriptType test_script_type{};
  std::optional<enums::MetadataLevel> metadata_level;
  VELTO_RECORD(GetDebugTestScript, (request_uuid, "requestUuid"), (test_script_type, "testScriptType"),
               (metadata_level, "metadataLevel"))
};

struct RemoveDebugTestScript {
  Uuid request_uuid;
  enums::DebugTestScriptType test_script_type{};
  VELTO_RECORD(RemoveDebugTestScript, (request_uuid, "requestUuid"), (test_script_type, "testScriptType"))
};

struct CheckAdHocTestScript {
  Uuid request_uuid;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(CheckAdHocTestScript, (request_uuid, "requestUuid"))
};

struct RunAdHocTestScript {
  Uuid request_uuid;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(RunAdHocTestScript, (request_uuid, "requestUuid"))
};

// `uuid` names a stored test script here and in the records below.
struct RunTestScript {
  Uuid request_uuid;
  Uuid uuid;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(RunTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct CopyTestScript {
  Uuid request_uuid;
  Uuid uuid;
  Uuid copy_from;
  VELTO_RECORD(CopyTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"), (copy_from, "copyFrom"))
};

struct RemoveTestScriptTag {
  Uuid request_uuid;
  Uuid uuid;
  std::string tag;
  VELTO_RECORD(RemoveTestScriptTag, (request_uuid, "requestUuid"), (uuid, "uuid"), (tag, "tag"))
};

struct AddTestScriptTag {
  Uuid request_uuid;
  Uuid uuid;
  std::string tag;
  VELTO_RECORD(AddTestScriptTag, (request_uuid, "requestUuid"), (uuid, "uuid"), (tag, "tag"))
};

struct RemoveTestScriptTags {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(RemoveTestScriptTags, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct SetTestScript {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(SetTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct SetTestScriptMetadata {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<std::string> label;
  std::optional<std::string> version;
  VELTO_RECORD(SetTestScriptMetadata, (request_uuid, "requestUuid"), (uuid, "uuid"), (label, "label"),
               (version, "version"))
};

struct GetTestScript {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<enums::MetadataLevel> metadata_level;
  VELTO_RECORD(GetTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"), (metadata_level, "metadataLevel"))
};

struct RemoveTestScript {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(RemoveTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct AddTestScript {
  Uuid request_uuid;
  std::string label;
  std::optional<std::string> version;
  std::optional<std::string> original_filename;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(AddTestScript, (request_uuid, "requestUuid"), (label, "label"), (version, "version"),
               (original_filename, "originalFilename"))
};

struct GetTestScripts {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(GetTestScripts, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

struct GetTestScriptsMetadata {
  Uuid request_uuid;
  bool include_extended_metadata = false;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(GetTestScriptsMetadata, (request_uuid, "requestUuid"),
               (include_extended_metadata, "includeExtendedMetadata"), (filter_by_tag, "filterByTag"))
};

struct RemoveTestScripts {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(RemoveTestScripts, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

// GPIO indexes have no upper bound here; the device judges them.
struct SetGPIODirection {
  Uuid request_uuid;
  Usize gpio_index;
  bool direction_out = false;
  VELTO_RECORD(SetGPIODirection, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"),
               (direction_out, "directionOut"))
};

struct GetGPIODirection {
  Uuid request_uuid;
  Usize gpio_index;
  VELTO_RECORD(GetGPIODirection, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"))
};

struct SetGPIO {
  Uuid request_uuid;
  Usize gpio_index;
  bool state = false;
  VELTO_RECORD(SetGPIO, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"), (state, "state"))
};

struct GetGPIO {
  Uuid request_uuid;
  Usize gpio_index;
  VELTO_RECORD(GetGPIO, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"))
};

struct GetInfo {
  Uuid request_uuid;
  VELTO_RECORD(GetInfo, (request_uuid, "requestUuid"))
};

}  // namespace velto_types::commands::fixture
