/*
 * Declares the payloads of the single test-case commands; each names the case by test_case_uuid
 * next to request_uuid, and the set and modify records also carry a specification file.
 */
#pragma once
// Payloads of the commands on single test cases.

#include <string>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::test_cases {

struct SetTestCase {
  Uuid request_uuid;
  Uuid test_case_uuid;
  std::string specification_file;
  VELTO_RECORD(SetTestCase, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"),
               (specification_file, "specificationFile"))
};

struct GetTestCase {
  Uuid request_uuid;
  Uuid test_case_uuid;
  VELTO_RECORD(GetTestCase, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"))
};

// Same fields and wire keys as SetTestCase; only the record's name tells the two commands apart.
struct ModifyTestCase {
  Uuid request_uuid;
  Uuid test_case_uuid;
  std::string specification_file;
  VELTO_RECORD(ModifyTestCase, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"),
               (specification_file, "specificationFile"))
};

struct RemoveTestCase {
  Uuid request_uuid;
  Uuid test_case_uuid;
  VELTO_RECORD(RemoveTestCase, (request_uuid, "requestUuid"), (test_case_uuid, "testCaseUuid"))
};

}  // namespace velto_types::commands::test_cases
