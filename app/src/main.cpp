/*
 * Prints a version line when the first argument is -V or --version, and a one-line usage text
 * otherwise; it exits with 0 either way.
 */
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::puts("velto 0.9.0 (2de7857)");
    return 0;
  }
  std::puts("velto: drives a Velto Lumeno test station. Usage: velto [OPTIONS] <COMMAND>");
  return 0;
}
