// The event waits, fed by a message channel that the test fills: no network.

#include "shared/event_waits.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/log.hpp>
#include <velto_client/websocket.hpp>

#include "support/log_capture.hpp"

namespace event_waits_test {

namespace {

namespace sh = velto_client::shared;
namespace ch = velto_client::channel;
namespace ws = velto_client::websocket;
namespace err = velto_client::error;
namespace ev = velto_types::events;
using velto_client::api_requests::ApiRequest;
using velto_client::api_responses::ApiResponse;
using velto_types::Uuid;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velto_test::LogCapture;

// `ours` is the request UUID every wait below is given; texts built with `theirs` carry a
// different request UUID and must be passed over, so the cases can mix both and check that only
// `ours` ends a wait.
const Uuid ours = Uuid::parse("0a0a0a0a-0000-4000-8000-00000000000a").value();
const Uuid theirs = Uuid::parse("0b0b0b0b-0000-4000-8000-00000000000b").value();
const std::string ours_text = ours.to_string();
const std::string theirs_text = theirs.to_string();
// Used as `binaryImageProgramUuid` in the program texts and as the one member of `testScriptUuids`
// in the change texts, so tests can compare the parsed event's fields against it.
const Uuid program_run = Uuid::parse("0c0c0c0c-0000-4000-8000-00000000000c").value();

// ---------------------------------------------------------------------------
// Event texts as the device sends them

const std::string success = R"({"success": "done"})";
// Without `event_type` the text carries no `eventType` at all.
std::string completion(const std::string& uuid, const std::string& result = success,
                       const std::string& event_type = "commandCompleted") {
  // For example, `completion(ours_text)` gives `{"eventType": "commandCompleted", "command":
  // {"FixtureRunTestScript": {"requestUuid": "<ours>", "uuid": "<theirs>"}}, "result": {"success":
  // "done"}}`. The inner `uuid` is always `theirs_text`, so only `requestUuid` decides whose
  // completion it is.
  std::string text = "{";
  // The trailing comma and space belong to the optional member, so leaving the member out still
  // yields valid JSON that starts straight at `"command"`.
  if (!event_type.empty()) text += R"("eventType": ")" + event_type + R"(", )";
  return text + R"("command": {"FixtureRunTestScript": {"requestUuid": ")" + uuid + R"(", "uuid": ")" + theirs_text +
         R"("}}, "result": )" + result + "}";
}
// Used as a completion's `result`; `expect_error_reply` and the started-event test check that
// these three fields come back unchanged.
const std::string bad_argument =
    R"({"error": {"statusCode": 400, "reason": "Bad Request", "message": "no such script"}})";
// A completion whose command carries no request UUID: somebody else's work.
const std::string uuidless_completion =
    R"({"eventType": "commandCompleted", "command": {"Noop": {}}, "result": {"success": "ok"}})";

// `stdout_text` goes into the JSON without escaping, so callers pass only plain words with no
// quotes or backslashes. Unlike the other builders, `eventType` is always present here.
std::string run_completed(const std::string& uuid, const std::string& stdout_text,
                          const std::string& event_type = "testScriptRunCompleted") {
  return R"({"eventType": ")" + event_type + R"(", "requestUuid": ")" + uuid +
         R"(", "testScriptRunResult": "pass", "stdout": ")" + stdout_text + R"("})";
}

// Same optional-`eventType` pattern as `completion`; an empty `event_type` drops the member.
std::string program_started(const std::string& uuid, const std::string& event_type = "binaryImageProgramStarted") {
  std::string text = "{";
  if (!event_type.empty()) text += R"("eventType": ")" + event_type + R"(", )";
  return text + R"("requestUuid": ")" + uuid + R"(", "binaryImageProgramUuid": ")" + program_run.to_string() + R"("})";
}

// A completed event carries every member of the started one.
std::string program_completed(const std::string& uuid) {
  // Adds a result and an empty `stdout` to the started members, so a started-event wait can parse
  // it too, as one case below expects.
  return R"({"eventType": "binaryImageProgramCompleted", "requestUuid": ")" + uuid +
         R"(", "binaryImageProgramUuid": ")" + program_run.to_string() +
         R"(", "binaryImageProgramResult": "success", "stdout": ""})";
}

// ---------------------------------------------------------------------------
// The three channels around a wait

