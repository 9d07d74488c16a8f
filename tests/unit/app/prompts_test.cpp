// The password prompt on a terminal: echo off while it reads, and the
// program's own signal handling undisturbed by it.

#include "prompts.hpp"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/pseudo_terminal.hpp"

namespace prompts_test {

namespace {

// What the program's own SIGINT handler saw when it ran.
std::atomic<int> interrupts{0};
std::atomic<bool> echo_when_interrupted{false};

void counting_handler(int) {
  termios now{};
  ::tcgetattr(STDIN_FILENO, &now);
  echo_when_interrupted = (now.c_lflag & ECHO) != 0;
  ++interrupts;
}

// Polls until the terminal's echo flag is `on`; false after a generous bound.
bool wait_for_echo(int terminal, bool on) {
  for (int i = 0; i < 3000; ++i) {
    termios now{};
    if (::tcgetattr(terminal, &now) == 0 && ((now.c_lflag & ECHO) != 0) == on) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A signal during the password read reaches the handler the program had
// installed, with the terminal echoing again; when that handler lets the
// program go on, so does the read, and the handler stays in place.
TEST(PasswordPrompt, SignalDuringTheReadReachesTheEarlierHandler) {
  const velto_test::PseudoTerminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_GE(::dup2(terminal, STDIN_FILENO), 0);
  std::clearerr(stdin);
  struct sigaction mine {};
  mine.sa_handler = counting_handler;
  mine.sa_flags = SA_RESTART;
  ::sigemptyset(&mine.sa_mask);
  struct sigaction original {};
  ASSERT_EQ(::sigaction(SIGINT, &mine, &original), 0);
  interrupts = 0;

  const pthread_t reader = ::pthread_self();
  bool quiet_first = false, interrupted = false;
  std::thread typist([&] {
    quiet_first = wait_for_echo(terminal, false);
    if (quiet_first) ::pthread_kill(reader, SIGINT);
    for (int i = 0; i < 3000 && interrupts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    interrupted = interrupts == 1;
    const std::string line = "  s3cret-pa55 \n";
    EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  });
  const std::string password = velto::prompts::prompt_password();
  typist.join();

  termios after{};
  ::tcgetattr(terminal, &after);
  struct sigaction in_place {};
  ::sigaction(SIGINT, &original, &in_place);
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  std::clearerr(stdin);

  EXPECT_TRUE(quiet_first);
  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(echo_when_interrupted);
  EXPECT_EQ(password, "s3cret-pa55");
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(in_place.sa_handler, &counting_handler);
}

}  // namespace

}  // namespace prompts_test
