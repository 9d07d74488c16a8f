// Standard output of printed JSON: whole and in order after what stdio held,
// through interrupted and partial writes and a non-blocking pipe that fills,
// and nothing more after the first write that failed; standard error through
// a non-blocking pipe. Each case prints in a child process whose standard
// output (or error) is a pipe or a device, as the program's would be.

#include "shared/print.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <velto_types/http_responses.hpp>

namespace print_test {

namespace {

namespace rsp = velto_types::http_responses;
using velto_types::DateTime;
using velto_types::Uuid;

// A run listing of `count` records: a few hundred bytes of pretty text each.
rsp::HTTPResponse listing(std::size_t count) {
  rsp::TestScriptRunsDataResponse data;
  for (std::size_t i = 0; i < count; ++i) {
    Uuid::Bytes bytes{};
    for (std::size_t b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(i >> (8 * b));
    velto_types::types::TestScriptRun run;
    run.uuid = Uuid(bytes);
    run.test_script_sha256 = std::string(64, 'a' + static_cast<char>(i % 6));
    run.test_script_version = "1." + std::to_string(i % 10) + "\t\"x\"";
    run.start_time = DateTime(1'700'000'000 + static_cast<std::int64_t>(i), 0);
    run.finish_time = DateTime(1'700'000'060 + static_cast<std::int64_t>(i), 250'000'000);
    data.test_script_runs.emplace(run.uuid, run);
  }
  return rsp::HTTPResponse(std::move(data));
}

enum class Output : std::uint8_t {
  Pipe,             // read whole by the parent
  FullDevice,       // /dev/full
  ClosedPipe,       // a pipe whose reading end is closed (SIGPIPE ignored)
  NonBlockingPipe,  // full after 64 KiB, read whole from a moment after the child started
};

struct Printed {
  std::string text;  // what reached the pipe
  int failure = -1;  // the error number stdout_failure() gave, 0 for none
};

// Runs `body` in a child with standard output (or `stream`) as `output`; the
// child ends with the error number of the failed write, if one failed.
Printed print_in_child(Output output, const std::function<void()>& body, int stream = STDOUT_FILENO) {
  int ends[2] = {-1, -1};
  if (output != Output::FullDevice) {
    EXPECT_EQ(::pipe(ends), 0);
  }
  if (output == Output::ClosedPipe) ::close(ends[0]);
  // What gtest printed must not be written again by the child.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    int target = ends[1];
    if (output == Output::FullDevice) target = ::open("/dev/full", O_WRONLY);
    if (output == Output::NonBlockingPipe) ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) | O_NONBLOCK);
    if (output == Output::ClosedPipe) std::signal(SIGPIPE, SIG_IGN);
    if (target < 0 || ::dup2(target, stream) < 0) ::_exit(200);
    if (output != Output::ClosedPipe && output != Output::FullDevice) ::close(ends[0]);
    body();
    ::_exit(velto::shared::stdout_failure().value_or(0));
  }
  Printed printed;
  if (ends[1] >= 0) ::close(ends[1]);
  int status = 0;
  if (output == Output::NonBlockingPipe) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (output == Output::Pipe || output == Output::NonBlockingPipe) {
    char chunk[4096];
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      printed.text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (output == Output::Pipe || output == Output::NonBlockingPipe) ::close(ends[0]);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  printed.failure = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return printed;
}

void on_alarm(int) {}

// Interrupts the process every 50 microseconds, so that writes to a full
// pipe end early: with nothing written (EINTR) or with part of it.
void interrupt_often() {
  struct sigaction action {};
  action.sa_handler = on_alarm;  // no SA_RESTART
  ::sigaction(SIGALRM, &action, nullptr);
  const itimerval every{{0, 50}, {0, 50}};
  ::setitimer(ITIMER_REAL, &every, nullptr);
}

void stop_interrupting() {
  const itimerval never{};
  ::setitimer(ITIMER_REAL, &never, nullptr);
}

TEST(PrintJson, ReachesStandardOutputWholeAndInOrder) {
  const rsp::HTTPResponse value = listing(6000);
  const std::string json = velto_types::json::to_string_pretty(value) + "\n";
  ASSERT_GT(json.size(), 2'000'000u);
  struct Case {
    const char* name;
    Output output;
    std::function<void()> before;
    std::string printed_before;
  };
  const Case cases[] = {
      // Text stdio still holds (no line end) goes out before the JSON.
      {"after stdio", Output::Pipe, [] { std::fputs("before ", stdout); }, "before "},
      {"interrupted", Output::Pipe, interrupt_often, ""},
      // Handed over non-blocking: a full pipe is waited on, not a failure.
      {"non-blocking, read late", Output::NonBlockingPipe, [] {}, ""},
  };
  for (const Case& c : cases) {
    const Printed printed = print_in_child(c.output, [&] {
      c.before();
      velto::shared::print_json(value);
      stop_interrupting();
      velto::shared::velto_print("after\n");
    });
    EXPECT_EQ(printed.failure, 0) << c.name;
    EXPECT_EQ(printed.text.size(), c.printed_before.size() + json.size() + 6) << c.name;
    EXPECT_TRUE(printed.text == c.printed_before + json + "after\n") << c.name;
  }
}

TEST(PrintJson, NothingMoreAfterTheFirstFailedWrite) {
  const rsp::HTTPResponse value = listing(3000);
  const std::string json = velto_types::json::to_string_pretty(value) + "\n";
  struct Case {
    const char* name;
    Output output;
    int failure;
  };
  const Case cases[] = {
      {"full device", Output::FullDevice, ENOSPC},
      {"closed pipe", Output::ClosedPipe, EPIPE},
  };
  for (const Case& c : cases) {
    const Printed printed = print_in_child(c.output, [&] {
      velto::shared::print_json(value);
      velto::shared::print_json(value);
      velto::shared::velto_print("after\n");
    });
    EXPECT_EQ(printed.failure, c.failure) << c.name;
    // A beginning of the first text at most, never anything after it.
    EXPECT_LT(printed.text.size(), json.size()) << c.name;
    EXPECT_TRUE(json.starts_with(printed.text)) << c.name;
  }
}

TEST(WriteStderr, WaitsWhileANonBlockingPipeIsFull) {
  std::string text;
  for (int line = 0; text.size() < 1'000'000; ++line) text += "Error: line " + std::to_string(line) + "\n";
  const Printed printed =
      print_in_child(Output::NonBlockingPipe, [&] { velto::shared::write_stderr(text); }, STDERR_FILENO);
  EXPECT_EQ(printed.failure, 0);
  EXPECT_TRUE(printed.text == text) << printed.text.size() << " of " << text.size() << " bytes";
}

}  // namespace

}  // namespace print_test