class Harness {
 public:
  // Builds three unbounded channels. The event receiver goes into the shared client data, where
  // each wait reads it, and the harness keeps its sender. The request sender sits in `requests`
  // until `run` hands it to the closer thread. The response receiver lets the test read the
  // replies a wait sent.
  Harness() {
    auto [event_tx, event_rx] = ch::unbounded<velto_client::websocket_message::Message>();
    // Tests that later reset `ws_receiver` exercise the path where a wait has no event stream at
    // all.
    data->lock()->ws_receiver.emplace(event_rx);
    events_.emplace(std::move(event_tx));
    auto [request_tx, request_rx] = ch::unbounded<ApiRequest>();
    requests.emplace(std::move(request_tx));
    request_receiver.emplace(std::move(request_rx));
    auto [response_tx, response_rx] = ch::unbounded<ApiResponse>();
    response_sender.emplace(std::move(response_tx));
    responses.emplace(std::move(response_rx));
  }

  // Queues messages on the event stream.
  Harness& texts(const std::vector<std::string>& items) {
    // A failed send means the receiving side is gone, so the test fails at the point of queuing
    // instead of later at a puzzling wait result.
    for (const auto& text : items) EXPECT_TRUE(events_->send(velto_client::websocket_message::Text{text}));
    return *this;
  }
  Harness& message(velto_client::websocket_message::Message m) {
    EXPECT_TRUE(events_->send(std::move(m)));
    return *this;
  }
  // The WebSocket thread has ended.
  void end_stream() { events_.reset(); }
  // Background device threads send through this reference. It is only valid while `events_` holds
  // a sender, so `end_stream` must not run while such a thread does.
  const ch::Sender<velto_client::websocket_message::Message>& stream() const { return *events_; }

  // Every reply the wait sent.
  std::vector<ApiResponse> replies() const {
    // Drains with `try_recv` and never blocks. A second call returns only the replies sent after
    // the first call.
    std::vector<ApiResponse> out;
    while (auto r = responses->try_recv()) out.push_back(std::move(r).value());
    return out;
  }
  // Texts still queued on the event stream.
  std::vector<std::string> left_over() const {
    std::vector<std::string> out;
    // Reads through the receiver kept in the shared data, the same one the wait read from, so what
    // comes out is exactly what the wait left unread. It dereferences without a check, so it is
    // only called while a stream is set.
    const ch::Receiver<velto_client::websocket_message::Message> rx = *data->lock()->ws_receiver;
    while (auto m = rx.try_recv()) out.push_back(ws::debug_text(*m));
    return out;
  }

  // Runs the wait with the request channel open; the channel closes when
  // `close_requests_after` passes (a bound on every wait: none may hang).
  // `took` is how long the wait ran.
  template <class F>
  auto run(F wait, std::chrono::milliseconds close_requests_after = 10s) {
    // The mutex, condition variable and flag let the closer thread sleep until either the deadline
    // passes or the wait returns, whichever comes first.
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    // Once the closer drops this sender, the harness holds no request sender, and the request
    // channel ends; that is how a wait sees the command line go. If a test already reset
    // `requests`, or a previous `run` took it, the optional is empty and the channel is closed
    // from the start.
    std::optional<ch::Sender<ApiRequest>> sender = std::move(requests);
    // A moved-from optional still holds a value, so the explicit reset is what leaves `requests`
    // empty for the next `run`.
    requests.reset();
    // Timed from before the closer starts, so a wait can never seem shorter
    // than the moment the channel closed.
    const auto start = Clock::now();
    // The lambda owns the sender and borrows the rest by reference. That is sound only because
    // `run` joins this thread before its locals go out of scope.
    std::thread closer([&, sender = std::move(sender)]() mutable {
      std::unique_lock lock(mutex);
      // The predicate covers spurious wakeups and the case where `finished` was set before this
      // thread first locked, so the thread then returns at once instead of sleeping out the bound.
      changed.wait_for(lock, close_requests_after, [&] { return finished; });
      // At the deadline this closes the channel under a still-running wait, which must notice.
      // After an early finish, dropping it changes nothing the test looks at.
      sender.reset();
    });
    auto result = wait();
    // Measured before the closer is signalled and joined, so `took` covers only the wait itself
    // plus the time before it started.
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    {
      std::lock_guard lock(mutex);
      // Set under the mutex so the closer cannot test the predicate, see false, and then miss the
      // notification that follows.
      finished = true;
    }
    changed.notify_all();
    closer.join();
    return result;
  }

