#pragma once
// A pseudo-terminal pair for tests of what a program does on a terminal:
// `terminal` is the side a program reads and writes as its terminal,
// `master` the side a test types into and reads back from. Both are closed
// with the object.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace velto_test {

struct PseudoTerminal {
  int master = -1;
  int terminal = -1;

  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal >= 0) ::close(terminal);
    if (master >= 0) ::close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool open() const { return master >= 0 && terminal >= 0; }
};

}  // namespace velto_test
