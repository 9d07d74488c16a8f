#include <cstdio>
#include <cstdlib>

#include "app.hpp"
#include "heap.hpp"

// The process ends here, explicitly: a worker thread left behind after a
// deadline must not hold it, nor run into the teardown of static state.
int main(int argc, char** argv) {
  velto::heap::use_huge_pages();
  const int code = velto::main(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