  // The one shared, mutex-guarded client data passed to every wait; its `ws_receiver` is the event
  // stream.
  sh::ClientData data = std::make_shared<sh::Mutex<sh::VeltoClientData>>();
  std::optional<ch::Sender<ApiRequest>> requests;
  std::optional<ch::Receiver<ApiRequest>> request_receiver;
  std::optional<ch::Sender<ApiResponse>> response_sender;
  std::optional<ch::Receiver<ApiResponse>> responses;
  // Overwritten by each `run`, so after several runs it holds only the last one's duration.
  std::chrono::milliseconds took{0};

 private:
  std::optional<ch::Sender<velto_client::websocket_message::Message>> events_;
};

// Same optional-`eventType` pattern as `completion`, carrying one script UUID in
// `testScriptUuids`.
std::string scripts_change(const std::string& uuid, const std::string& event_type = "testScriptsChanged") {
  std::string text = "{";
  if (!event_type.empty()) text += R"("eventType": ")" + event_type + R"(", )";
  return text + R"("requestUuid": ")" + uuid + R"(", "testScriptUuids": [")" + program_run.to_string() + R"("]})";
}

// The returned lambda holds `h` by reference and is run at once by `h.run`. With `request_uuid`
// empty, the change test expects the first change of any request to be taken.
auto change(Harness& h, std::optional<Uuid> request_uuid) {
  return [&h, request_uuid] {
    return sh::wait_on_change<ev::TestScriptsChanged>(h.data, *h.request_receiver, request_uuid);
  };
}

auto complete_only(Harness& h) {
  // The only wait here given the response sender without keeping an event; an error completion of
  // our request is answered on that sender.
  return [&h] { return sh::wait_on_command_complete_only(h.data, *h.request_receiver, *h.response_sender, ours); };
}
// Also given the response sender. It keeps our request's `TestScriptRunCompleted` event while
// waiting for the completion.
auto complete_with_run(Harness& h) {
  return [&h] {
    return sh::wait_on_command_complete<ev::TestScriptRunCompleted>(h.data, *h.request_receiver, *h.response_sender,
                                                                    ours);
  };
}
// Gets no response sender, so it can only report a device error in its result, never reply.
auto program_start(Harness& h) {
  return [&h] { return sh::wait_on_websocket_event<ev::BinaryImageProgramStarted>(h.data, *h.request_receiver, ours); };
}

std::string client_message(const err::VeltoClientError& e) {
  // For non-client kinds it yields the variant name in angle brackets, so a failed assertion still
  // shows which kind of error came back.
  return e.kind() == err::VeltoClientError::Kind::Client ? std::get<err::Client>(e.value).message
                                                         : "<" + std::string(e.variant_name()) + ">";
}

// The device's error record inside the one reply, compared field by field.
void expect_error_reply(const std::vector<ApiResponse>& replies) {
  // An `ASSERT` inside a void helper leaves only this helper, not the test; the remaining field
  // checks are skipped.
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(replies[0].kind(), ApiResponse::Kind::WebsocketErrorResponse);
  const auto& error = std::get<velto_client::api_responses::WebsocketErrorResponse>(replies[0].value).error;
  ASSERT_EQ(error.kind(), velto_types::error::VeltoError::Kind::BadArgument);
  const auto& record = std::get<velto_types::error::BadArgument>(error.value);
  EXPECT_EQ(record.status_code, 400u);
  EXPECT_EQ(record.reason, "Bad Request");
  EXPECT_EQ(record.message, "no such script");
}

// ---------------------------------------------------------------------------

TEST(ClientEventWait, WithoutEventStreamEveryWaitEndsAtOnce) {
  LogCapture log;
  Harness h;
  // With no event receiver, each wait should return an empty success at once without reading the
  // request channel; `took` checks only the last of the three runs.
  h.data->lock()->ws_receiver.reset();

  auto only = h.run(complete_only(h));
  ASSERT_TRUE(only.has_value());
  EXPECT_FALSE(only->answered);
  auto with = h.run(complete_with_run(h));
  ASSERT_TRUE(with.has_value());
  EXPECT_FALSE(with->event.has_value());
  auto started = h.run(program_start(h));
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(started->event.has_value());
  EXPECT_LT(h.took, 1s);
  EXPECT_TRUE(h.replies().empty());
  // Each wait logged its opening line and nothing else.
  const auto lines = log.lines();
  // One opening line per wait, in order: `lines[0]` is from `complete_only` and `lines[2]` from
  // `program_start`.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(
      lines[0].find("INFO  velto_client::shared] Request uuid is " + ours_text + ", waiting for command complete..."),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[2].find("Waiting on websocket event..."), std::string::npos) << lines[2];
}

