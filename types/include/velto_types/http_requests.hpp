#pragma once
// The JSON bodies the client sends, written with the compact writer.

#include <cstdint>
#include <optional>
#include <string>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::http_requests {

// Written as "{}": the body of requests that send no data.
struct Empty {
  VELTO_EMPTY_RECORD(Empty)
};

struct AuthLogin {
  std::string username;
  std::string password;
  VELTO_RECORD(AuthLogin, (username, "username"), (password, "password", json::secret))
};

struct AddToken {
  std::string label;
  std::uint64_t expires = 0;
  VELTO_RECORD(AddToken, (label, "label"), (expires, "expires"))
};

struct FixtureAddTestScript {
  std::optional<Uuid> request_uuid;
  std::string label;
  std::optional<std::string> version;
  std::optional<std::string> uploaded_file_path;
  std::optional<std::string> test_script_text;
  VELTO_RECORD(FixtureAddTestScript, (request_uuid, "requestUuid"), (label, "label"), (version, "version"),
               (uploaded_file_path, "uploadedFilePath"), (test_script_text, "testScriptText"))
};

struct FixtureRunTestScript {
  std::optional<Uuid> request_uuid;
  std::optional<std::string> uploaded_file_path;
  std::optional<std::string> test_script_text;
  VELTO_RECORD(FixtureRunTestScript, (request_uuid, "requestUuid"), (uploaded_file_path, "uploadedFilePath"),
               (test_script_text, "testScriptText"))
};

// Note the order: version before label.
struct FixtureSetTestScriptMetadata {
  std::optional<Uuid> request_uuid;
  std::optional<std::string> version;
  std::optional<std::string> label;
  VELTO_RECORD(FixtureSetTestScriptMetadata, (request_uuid, "requestUuid"), (version, "version"), (label, "label"))
};

// Label before version, and no request UUID.
struct DUTSetBinaryImageMetadata {
  std::optional<std::string> label;
  std::optional<std::string> version;
  VELTO_RECORD(DUTSetBinaryImageMetadata, (label, "label"), (version, "version"))
};

// Adds one tag to a test script, a binary image or a test suite.
struct AddTestSuiteTag {
  std::string tag;
  VELTO_RECORD(AddTestSuiteTag, (tag, "tag"))
};

struct SetBit {
  bool state = false;
  VELTO_RECORD(SetBit, (state, "state"))
};

struct SetDirection {
  bool direction_out = false;
  VELTO_RECORD(SetDirection, (direction_out, "directionOut"))
};

}  // namespace velto_types::http_requests
