/*
 * Tests the global logger. It checks which levels each verbosity count turns on, the exact text
 * format_line produces in plain and coloured style, and how the logging macros and lg::write
 * behave. Formatting is checked with fixed times against literal strings. Output to standard error
 * is checked by pointing descriptor 2 at a temporary file or a pseudo terminal and reading back
 * what arrived. The Log fixture resets level and sink around each test, and capture() swaps in a
 * sink that appends to a vector.
 */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/log.hpp>

#include "support/pseudo_terminal.hpp"

namespace log_test {

namespace {

namespace lg = velto_client::log;
using lg::Level;

// The level and the sink are global: every test starts and ends with logging
// off and lines going to standard error.
class Log : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    lg::set_level_from_verbosity(0);
    lg::set_sink({});
  }

  // Collects the lines written from now on.
  std::vector<std::string>& capture() {
    // The sink appends with no lock, so capture suits tests that log from the test thread only;
    // each stored line keeps its trailing line end.
    lg::set_sink([this](std::string_view line) { lines_.emplace_back(line); });
    return lines_;
  }

 private:
  std::vector<std::string> lines_;
};

TEST_F(Log, LevelsEnabledPerVerbosityCount) {
  struct Case {
    unsigned count;
    bool error, warn, info, debug;
  };
  // Verbosity 1 enables only errors, 2 adds warnings and info together, and 3 or more adds debug;
  // the count of 9 shows that counts above 3 behave like 3.
  const Case cases[] = {
      {0, false, false, false, false}, {1, true, false, false, false}, {2, true, true, true, false},
      {3, true, true, true, true},     {9, true, true, true, true},
  };
  for (const Case& c : cases) {
    // Names the count in any failure message, since every case runs the same four expectations.
    SCOPED_TRACE(c.count);
    lg::set_level_from_verbosity(c.count);
    EXPECT_EQ(lg::enabled(Level::Error), c.error);
    EXPECT_EQ(lg::enabled(Level::Warn), c.warn);
    EXPECT_EQ(lg::enabled(Level::Info), c.info);
    EXPECT_EQ(lg::enabled(Level::Debug), c.debug);
  }
}