TEST(ClientEventWait, CompletionOfOwnRequestEndsTheWait) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool answered;
  };
  // `answered` is true only when our own request's completion carries an error result; the wait
  // then sends that error as a `WebsocketErrorResponse`. A completion with trailing text, and a
  // run event of our request, must not end the wait.
  const std::vector<Case> cases = {
      {"own success", {completion(ours_text)}, false},
      {"another request's completions first",
       {completion(theirs_text), completion(theirs_text, bad_argument), completion(ours_text)},
       false},
      {"a completion without request UUID is skipped", {uuidless_completion, completion(ours_text)}, false},
      {"texts that are no completion",
       {"not json", "{}", completion(ours_text) + " trailing", run_completed(ours_text, "x"), completion(ours_text)},
       false},
      {"own error", {completion(theirs_text), completion(ours_text, bad_argument)}, true},
      // A completion is known by its members: its `eventType` is never read.
      {"own completion whose eventType names another kind",
       {completion(ours_text, success, "testScriptRunCompleted")},
       false},
      {"own completion without eventType", {completion(ours_text, success, "")}, false},
      {"own error whose eventType names another kind", {completion(ours_text, bad_argument, "somethingElse")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Ping, binary and close frames come first; the wait must pass over each of them, including
    // the close frame, and go on to the texts.
    h.message(velto_client::websocket_message::Ping{"p"})
        .message(velto_client::websocket_message::Binary{"b"})
        .message(velto_client::websocket_message::Close{})
        .texts(c.texts)
        .texts({"after the completion"});
    auto result = h.run(complete_only(h));
    ASSERT_TRUE(result.has_value()) << client_message(result.error());
    EXPECT_EQ(result->answered, c.answered);
    const auto replies = h.replies();
    if (c.answered) {
      expect_error_reply(replies);
    } else {
      EXPECT_TRUE(replies.empty());
    }
    // Ended by the completion, not by the request channel closing later:
    // what came after it stays for the next reader.
    EXPECT_EQ(h.left_over().size(), 1u);
  }
}

TEST(ClientEventWait, CompletionWaitKeepsTheLastMatchingEvent) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::optional<std::string> stdout_text;  // of the event returned
    bool answered;
  };
  // In "the later of two", the first own run event is kept, `theirs` is skipped, and the second
  // own event replaces the first, so `second` is expected. The `eventType` is not what selects a
  // run event, so the one named `testScriptRunStarted` still replaces `first`.
  const std::vector<Case> cases = {
      {"the later of two",
       {run_completed(ours_text, "first"), run_completed(theirs_text, "other"), run_completed(ours_text, "second"),
        completion(ours_text)},
       "second",
       false},
      {"none came", {run_completed(theirs_text, "other"), completion(ours_text)}, std::nullopt, false},
      {"an eventType naming another kind changes nothing",
       {run_completed(ours_text, "first"), run_completed(ours_text, "named started", "testScriptRunStarted"),
        completion(ours_text)},
       "named started",
       false},
      {"a completed run spelled as its kind's name is still kept",
       {run_completed(ours_text, "spelled", "TestScriptRunCompleted"), completion(ours_text)},
       "spelled",
       false},
      {"an error completion answers once and keeps the event",
       {run_completed(ours_text, "partial"), uuidless_completion, completion(ours_text, bad_argument)},
       "partial",
       true},
      {"the completion's eventType naming another kind changes nothing",
       {run_completed(ours_text, "kept"), completion(ours_text, success, "testScriptRunCompleted")},
       "kept",
       false},
      {"a completion without eventType ends the wait",
       {run_completed(ours_text, "kept"), completion(ours_text, bad_argument, "")},
       "kept",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // An own run event queued after the completion must neither replace the kept one nor be read
    // at all.
    h.texts(c.texts).texts({run_completed(ours_text, "after the completion")});
    auto result = h.run(complete_with_run(h));
    ASSERT_TRUE(result.has_value()) << client_message(result.error());
    ASSERT_EQ(result->event.has_value(), c.stdout_text.has_value());
    if (c.stdout_text) {
      EXPECT_EQ(result->event->stdout, *c.stdout_text);
      EXPECT_EQ(result->event->request_uuid, ours);
    }
    EXPECT_EQ(result->answered, c.answered);
    if (c.answered) {
      expect_error_reply(h.replies());
    } else {
      EXPECT_TRUE(h.replies().empty());
    }
    // What came after the wait ended stays for the next reader.
    EXPECT_EQ(h.left_over().size(), 1u);
  }
}

