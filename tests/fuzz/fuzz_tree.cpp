// libFuzzer target: see check_tree in checks.hpp.

#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = velto_fuzz::check_tree({reinterpret_cast<const char*>(data), size});
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    // Printing the failure text and then aborting makes libFuzzer treat this input as a crash and
    // save it.
    std::abort();
  }
  return 0;
}