TEST_F(Log, LineFormat) {
  // 2026-12-16T07:46:35Z, plus a fraction that must not show.
  const auto when =
      std::chrono::system_clock::time_point(std::chrono::seconds(1797407195)) + std::chrono::milliseconds(999);
  struct Case {
    Level level;
    const char* target;
    const char* line;
  };
  // Level names are padded to five characters, so WARN and INFO get a trailing space and every
  // target starts in the same column; the 999 ms are dropped, not rounded up.
  const Case cases[] = {
      {Level::Error, "velto", "[2026-12-16T07:46:35Z ERROR velto] boom\n"},
      {Level::Warn, "velto::shared", "[2026-12-16T07:46:35Z WARN  velto::shared] boom\n"},
      {Level::Info, "velto_client", "[2026-12-16T07:46:35Z INFO  velto_client] boom\n"},
      {Level::Debug, "velto_client::shared", "[2026-12-16T07:46:35Z DEBUG velto_client::shared] boom\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lg::format_line(c.level, c.target, "boom", when), c.line);
  }
  // Single-digit fields keep their zeros; the epoch is midnight UTC whatever
  // the local time zone.
  EXPECT_EQ(lg::format_line(Level::Info, "velto", "{}", std::chrono::system_clock::time_point{}),
            "[1970-01-01T00:00:00Z INFO  velto] {}\n");
}

TEST_F(Log, FurtherLinesOfAMessageAreIndented) {
  const auto epoch = std::chrono::system_clock::time_point{};
  const std::string head = "[1970-01-01T00:00:00Z DEBUG velto] ";
  struct Case {
    const char* message;
    const char* rest;
  };
  // Each line end inside the message is followed by a four-space indent and the whole line gets
  // one final line end, so a trailing "\n" leaves an indented empty line and a leading one leaves
  // an empty first line.
  const Case cases[] = {
      {"one line", "one line\n"},
      {"Successfully read config:\nConfig { hostname: \"h\" }",
       "Successfully read config:\n    Config { hostname: \"h\" }\n"},
      {"a\nb\nc", "a\n    b\n    c\n"},
      {"a\n\nb", "a\n    \n    b\n"},
      {"ends with a line end\n", "ends with a line end\n    \n"},
      {"\nstarts with one", "\n    starts with one\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(lg::format_line(Level::Debug, "velto", c.message, epoch), head + c.rest);
  }
}

TEST_F(Log, ColouredLevelNamesAndBrackets) {
  const auto epoch = std::chrono::system_clock::time_point{};
  // Each bracket is wrapped in its own escape sequence and ended by the reset sequence \x1b[0m, so
  // only the bracket takes that style.
  const std::string open = "\x1b[90m[\x1b[0m";
  const std::string close = "\x1b[90m]\x1b[0m";
  const std::string time = "1970-01-01T00:00:00Z ";
  struct Case {
    Level level;
    const char* name;
  };
  // The padding space of WARN and INFO comes after the reset, outside the coloured name, so
  // columns still line up in coloured output.
  const Case cases[] = {
      {Level::Error, "\x1b[1;31mERROR\x1b[0m"},
      {Level::Warn, "\x1b[33mWARN\x1b[0m "},
      {Level::Info, "\x1b[32mINFO\x1b[0m "},
      {Level::Debug, "\x1b[34mDEBUG\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lg::level_name(c.level));
    EXPECT_EQ(lg::format_line(c.level, "velto::shared", "a\nb", epoch, lg::Style::Coloured),
              open + time + c.name + " velto::shared" + close + " a\n    b\n");
  }
  // The plain form has no escape sequence at all.
  for (const Case& c : cases) {
    // Leaving out the style argument gives the plain form.
    EXPECT_EQ(lg::format_line(c.level, "velto", "m", epoch).find('\x1b'), std::string::npos);
  }
}

// Runs `body` with standard error going to `fd`, then puts it back.
template <typename Body>
void with_stderr_on(int fd, Body body) {
  // Buffered standard error output is flushed first so nothing written earlier lands in fd.
  std::fflush(stderr);
  // dup keeps a copy of the original descriptor so it can be put back after body runs; a failing
  // ASSERT returns from this function before body is called.
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
  body();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

TEST_F(Log, NoEscapeSequenceWhenStandardErrorIsNoTerminal) {
  // mkstemp replaces the XXXXXX with a unique suffix and opens the file; a regular file is not a
  // terminal, so the logger must choose the plain style.
  char path[] = "/tmp/velto_log_plain_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  lg::set_level_from_verbosity(3);
  with_stderr_on(fd, [] {
    VELTO_LOG_ERROR("velto", "e");
    VELTO_LOG_DEBUG("velto", "d\nd");
  });
  ::close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  // [-0-9T:]{19} matches the 19 characters of a timestamp such as 1970-01-01T00:00:00, and the
  // debug message's second line must carry the four-space indent.
  const std::regex expected(R"(\[[-0-9T:]{19}Z ERROR velto\] e\n\[[-0-9T:]{19}Z DEBUG velto\] d\n    d\n)");
  EXPECT_TRUE(std::regex_match(text.str(), expected)) << text.str();
}

TEST_F(Log, ColouredWhenStandardErrorIsATerminal) {
  // The terminal end of the pseudo terminal is used as standard error, and the test reads what the
  // logger wrote from the master end.
  const velto_test::PseudoTerminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);  // line ends as written, no "\r" added
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);

  lg::set_level_from_verbosity(1);
  with_stderr_on(terminal, [] { VELTO_LOG_ERROR("velto", "on a terminal"); });

  std::string text;
  // Reading stops at the first line end; poll waits up to 30 s for each chunk, so a silent logger
  // fails the test instead of hanging it.
  while (text.find('\n') == std::string::npos) {
    pollfd ready{master, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 30000), 1) << "nothing arrived: " << text;
    char buffer[512];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const std::regex expected(
      "\x1b\\[90m\\[\x1b\\[0m[-0-9T:]{19}Z \x1b\\[1;31mERROR\x1b\\[0m velto\x1b\\[90m\\]\x1b\\[0m on a terminal\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(Log, MacrosWriteOnlyEnabledLevels) {
  auto& lines = capture();
  // Verbosity 2 writes error, warning and info but drops debug, so three lines are expected, and
  // each {} is filled with the next argument.
  lg::set_level_from_verbosity(2);
  VELTO_LOG_ERROR("velto", "error {}", 1);
  VELTO_LOG_WARN("velto::shared", "warn {}", "two");
  VELTO_LOG_INFO("velto_client", "info");
  VELTO_LOG_DEBUG("velto_client::shared", "debug {}", "hidden");

  ASSERT_EQ(lines.size(), 3u);
  const std::string time = R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(time + R"(ERROR velto\] error 1\n)"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(time + R"(WARN  velto::shared\] warn two\n)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(time + R"(INFO  velto_client\] info\n)"))) << lines[2];

  lines.clear();
  lg::set_level_from_verbosity(0);
  VELTO_LOG_ERROR("velto", "nothing");
  // lg::write checks the level itself, so even a direct call writes nothing at verbosity 0.
  lg::write(Level::Error, "velto", "nothing either");
  EXPECT_TRUE(lines.empty());
}

TEST_F(Log, LineShowsTheCurrentUtcTime) {
  auto& lines = capture();
  lg::set_level_from_verbosity(1);
  // before is rounded down to a whole second because the line shows only whole seconds, and each
  // second up to after is then tried as the line's time.
  const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  VELTO_LOG_ERROR("velto", "now");
  const auto after = std::chrono::system_clock::now();
  ASSERT_EQ(lines.size(), 1u);
  // The line's time is one of the whole seconds between before and after.
  bool matched = false;
  for (auto t = before; t <= after; t += std::chrono::seconds(1)) {
    matched = matched || lines[0] == lg::format_line(Level::Error, "velto", "now", t);
  }
  EXPECT_TRUE(matched) << lines[0];
}

TEST_F(Log, ArgumentsAreEvaluatedOnlyWhenTheLineIsWritten) {
  capture();
  int calls = 0;
  // costly counts its calls, so the count shows whether the macro evaluated its arguments.
  const auto costly = [&calls] {
    ++calls;
    return std::string("costly");
  };
  lg::set_level_from_verbosity(2);
  VELTO_LOG_DEBUG("velto_client", "{}", costly());
  EXPECT_EQ(calls, 0);
  // At verbosity 1 only errors are written, so neither the warning nor the info line evaluates its
  // argument.
  lg::set_level_from_verbosity(1);
  VELTO_LOG_WARN("velto_client", "{}", costly());
  VELTO_LOG_INFO("velto_client", "{}", costly());
  EXPECT_EQ(calls, 0);
  lg::set_level_from_verbosity(3);
  VELTO_LOG_DEBUG("velto_client", "{}", costly());
  // Only the enabled debug line evaluates costly, exactly once.
  EXPECT_EQ(calls, 1);
}

TEST_F(Log, MacroIsOneStatement) {
  auto& lines = capture();
  lg::set_level_from_verbosity(1);
  // An if without braces around the macro must keep its else.
  const bool take_else = lines.empty();
  if (!take_else)
    VELTO_LOG_ERROR("velto", "if");
  else
    VELTO_LOG_ERROR("velto", "else");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] else\n"), std::string::npos);
}

// Lines from many threads reach standard error whole, one per line.
TEST_F(Log, StandardErrorLinesFromThreadsDoNotInterleave) {
  char path[] = "/tmp/velto_log_test_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);

  lg::set_level_from_verbosity(3);
  // 8 threads each write 200 debug lines with a 300-character payload, making long lines in which
  // interleaving would show.
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string payload(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kLines; ++i) {
        VELTO_LOG_DEBUG("velto_client::test", "thread {} line {} {}", t, i, payload);
      }
    });
  }
  for (auto& th : threads) th.join();
  lg::set_level_from_verbosity(0);

  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);

  const std::regex line_re(
      R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z DEBUG velto_client::test\] thread (\d+) line (\d+) x{300})");
  // next[t] is the line number expected next from thread t, so each thread's lines must arrive in
  // order even though threads mix freely.
  std::vector<int> next(kThreads, 0);
  int count = 0;
  std::string line;
  while (std::getline(text, line)) {
    std::smatch m;
    // Each line must match as a whole, so a line cut into or joined with another fails here.
    ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
    ++count;
  }
  // 1600 lines in total shows that none were lost or merged.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace

}  // namespace log_test
