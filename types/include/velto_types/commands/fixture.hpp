/*
 * Declares the request payloads of the fixture commands, each a plain struct whose VELTO_RECORD
 * line pairs every member with its camelCase wire key. Records that share a shape with the DUT
 * family come from the detail templates, instantiated with this namespace's Family tag or a
 * command name; the rest are spelled out here. Every payload begins with request_uuid, and the
 * ones offering get_request_uuid are those whose completion the client ties back to the request.
 * Optional members can hold no value, while bools default to false and enums are value-initialized
 * with braces.
 */
#pragma once
// Payloads of the fixture commands: programming, restoring and resetting the
// fixture, reference, debug and ad-hoc test scripts, the store of test
// scripts, GPIO lines and the fixture's information.

#include <optional>
#include <string>

#include "velto_types/commands/shared_records.hpp"
#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::fixture {

// An incomplete tag type used only as the Family argument, so that Restart, SetReset and GetReset
// here are types distinct from their DUT namesakes, even though their fields and names match.
struct Family;

// Takes a filename and nothing else; unlike the DUT's programming records it names no deployer
// type or configuration.
struct Program {
  Uuid request_uuid;
  std::string filename;
  VELTO_RECORD(Program, (request_uuid, "requestUuid"), (filename, "filename"))
};

using Restore = detail::RequestOnly<Family, "Restore">;
using Restart = detail::RequestOnly<Family, "Restart">;
using SetReset = detail::SetReset<Family>;
using GetReset = detail::RequestOnly<Family, "GetReset">;

struct GetReferenceTestScript {
  Uuid request_uuid;
  std::string label;
  VELTO_RECORD(GetReferenceTestScript, (request_uuid, "requestUuid"), (label, "label"))
};

using GetReferenceTestScripts = detail::RequestOnly<Family, "GetReferenceTestScripts">;
using RunDebugTestScripts = detail::RequestOnly<Family, "RunDebugTestScripts">;

struct SetDebugTestScript {
  Uuid request_uuid;
  // The braces value-initialize the enum, so a default-constructed record holds a determinate
  // value instead of garbage.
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

using CheckAdHocTestScript = detail::RequestOnly<Family, "CheckAdHocTestScript", true>;
using RunAdHocTestScript = detail::RequestOnly<Family, "RunAdHocTestScript", true>;

// `uuid` names a stored test script here and in the records below.
struct RunTestScript {
  Uuid request_uuid;
  Uuid uuid;

  // Exposes request_uuid the way the Waited RequestOnly records do, so the completion of the run
  // can be matched to this request.
  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(RunTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct CopyTestScript {
  Uuid request_uuid;
  Uuid uuid;
  // copy_from names the script copied from and uuid the one copied to; swapping the two values
  // reverses the copy.
  Uuid copy_from;
  VELTO_RECORD(CopyTestScript, (request_uuid, "requestUuid"), (uuid, "uuid"), (copy_from, "copyFrom"))
};

using RemoveTestScriptTag = detail::ObjectTag<"RemoveTestScriptTag">;
using AddTestScriptTag = detail::ObjectTag<"AddTestScriptTag">;
using RemoveTestScriptTags = detail::ObjectUuid<"RemoveTestScriptTags">;

using SetTestScript = detail::ObjectUuid<"SetTestScript">;
using SetTestScriptMetadata = detail::SetObjectMetadata<"SetTestScriptMetadata">;
using GetTestScript = detail::GetObject<"GetTestScript">;
using RemoveTestScript = detail::ObjectUuid<"RemoveTestScript">;

// Unlike the DUT's AddBinaryImage it carries no filename; only label is a plain string, while
// version and original_filename may hold no value.
struct AddTestScript {
  Uuid request_uuid;
  std::string label;
  std::optional<std::string> version;
  std::optional<std::string> original_filename;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(AddTestScript, (request_uuid, "requestUuid"), (label, "label"), (version, "version"),
               (original_filename, "originalFilename"))
};

using GetTestScripts = detail::ObjectsByTag<"GetTestScripts">;
using GetTestScriptsMetadata = detail::ObjectsMetadata<"GetTestScriptsMetadata">;
using RemoveTestScripts = detail::ObjectsByTag<"RemoveTestScripts">;

// GPIO indexes have no upper bound here; the device judges them.
struct SetGPIODirection {
  Uuid request_uuid;
  Usize gpio_index;
  bool direction_out = false;
  VELTO_RECORD(SetGPIODirection, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"),
               (direction_out, "directionOut"))
};

// The read records carry only the index; the paired Set records add the value to write.
struct GetGPIODirection {
  Uuid request_uuid;
  Usize gpio_index;
  VELTO_RECORD(GetGPIODirection, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"))
};

struct SetGPIO {
  Uuid request_uuid;
  Usize gpio_index;
  // Defaults to false when the record is built in code without setting it.
  bool state = false;
  VELTO_RECORD(SetGPIO, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"), (state, "state"))
};

struct GetGPIO {
  Uuid request_uuid;
  Usize gpio_index;
  VELTO_RECORD(GetGPIO, (request_uuid, "requestUuid"), (gpio_index, "gpioIndex"))
};

using GetInfo = detail::RequestOnly<Family, "GetInfo">;

}  // namespace velto_types::commands::fixture