TEST(ClientEventWait, StartedEventWaitTakesOnlyItsOwnRequestsEvent) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool event;         // ends with the started event
    bool device_error;  // ends with the request's failed completion
  };
  // `device_error` comes only from our own failed completion. Successful completions, other
  // requests' failures and UUID-less completions leave the wait running until our started event
  // arrives.
  const std::vector<Case> cases = {
      {"own started event", {program_started(ours_text)}, true, false},
      {"a started text without eventType", {program_started(ours_text, "")}, true, false},
      {"a started text naming another kind", {program_started(ours_text, "somethingElse")}, true, false},
      {"another request's started event is skipped",
       {program_started(theirs_text), program_started(ours_text)},
       true,
       false},
      {"a completed event reads as the started one", {program_completed(ours_text)}, true, false},
      {"completions that end nothing",
       {completion(ours_text), completion(theirs_text, bad_argument), uuidless_completion, program_started(ours_text)},
       true,
       false},
      {"own failed completion", {program_started(theirs_text), completion(ours_text, bad_argument)}, false, true},
      {"own failed completion without eventType", {completion(ours_text, bad_argument, "")}, false, true},
      {"own failed completion naming another kind",
       {completion(ours_text, bad_argument, "binaryImageProgramStarted")},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // A pong frame first, which the wait must skip.
    h.message(velto_client::websocket_message::Pong{"x"}).texts(c.texts);
    auto result = h.run(program_start(h));
    ASSERT_TRUE(result.has_value()) << client_message(result.error());
    EXPECT_EQ(result->event.has_value(), c.event);
    if (result->event) {
      EXPECT_EQ(result->event->request_uuid, ours);
      EXPECT_EQ(result->event->binary_image_program_uuid, program_run);
      // The parsed `event_type` names the started kind even when the text named another kind,
      // named none, or was a completed event.
      EXPECT_EQ(result->event->event_type.text, "binaryImageProgramStarted");
    }
    ASSERT_EQ(result->device_error.has_value(), c.device_error);
    if (c.device_error) {
      // Compares the error's debug form, which covers its kind and all three fields in one check.
      EXPECT_EQ(velto_types::to_debug(*result->device_error),
                R"(BadArgument(BadArgument { status_code: 400, reason: "Bad Request", message: "no such script" }))");
    }
    EXPECT_TRUE(h.replies().empty()) << "this wait answers nothing itself";
  }
}

