#pragma once
// Paths the test programs take from their environment (ctest sets them; see
// tests/CMakeLists.txt) instead of having them compiled in: compiled code then
// names no folder of the checkout, and the compiler cache serves a clone in
// another folder.

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velto_test {

// The value of `variable`; a test that needs an unset one fails with this
// message instead of looking in the wrong place.
inline std::string path_from_environment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(variable) +
                             " is not set: ctest sets it; set it when running a test program by hand");
  }
  return value;
}

}  // namespace velto_test
