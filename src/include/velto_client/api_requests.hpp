/*
 * Defines the payload records of every request and one tagged union, `ApiRequest`, that holds
 * exactly one of them. Each `VELTO_RECORD` pairs a C++ field with its camelCase JSON key, and
 * optional fields use `std::optional`. Templates over a `FixedString` name give records of the
 * same shape distinct record names. The variant list macro near the end is expanded inside
 * `ApiRequest`, which is built through `make`. The JSON codec specialisation at the bottom
 * declares writing and debug printing only.
 */
#pragma once
// The requests that the command line sends to the client thread, one per
// operation it wants carried out against the device.
//
// Every payload is a record named after its variant; records of the same
// shape share a template. The listing records show in log lines and in the
// message "Invalid argument combination: {:?}" through their debug texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velto_types/json/codec.hpp>
#include <velto_types/types.hpp>

namespace velto_client::api_requests {

using velto_types::Usize;
using velto_types::Uuid;

// One UUID: the request asked about, or the run whose output is wanted.
template <velto_types::json::FixedString Name>
struct ByUuid {
  // The UUID is mandatory here, unlike the `maybe_uuid` fields of the listing records, so a
  // request of these three kinds always names one object.
  Uuid uuid;
  // The record name is taken from the template argument, so `SystemGetRequestStatus`,
  // `TestScriptRunStdout` and `BinaryImageProgramStdout` share one layout but write and print
  // under their own names.
  VELTO_RECORD_NAMED(ByUuid, Name.view(), (uuid, "uuid"))
};

using SystemGetRequestStatus = ByUuid<"SystemGetRequestStatus">;
using TestScriptRunStdout = ByUuid<"TestScriptRunStdout">;
using BinaryImageProgramStdout = ByUuid<"BinaryImageProgramStdout">;

// A GPIO line by index (0 to 3).
template <velto_types::json::FixedString Name>
struct GpioIndex {
  // Nothing in this record checks the range given above; any `Usize` value can be stored and sent.
  Usize index;
  VELTO_RECORD_NAMED(GpioIndex, Name.view(), (index, "index"))
};

using FixtureGetGpioDirection = GpioIndex<"FixtureGetGpioDirection">;
using FixtureGetGpio = GpioIndex<"FixtureGetGpio">;

// The GPIO index is the same as in `GpioIndex`, but it carries the direction to apply as well.
struct FixtureSetGpioDirection {
  Usize index;
  // Because of the default, a record built without an explicit direction asks for an input line.
  bool direction_out = false;  // true for output
  VELTO_RECORD(FixtureSetGpioDirection, (index, "index"), (direction_out, "directionOut"))
};

struct FixtureSetGpio {
  Usize index;
  // Because of the default, a record built without an explicit state asks for the line to be off.
  bool state = false;  // true for on
  VELTO_RECORD(FixtureSetGpio, (index, "index"), (state, "state"))
};

// `label` is the only mandatory field. The script's content can come either inline or from a file,
// and this record does not require exactly one of them.
struct TestScriptAdd {
  std::string label;
  std::optional<std::string> maybe_version;
  std::optional<std::string> maybe_string;  // the script itself
  std::optional<std::string> maybe_file;    // path of the script file
  VELTO_RECORD(TestScriptAdd, (label, "label"), (maybe_version, "maybeVersion"), (maybe_string, "maybeString"),
               (maybe_file, "maybeFile"))
};

// Tags to add to and remove from one stored object.
template <velto_types::json::FixedString Name>
struct TagRequest {
  Uuid uuid;
  // Either list may be empty. A record with both lists empty is still well formed.
  std::vector<std::string> add;
  std::vector<std::string> remove;
  VELTO_RECORD_NAMED(TagRequest, Name.view(), (uuid, "uuid"), (add, "add"), (remove, "remove"))
};

using TestScriptTag = TagRequest<"TestScriptTag">;
using BinaryImageTag = TagRequest<"BinaryImageTag">;
using TestSuiteTag = TagRequest<"TestSuiteTag">;

// A listing or a single fetch of stored objects; `maybe_file` is where a
// single object's content is downloaded to.
template <velto_types::json::FixedString Name>
struct GetRequest {
  // All five fields are optional, so a default-constructed request sets no filter at all. Which
  // combinations are accepted is left to the code that handles the request.
  std::optional<Uuid> maybe_uuid;
  std::optional<std::string> maybe_tag;
  std::optional<bool> maybe_all;
  std::optional<bool> maybe_long;
  std::optional<std::string> maybe_file;
  VELTO_RECORD_NAMED(GetRequest, Name.view(), (maybe_uuid, "maybeUuid"), (maybe_tag, "maybeTag"),
                     (maybe_all, "maybeAll"), (maybe_long, "maybeLong"), (maybe_file, "maybeFile"))
};

using TestScriptGet = GetRequest<"TestScriptGet">;
using BinaryImageGet = GetRequest<"BinaryImageGet">;

struct TestScriptSet {
  // The UUID chooses the script to change, and it is the only mandatory field. Each optional field
  // stays unset when that attribute is not given.
  Uuid uuid;
  std::optional<std::string> maybe_label;
  std::optional<std::string> maybe_version;
  std::optional<std::string> maybe_string;
  std::optional<std::string> maybe_file;
  VELTO_RECORD(TestScriptSet, (uuid, "uuid"), (maybe_label, "maybeLabel"), (maybe_version, "maybeVersion"),
               (maybe_string, "maybeString"), (maybe_file, "maybeFile"))
};

// The removal of stored objects: one by UUID, those with a tag, or all.
template <velto_types::json::FixedString Name>
struct RemoveRequest {
  // The tag comes before the UUID here, while the `GetRequest` records put the UUID first. The
  // JSON keys are the same either way.
  std::optional<std::string> maybe_tag;
  std::optional<Uuid> maybe_uuid;
  std::optional<bool> maybe_all;
  VELTO_RECORD_NAMED(RemoveRequest, Name.view(), (maybe_tag, "maybeTag"), (maybe_uuid, "maybeUuid"),
                     (maybe_all, "maybeAll"))
};

using TestScriptRemove = RemoveRequest<"TestScriptRemove">;
using BinaryImageRemove = RemoveRequest<"BinaryImageRemove">;

struct TestScriptCheck {
  // There is no UUID here: the script to check is given only as inline text or as a file path.
  std::optional<std::string> maybe_string;
  std::optional<std::string> maybe_file;
  VELTO_RECORD(TestScriptCheck, (maybe_string, "maybeString"), (maybe_file, "maybeFile"))
};

struct TestScriptRun {
  // A run names its script in one of three ways: a stored UUID, inline text, or a file path.
  std::optional<Uuid> maybe_uuid;  // a stored script
  std::optional<std::string> maybe_string;
  std::optional<std::string> maybe_file;
  std::optional<std::uint64_t> maybe_timeout;  // seconds
  VELTO_RECORD(TestScriptRun, (maybe_uuid, "maybeUuid"), (maybe_string, "maybeString"), (maybe_file, "maybeFile"),
               (maybe_timeout, "maybeTimeout"))
};

struct TestScriptRunGet {
  // Two UUIDs with different meanings: `maybe_uuid` is written as `maybeUuid` and
  // `maybe_script_uuid` as `maybeScriptUuid`.
  std::optional<Uuid> maybe_uuid;
  std::optional<Uuid> maybe_script_uuid;
  std::optional<bool> maybe_all;
  std::optional<bool> maybe_long;
  VELTO_RECORD(TestScriptRunGet, (maybe_uuid, "maybeUuid"), (maybe_script_uuid, "maybeScriptUuid"),
               (maybe_all, "maybeAll"), (maybe_long, "maybeLong"))
};

struct TestScriptRunResults {
  // The UUID is mandatory. `maybe_file` is optional and is sent under the key `maybeFile`.
  Uuid uuid;
  std::optional<std::string> maybe_file;
  VELTO_RECORD(TestScriptRunResults, (uuid, "uuid"), (maybe_file, "maybeFile"))
};

struct TestScriptRunRemove {
  // This record has the same shape as `TestScriptRunGet` minus `maybe_long`.
  std::optional<Uuid> maybe_uuid;
  std::optional<Uuid> maybe_script_uuid;
  std::optional<bool> maybe_all;
  VELTO_RECORD(TestScriptRunRemove, (maybe_uuid, "maybeUuid"), (maybe_script_uuid, "maybeScriptUuid"),
               (maybe_all, "maybeAll"))
};

struct BinaryImageAdd {
  // Unlike `TestScriptAdd`, both the label and the file path are mandatory here, and only the
  // version is optional.
  std::string label;
  std::string file;
  std::optional<std::string> maybe_version;
  VELTO_RECORD(BinaryImageAdd, (label, "label"), (file, "file"), (maybe_version, "maybeVersion"))
};

struct BinaryImageSet {
  // This record has the same shape as `TestScriptSet` without the inline-text field, so a
  // replacement image can be given only as a file path.
  Uuid uuid;
  std::optional<std::string> maybe_label;
  std::optional<std::string> maybe_version;
  std::optional<std::string> maybe_file;
  VELTO_RECORD(BinaryImageSet, (uuid, "uuid"), (maybe_label, "maybeLabel"), (maybe_version, "maybeVersion"),
               (maybe_file, "maybeFile"))
};

struct BinaryImageProgramStart {
  // Either source field may be unset. This record does not check that one of them is present.
  std::optional<Uuid> maybe_uuid;              // a stored image
  std::optional<std::string> maybe_file;       // an image file
  std::optional<std::uint64_t> maybe_timeout;  // seconds
  VELTO_RECORD(BinaryImageProgramStart, (maybe_uuid, "maybeUuid"), (maybe_file, "maybeFile"),
               (maybe_timeout, "maybeTimeout"))
};

struct BinaryImageProgramGet {
  std::optional<Uuid> maybe_uuid;
  // The second UUID is written as `maybeBinaryUuid`; in the matching test script and test suite
  // records the second UUID carries the script or suite in its key instead.
  std::optional<Uuid> maybe_binary_uuid;
  std::optional<bool> maybe_all;
  std::optional<bool> maybe_long;
  VELTO_RECORD(BinaryImageProgramGet, (maybe_uuid, "maybeUuid"), (maybe_binary_uuid, "maybeBinaryUuid"),
               (maybe_all, "maybeAll"), (maybe_long, "maybeLong"))
};

struct BinaryImageProgramRemove {
  std::optional<Uuid> maybe_uuid;
  std::optional<Uuid> maybe_binary_uuid;
  std::optional<bool> maybe_all;
  VELTO_RECORD(BinaryImageProgramRemove, (maybe_uuid, "maybeUuid"), (maybe_binary_uuid, "maybeBinaryUuid"),
               (maybe_all, "maybeAll"))
};

struct TestSuiteAdd {
  // Both paths are optional, and this record places no requirement on how many of them are set.
  std::optional<std::string> maybe_bundle;  // bundle file path
  std::optional<std::string> maybe_spec;    // specification file path
  VELTO_RECORD(TestSuiteAdd, (maybe_bundle, "maybeBundle"), (maybe_spec, "maybeSpec"))
};

struct TestSuiteGet {
  // `TestSuiteGet` has the same shape as `GetRequest` minus `maybe_file`, so it cannot carry a
  // download path.
  std::optional<Uuid> maybe_uuid;
  std::optional<std::string> maybe_tag;
  std::optional<bool> maybe_all;
  std::optional<bool> maybe_long;
  VELTO_RECORD(TestSuiteGet, (maybe_uuid, "maybeUuid"), (maybe_tag, "maybeTag"), (maybe_all, "maybeAll"),
               (maybe_long, "maybeLong"))
};

// A bundle written locally from a test suite's spec.yaml and the files it lists.
struct TestSuiteBuild {
  // `label` and `output` are mandatory strings. `binaries` and `scripts` are lists of strings that
  // may be empty.
  std::string label;
  std::string output;
  std::optional<std::string> maybe_spec;
  std::vector<std::string> binaries;
  std::vector<std::string> scripts;
  VELTO_RECORD(TestSuiteBuild, (label, "label"), (output, "output"), (maybe_spec, "maybeSpec"), (binaries, "binaries"),
               (scripts, "scripts"))
};

struct TestSuiteRemove {
  std::optional<std::string> maybe_tag;
  std::optional<Uuid> maybe_uuid;
  std::optional<bool> maybe_all;
  // This is the only removal record with a fourth field, written as `maybeKeepLinked`.
  std::optional<bool> maybe_keep_linked;
  VELTO_RECORD(TestSuiteRemove, (maybe_tag, "maybeTag"), (maybe_uuid, "maybeUuid"), (maybe_all, "maybeAll"),
               (maybe_keep_linked, "maybeKeepLinked"))
};

struct TestSuiteRunStart {
  // Unlike script runs and image programming, a suite run can only start from a stored UUID.
  Uuid uuid;
  std::optional<std::uint64_t> maybe_timeout;  // seconds
  VELTO_RECORD(TestSuiteRunStart, (uuid, "uuid"), (maybe_timeout, "maybeTimeout"))
};

struct TestSuiteRunGet {
  // The second UUID is written as `maybeSuiteUuid`.
  std::optional<Uuid> maybe_uuid;
  std::optional<Uuid> maybe_suite_uuid;
  std::optional<bool> maybe_all;
  std::optional<bool> maybe_long;
  VELTO_RECORD(TestSuiteRunGet, (maybe_uuid, "maybeUuid"), (maybe_suite_uuid, "maybeSuiteUuid"),
               (maybe_all, "maybeAll"), (maybe_long, "maybeLong"))
};

struct TestSuiteRunRemove {
  std::optional<Uuid> maybe_uuid;
  std::optional<Uuid> maybe_suite_uuid;
  std::optional<bool> maybe_all;
  VELTO_RECORD(TestSuiteRunRemove, (maybe_uuid, "maybeUuid"), (maybe_suite_uuid, "maybeSuiteUuid"),
               (maybe_all, "maybeAll"))
};

// X-macro with one `X(variant name, payload type)` entry per request kind. The eleven entries with
// `Unit` carry no data. Every payload type must already be declared where the macro is expanded.
#define VELTO_API_REQUEST_VARIANTS(X)                   \
  X(SystemGetInfo, ::velto_types::json::Unit)           \
  X(SystemGetRequests, ::velto_types::json::Unit)       \
  X(SystemGetRequestStatus, SystemGetRequestStatus)     \
  X(SystemWatch, ::velto_types::json::Unit)             \
  X(SystemGetState, ::velto_types::json::Unit)          \
  X(SystemPause, ::velto_types::json::Unit)             \
  X(SystemResume, ::velto_types::json::Unit)            \
  X(SystemStop, ::velto_types::json::Unit)              \
  X(SystemAbort, ::velto_types::json::Unit)             \
  X(SystemSendLogs, ::velto_types::json::Unit)          \
  X(DutRestart, ::velto_types::json::Unit)              \
  X(FixtureSetGpioDirection, FixtureSetGpioDirection)   \
  X(FixtureGetGpioDirection, FixtureGetGpioDirection)   \
  X(FixtureSetGpio, FixtureSetGpio)                     \
  X(FixtureGetGpio, FixtureGetGpio)                     \
  X(FixtureRestart, ::velto_types::json::Unit)          \
  X(TestScriptAdd, TestScriptAdd)                       \
  X(TestScriptTag, TestScriptTag)                       \
  X(TestScriptGet, TestScriptGet)                       \
  X(TestScriptSet, TestScriptSet)                       \
  X(TestScriptRemove, TestScriptRemove)                 \
  X(TestScriptCheck, TestScriptCheck)                   \
  X(TestScriptRun, TestScriptRun)                       \
  X(TestScriptRunGet, TestScriptRunGet)                 \
  X(TestScriptRunStdout, TestScriptRunStdout)           \
  X(TestScriptRunResults, TestScriptRunResults)         \
  X(TestScriptRunRemove, TestScriptRunRemove)           \
  X(BinaryImageAdd, BinaryImageAdd)                     \
  X(BinaryImageTag, BinaryImageTag)                     \
  X(BinaryImageGet, BinaryImageGet)                     \
  X(BinaryImageSet, BinaryImageSet)                     \
  X(BinaryImageRemove, BinaryImageRemove)               \
  X(BinaryImageProgramStart, BinaryImageProgramStart)   \
  X(BinaryImageProgramGet, BinaryImageProgramGet)       \
  X(BinaryImageProgramStdout, BinaryImageProgramStdout) \
  X(BinaryImageProgramRemove, BinaryImageProgramRemove) \
  X(TestSuiteAdd, TestSuiteAdd)                         \
  X(TestSuiteTag, TestSuiteTag)                         \
  X(TestSuiteGet, TestSuiteGet)                         \
  X(TestSuiteBuild, TestSuiteBuild)                     \
  X(TestSuiteRemove, TestSuiteRemove)                   \
  X(TestSuiteRunStart, TestSuiteRunStart)               \
  X(TestSuiteRunGet, TestSuiteRunGet)                   \
  X(TestSuiteRunRemove, TestSuiteRunRemove)

// Copying, moving, destruction, comparison, writing and debug printing are
// compiled once, in api_requests.cpp: each visits every variant.
struct ApiRequest {
  // The union is generated by expanding `VELTO_API_REQUEST_VARIANTS`, which is where the `Kind`
  // used by `make` comes from.
  VELTO_UNION_OUT_OF_LINE(ApiRequest, External, VELTO_API_REQUEST_VARIANTS)

  // Builds the variant `K`, for instance `make<Kind::SystemPause>()`.
  template <Kind K, class... A>
  static ApiRequest make(A&&... args) {
    return ApiRequest(std::in_place_index<static_cast<std::size_t>(K)>, std::forward<A>(args)...);
  }
};

}  // namespace velto_client::api_requests

namespace velto_types::json {

// Only `write` and `debug` are declared, so this specialisation lets an `ApiRequest` be encoded to
// JSON and printed, but it declares no way to decode one.
template <>
struct Codec<velto_client::api_requests::ApiRequest> {
  static void write(Writer& w, const velto_client::api_requests::ApiRequest& v);
  static void debug(debug::Writer& d, const velto_client::api_requests::ApiRequest& v);
};

}  // namespace velto_types::json