TEST(ClientEventWait, EndOfTheEventStreamMidWait) {
  // What a wait ended with: the client error's message, else the standard
  // output of the run event it kept ("" when it kept none).
  using Outcome = std::pair<std::string, std::string>;
  // Maps either outcome into one comparable pair: a client error gives its message and an empty
  // string, and a success gives an empty string and whatever `kept` extracts.
  const auto outcome_of = [](auto result, auto kept) -> Outcome {
    if (!result) {
      EXPECT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
      return {client_message(result.error()), ""};
    }
    return {"", kept(*result)};
  };
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // before the end of the stream
    std::function<Outcome(Harness&)> wait;
    Outcome outcome;
  };
  // Waits that keep no event report "" as their kept output.
  const auto only = [&](Harness& h) { return outcome_of(h.run(complete_only(h)), [](auto&) { return ""; }); };
  const auto with_run = [&](Harness& h) {
    return outcome_of(h.run(complete_with_run(h)),
                      [](auto& done) { return done.event ? done.event->stdout : std::string(); });
  };
  const auto started = [&](Harness& h) { return outcome_of(h.run(program_start(h)), [](auto&) { return ""; }); };
  // When the stream ends without our completion, a completion wait with an own run event kept
  // succeeds with that event ("x", or "y" when two came). Without one it fails with the
  // closed-stream message. The started-event wait fails with its own message.
  const std::vector<Case> cases = {
      {"completion only",
       {run_completed(ours_text, "x"), completion(theirs_text)},
       only,
       {"The event stream closed before the command completed", ""}},
      {"completion with the own event kept: the event is the outcome",
       {run_completed(ours_text, "x"), completion(theirs_text)},
       with_run,
       {"", "x"}},
      {"completion with the later own event kept",
       {run_completed(ours_text, "x"), run_completed(ours_text, "y")},
       with_run,
       {"", "y"}},
      {"completion with nothing kept",
       {run_completed(theirs_text, "theirs"), completion(theirs_text)},
       with_run,
       {"The event stream closed before the command completed", ""}},
      {"started event", {program_completed(theirs_text)}, started, {"Errored out on something else, cleaning up", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Events that came before the end are still read.
    h.texts(c.texts);
    // Texts queued before the sender is dropped are still readable. The wait sees the end of the
    // stream only after draining them.
    h.end_stream();
    EXPECT_EQ(c.wait(h), c.outcome);
    EXPECT_TRUE(h.replies().empty()) << "these waits answer nothing themselves";
  }
}

TEST(ClientEventWait, StreamEndingAfterTheCommandLineWentIsNoFailure) {
  // At shutdown the command line closes the request channel, then stops the
  // event stream; a wait that sees the stream's end first must not fail.
  struct Case {
    const char* name;
    std::function<bool(Harness&)> ends_without_error;
  };
  const std::vector<Case> cases = {
      {"completion only", [](Harness& h) { return h.run(complete_only(h)).has_value(); }},
      {"completion with event", [](Harness& h) { return h.run(complete_with_run(h)).has_value(); }},
      {"started event", [](Harness& h) { return h.run(program_start(h)).has_value(); }},
      {"change", [](Harness& h) { return h.run(change(h, ours)).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // The request channel is closed before the wait even starts, and then the stream ends. Unlike
    // the stream-ending tests above, every wait, the change wait included, must succeed.
    h.requests.reset();
    h.end_stream();
    EXPECT_TRUE(c.ends_without_error(h));
    EXPECT_TRUE(h.replies().empty());
  }
}

TEST(ClientEventWait, ClosedRequestChannelEndsAQuietWait) {
  Harness h;
  h.texts({run_completed(ours_text, "kept")});
  // Only an own run event arrives and no completion, so the wait lasts until the closer fires at
  // 200ms. The lower bound shows it did not give up earlier; the upper bound limits how late it
  // notices.
  auto result = h.run(complete_with_run(h), 200ms);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->event.has_value());
  EXPECT_EQ(result->event->stdout, "kept");
  EXPECT_GE(h.took, 200ms);
  EXPECT_LT(h.took, 1500ms);

  // This `run` has no sender left to hand over, so the request channel is already closed. The
  // started-event wait returns without an event.
  auto started = h.run(program_start(h), 200ms);
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(started->event.has_value());
}

TEST(ClientEventWait, ClosedRequestChannelIsSeenWhileEventsKeepComing) {
  Harness h;
  std::atomic<bool> stop{false};
  // Somebody else's events, faster than a turn.
  std::thread device([&stream = h.stream(), &stop] {
    for (int i = 0; i < 1000 && !stop.load(); ++i) {
      (void)stream.send(velto_client::websocket_message::Text{completion(theirs_text)});
      std::this_thread::sleep_for(10ms);
    }
  });
  auto result = h.run(complete_only(h), 300ms);
  stop = true;
  device.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->answered);
  EXPECT_LT(h.took, 2s);
}

TEST(ClientEventWait, RequestDuringAWaitIsTakenAndNeverAnswered) {
  Harness h;
  // The request is queued before the wait; our completion arrives only after 350ms, while the wait
  // is running.
  ASSERT_TRUE(h.requests->send(ApiRequest::make<ApiRequest::Kind::SystemGetInfo>()));
  std::thread device([&stream = h.stream()] {
    std::this_thread::sleep_for(350ms);
    (void)stream.send(velto_client::websocket_message::Text{completion(ours_text)});
  });
  // Read after the wait to see whether the request is still queued.
  const ch::Receiver<ApiRequest> requests = *h.request_receiver;
  auto result = h.run(complete_only(h));
  device.join();
  ASSERT_TRUE(result.has_value());
  // The wait must take the request off the channel, and the empty reply list shows it sent no
  // answer.
  EXPECT_FALSE(requests.try_recv().has_value()) << "the request was left on the channel";
  EXPECT_TRUE(h.replies().empty());
}

TEST(ClientEventWait, FailedErrorReplyIsTheWaitsError) {
  Harness h;
  h.texts({completion(ours_text, bad_argument)});
  // With the response receiver gone, sending the error reply fails, and that failure becomes the
  // wait's client error.
  h.responses.reset();  // the command line has gone
  auto result = h.run(complete_only(h));
  ASSERT_FALSE(result.has_value());
  // `rfind` with position 0 is a starts-with check on the message.
  EXPECT_EQ(client_message(result.error()).rfind("Send API response error: ", 0), 0u) << client_message(result.error());
}

TEST(ClientEventWait, CompletionWaitOverABusyStream) {
  // Thousands of other requests' events before ours.
  std::vector<std::string> others;
  // 10,000 texts of another request: run events and completions, with every odd `i` a failed
  // completion. None may be answered or kept.
  for (int i = 0; i < 5000; ++i) {
    others.push_back(run_completed(theirs_text, "other " + std::to_string(i)));
    others.push_back(completion(theirs_text, i % 2 ? bad_argument : R"({"success": "done"})"));
  }
  {
    SCOPED_TRACE("ours comes last");
    Harness h;
    h.texts(others).texts({run_completed(ours_text, "ours"), completion(ours_text)});
    auto result = h.run(complete_with_run(h), 60s);
    ASSERT_TRUE(result.has_value()) << client_message(result.error());
    ASSERT_TRUE(result->event.has_value());
    EXPECT_EQ(result->event->stdout, "ours");
    EXPECT_FALSE(result->answered);
    EXPECT_TRUE(h.replies().empty());
    // Our completion is the last text queued, so nothing may remain after the wait.
    EXPECT_TRUE(h.left_over().empty());
  }
  {
    SCOPED_TRACE("ours never comes and the command line goes");
    Harness h;
    h.texts(others);
    // The stream never falls quiet for a whole turn: the backlog, then more.
    std::atomic<bool> stop{false};
    // Cycles through the backlog nonstop, pausing 1ms after every tenth send, for up to 30s. The
    // closer at 100ms must still end the wait well under the 5s bound.
    std::thread device([&stream = h.stream(), &stop, &others] {
      const auto until = Clock::now() + 30s;
      for (std::size_t i = 0; !stop.load() && Clock::now() < until; ++i) {
        (void)stream.send(velto_client::websocket_message::Text{others[i % others.size()]});
        if (i % 10 == 9) std::this_thread::sleep_for(1ms);
      }
    });
    auto result = h.run(complete_with_run(h), 100ms);
    stop = true;
    device.join();
    ASSERT_TRUE(result.has_value()) << client_message(result.error());
    EXPECT_FALSE(result->event.has_value());
    EXPECT_LT(h.took, 5s);
  }
}

TEST(ClientEventWait, ChangeWaitTakesItsOwnRequestsChange) {
  struct Case {
    const char* name;
    std::optional<Uuid> request_uuid;  // none: the device answered without content
    std::vector<std::string> texts;
    std::optional<Uuid> change_of;  // whose change ends the wait; none: nothing does
  };
  // The parsed `event_type` is expected to read `testScriptsChanged` even for the added, removed,
  // renamed and missing forms. A change wrapped in an object keyed by the kind's name is not a
  // change. With no request UUID, `theirs`' added text ends the wait first.
  const std::vector<Case> cases = {
      {"own change", ours, {scripts_change(ours_text)}, ours},
      {"a change without eventType", ours, {scripts_change(ours_text, "")}, ours},
      {"another request's change is skipped", ours, {scripts_change(theirs_text), scripts_change(ours_text)}, ours},
      {"an own added text ends the wait",
       ours,
       {scripts_change(theirs_text), scripts_change(ours_text, "testScriptsAdded")},
       ours},
      {"an own removed text ends the wait", ours, {scripts_change(ours_text, "testScriptsRemoved")}, ours},
      {"an own text spelled as the kind's name ends the wait",
       ours,
       {scripts_change(ours_text, "TestScriptsChanged")},
       ours},
      {"completions, wrapped events and other texts are no change",
       ours,
       {completion(ours_text), completion(ours_text, bad_argument), uuidless_completion,
        R"({"TestScriptsChanged": )" + scripts_change(ours_text) + "}", "not json"},
       std::nullopt},
      {"without a request UUID the first change is taken",
       std::nullopt,
       {scripts_change(theirs_text, "testScriptsAdded"), scripts_change(theirs_text), scripts_change(ours_text)},
       theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.message(velto_client::websocket_message::Ping{"p"})
        .message(velto_client::websocket_message::Binary{"b"})
        .texts(c.texts);
    // The 500ms bound ends the cases where no text ends the wait.
    auto result = h.run(change(h, c.request_uuid), 500ms);
    ASSERT_TRUE(result.has_value()) << client_message(result.error());
    const auto& event = result->event;
    ASSERT_EQ(event.has_value(), c.change_of.has_value());
    // Only a wait that nothing ended is ended by the command line's going.
    EXPECT_EQ(result->command_line_gone, !c.change_of.has_value());
    if (c.change_of) {
      EXPECT_EQ(event->request_uuid, *c.change_of);
      EXPECT_EQ(event->event_type.text, "testScriptsChanged");
      EXPECT_EQ(event->test_script_uuids, velto_types::UuidSet{program_run});
    }
    EXPECT_TRUE(h.replies().empty()) << "this wait answers nothing itself";
  }
}

TEST(ClientEventWait, ChangeWaitEndsWithTheStreamOrTheCommandLine) {
  {
    SCOPED_TRACE("no event stream");
    Harness h;
    // With no stream, the wait returns no event and `command_line_gone` stays false.
    h.data->lock()->ws_receiver.reset();
    auto result = h.run(change(h, ours));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->event.has_value());
    EXPECT_FALSE(result->command_line_gone) << "the next step still follows";
    EXPECT_LT(h.took, 1s);
  }
  {
    SCOPED_TRACE("the event stream ends first");
    Harness h;
    h.texts({scripts_change(theirs_text)});
    // Another request's change is queued and then the stream ends, so the change wait fails with a
    // client error instead of returning empty.
    h.end_stream();
    auto result = h.run(change(h, ours));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), err::VeltoClientError::Kind::Client);
    EXPECT_EQ(client_message(result.error()), "The event stream closed before the change was announced");
  }
  {
    SCOPED_TRACE("the command line goes while other changes keep coming");
    Harness h;
    std::atomic<bool> stop{false};
    // Another request's changes every 10ms keep the stream busy while the closer fires at 300ms;
    // the wait must still see the command line go.
    std::thread device([&stream = h.stream(), &stop] {
      for (int i = 0; i < 1000 && !stop.load(); ++i) {
        (void)stream.send(velto_client::websocket_message::Text{scripts_change(theirs_text)});
        std::this_thread::sleep_for(10ms);
      }
    });
    auto result = h.run(change(h, ours), 300ms);
    stop = true;
    device.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->event.has_value());
    EXPECT_TRUE(result->command_line_gone);
    EXPECT_LT(h.took, 2s);
  }
}

