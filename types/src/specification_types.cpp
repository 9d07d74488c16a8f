/*
 * Entry points for test suite maps, test case lists and single test suites. Each one hands its
 * type to the generic json::from_slice, json::from_file or json::write_value, which parse JSON
 * text or a file or write through a json::Writer.
 */
#include "velto_types/specification_types.hpp"

namespace velto_types::specification_types {

Result<TestSuiteMap, json::Error> read_test_suite_map(std::string_view body) {
  return json::from_slice<TestSuiteMap>(body);
}

Result<TestCaseList, json::Error> read_test_case_list(std::string_view body) {
  return json::from_slice<TestCaseList>(body);
}

Result<TestSuite, json::Error> read_test_suite_file(std::FILE* file) { return json::from_file<TestSuite>(file); }

// The key is written before the value, so this is meant to be called while an object is open in w.
void write_test_suites_field(json::Writer& w, std::string_view key, const TestSuiteMap& suites) {
  w.key(key);
  json::write_value(w, suites);
}

void write_test_case_list(json::Writer& w, const TestCaseList& cases) { json::write_value(w, cases); }

}  // namespace velto_types::specification_types
