#include <cstdio>
#include <cstdlib>

#include <velto_client/file_io.hpp>

#include "app.hpp"
#include "heap.hpp"

// The process ends here, explicitly: a worker thread left behind after a
// deadline must not hold it, nor run into the teardown of static state.
int main(int argc, char** argv) {
  // First: before anything is opened under the number of a closed standard
  // stream, and before any thread opens a descriptor a target could name.
  velto_client::file_io::take_inherited_descriptors();
  velto::heap::use_huge_pages();
  const int code = velto::main(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