TEST(ClientEventWait, LogLinesHideThePassphrase) {
  LogCapture log;
  Harness h;
  // A completion of another request whose command carries a passphrase. No captured log line may
  // contain that passphrase, even though the received text is logged.
  const std::string wifi = R"({"eventType": "commandCompleted", "command": {"SystemConnectWifi": {"requestUuid": ")" +
                           theirs_text + R"(", "ssid": "lab", "passphrase": "hunter2"}}, "result": {"success": "ok"}})";
  h.texts({wifi, completion(ours_text)});
  ASSERT_TRUE(h.run(complete_only(h)).has_value());
  // Only the prefix up to the command name is checked, with the log's escaped quotes.
  EXPECT_TRUE(log.contains(R"(OK, gots "{\"eventType\": \"commandCompleted\", \"command\": {\"SystemConnectWifi\")"));
  EXPECT_TRUE(log.contains("Completion of a command without a request uuid, ignoring"));
  EXPECT_TRUE(log.contains("Request UUID matched"));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST(ClientEventWait, QuietTurnsAreLoggedByEachWaitsOwnLine) {
  // Nothing arrives; the command line goes after a few quiet turns.
  struct Case {
    const char* name;
    std::function<void(Harness&)> wait;
    const char* quiet_line;
  };
  // With nothing arriving, every `DEBUG` line from the shared module must be that wait's own
  // quiet-turn line: "timeout" for the change wait and "Waiting for event..." for the completion
  // wait.
  const std::vector<Case> cases = {
      {"change", [](Harness& h) { (void)h.run(change(h, ours), 500ms); }, "timeout"},
      {"completion", [](Harness& h) { (void)h.run(complete_with_run(h), 500ms); }, "Waiting for event..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Harness h;
    c.wait(h);
    std::size_t quiet = 0;
    for (const auto& line : log.lines()) {
      if (line.find("DEBUG velto_client::shared] ") == std::string::npos) continue;
      // Keeps the text after the first "] ", which ends the level-and-target prefix; trailing
      // newlines are stripped before the exact comparison.
      auto text = line.substr(line.find("] ") + 2);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      EXPECT_EQ(text, c.quiet_line) << line;
      ++quiet;
    }
    // At least one quiet line is expected within the 500ms before the request channel closes.
    EXPECT_GE(quiet, 1u) << log.text();
  }
}

}  // namespace

}  // namespace event_waits_test
