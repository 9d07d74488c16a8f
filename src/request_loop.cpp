// The client thread: its start, the startup handshake, then one request at a
// time until the command line drops its request senders.
//
// Every request kind has its line in the dispatch table below. The table is
// visited by kind, one overload per kind, so a kind added to `ApiRequest`
// without a line there does not compile.

#include <array>
#include <chrono>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/events.hpp>
#include <velto_client/log.hpp>
#include <velto_client/request_loop.hpp>

#include "binary_image_handlers.hpp"
#include "binary_image_program_handlers.hpp"
#include "dut_handlers.hpp"
#include "fixture_handlers.hpp"
#include "handler_context.hpp"
#include "system_handlers.hpp"
#include "test_script_handlers.hpp"
#include "test_script_run_handlers.hpp"
#include "test_suite_handlers.hpp"
#include "test_suite_run_handlers.hpp"

namespace velto_client::request_loop {

namespace {

using api_requests::ApiRequest;
using handler_context::HandlerContext;
using handler_context::HandlerResult;
using Kind = ApiRequest::Kind;
using velto_types::json::Unit;
namespace rq = api_requests;

// Every log line of the loop and its dispatch table goes under this target.
constexpr std::string_view log_target = "velto_client";

// The tag of one request kind.
template <Kind K>
using On = std::integral_constant<Kind, K>;

// Calls `table(On<kind>{}, payload)` for the request's kind and payload.
template <class Table>
HandlerResult visit_kind(const ApiRequest& request, Table& table) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Entry = HandlerResult (*)(const ApiRequest&, Table&);
    // Unary plus turns each captureless lambda into a plain function pointer, so the entries form
    // one static array per `Table` type; a kind with no matching overload stops that entry, and
    // the build, from compiling.
    static constexpr Entry entries[] = {+[](const ApiRequest& r, Table& t) -> HandlerResult {
      return t(On<static_cast<Kind>(I)>{}, std::get<I>(r.value));
    }...};
    // `index()` picks the entry directly; for example a request holding alternative 2 runs entry
    // 2, which passes `On<Kind 2>` and `std::get<2>` of the value.
    return entries[request.value.index()](request, table);
  }
  (std::make_index_sequence<std::variant_size_v<ApiRequest::Variant>>{});
}

// The dispatch table: the line logged before the handler (kinds 0 to 15),
// and the handler. Each handler gets a fresh context and its own copy of the
// payload.
class Dispatch {
 public:
  // The context is stored once and copied for each handler call.
  explicit Dispatch(HandlerContext context) : context_(std::move(context)) {}

  // clang-format off
  HandlerResult operator()(On<Kind::SystemGetInfo>, Unit) { info("Get system info request"); return system_handlers::get_info(context()); }
  // Kinds without a payload take `Unit`, which neither the log line nor the handler uses.
  HandlerResult operator()(On<Kind::SystemGetRequests>, Unit) { info("Get System requests"); return system_handlers::get_requests(context()); }
  // Kinds with a payload log it right after the line through its debug text, so "Get System
  // request status: " is followed by `to_debug(p)`.
  HandlerResult operator()(On<Kind::SystemGetRequestStatus>, const rq::SystemGetRequestStatus& p) { info("Get System request status: ", p); return system_handlers::get_request_status(context(), p); }
  HandlerResult operator()(On<Kind::SystemWatch>, Unit) { info("Watch System"); return system_handlers::watch(context()); }
  HandlerResult operator()(On<Kind::SystemGetState>, Unit) { info("Get System state"); return system_handlers::get_state(context()); }
  HandlerResult operator()(On<Kind::SystemPause>, Unit) { info("Pause System"); return system_handlers::pause(context()); }
  HandlerResult operator()(On<Kind::SystemResume>, Unit) { info("Resume System"); return system_handlers::resume(context()); }
  HandlerResult operator()(On<Kind::SystemStop>, Unit) { info("Stop System"); return system_handlers::stop(context()); }
  HandlerResult operator()(On<Kind::SystemAbort>, Unit) { info("Abort System"); return system_handlers::abort(context()); }
  HandlerResult operator()(On<Kind::SystemSendLogs>, Unit) { info("Send logs"); return system_handlers::send_logs(context()); }
  // The DUT and fixture kinds, up to FixtureRestart, are the last ones the table logs before their
  // handler; the 16 logged kinds are indexes 0 to 15.
  HandlerResult operator()(On<Kind::DutRestart>, Unit) { info("Restart DUT"); return dut_handlers::restart(context()); }
  HandlerResult operator()(On<Kind::FixtureSetGpioDirection>, const rq::FixtureSetGpioDirection& p) { info("Set fixture GPIO direction: ", p); return fixture_handlers::set_gpio_direction(context(), p); }
  HandlerResult operator()(On<Kind::FixtureGetGpioDirection>, const rq::FixtureGetGpioDirection& p) { info("Get fixture GPIO direction: ", p); return fixture_handlers::get_gpio_direction(context(), p); }
  HandlerResult operator()(On<Kind::FixtureSetGpio>, const rq::FixtureSetGpio& p) { info("Set fixture GPIO: ", p); return fixture_handlers::set_gpio(context(), p); }
  HandlerResult operator()(On<Kind::FixtureGetGpio>, const rq::FixtureGetGpio& p) { info("Get fixture GPIO: ", p); return fixture_handlers::get_gpio(context(), p); }
  HandlerResult operator()(On<Kind::FixtureRestart>, Unit) { info("Restart fixture"); return fixture_handlers::restart(context()); }
  // From here on the table logs nothing before the handler runs.
  HandlerResult operator()(On<Kind::TestScriptAdd>, const rq::TestScriptAdd& p) { return test_script_handlers::add(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptTag>, const rq::TestScriptTag& p) { return test_script_handlers::tag(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptGet>, const rq::TestScriptGet& p) { return test_script_handlers::get(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptSet>, const rq::TestScriptSet& p) { return test_script_handlers::set(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptRemove>, const rq::TestScriptRemove& p) { return test_script_handlers::remove(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptCheck>, const rq::TestScriptCheck& p) { return test_script_handlers::check(context(), p); }
  // Starting a script run belongs to the script handlers; queries about an existing run go to the
  // run handlers that follow.
  HandlerResult operator()(On<Kind::TestScriptRun>, const rq::TestScriptRun& p) { return test_script_handlers::run(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptRunGet>, const rq::TestScriptRunGet& p) { return test_script_run_handlers::get(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptRunStdout>, const rq::TestScriptRunStdout& p) { return test_script_run_handlers::stdout(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptRunResults>, const rq::TestScriptRunResults& p) { return test_script_run_handlers::results(context(), p); }
  HandlerResult operator()(On<Kind::TestScriptRunRemove>, const rq::TestScriptRunRemove& p) { return test_script_run_handlers::remove(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageAdd>, const rq::BinaryImageAdd& p) { return binary_image_handlers::add(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageTag>, const rq::BinaryImageTag& p) { return binary_image_handlers::tag(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageGet>, const rq::BinaryImageGet& p) { return binary_image_handlers::get(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageSet>, const rq::BinaryImageSet& p) { return binary_image_handlers::set(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageRemove>, const rq::BinaryImageRemove& p) { return binary_image_handlers::remove(context(), p); }
  // Starting a programming run belongs to the image handlers; queries about an existing
  // programming run go to the program handlers below.
  HandlerResult operator()(On<Kind::BinaryImageProgramStart>, const rq::BinaryImageProgramStart& p) { return binary_image_handlers::program(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageProgramGet>, const rq::BinaryImageProgramGet& p) { return binary_image_program_handlers::get(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageProgramStdout>, const rq::BinaryImageProgramStdout& p) { return binary_image_program_handlers::stdout(context(), p); }
  HandlerResult operator()(On<Kind::BinaryImageProgramRemove>, const rq::BinaryImageProgramRemove& p) { return binary_image_program_handlers::remove(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteAdd>, const rq::TestSuiteAdd& p) { return test_suite_handlers::add(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteTag>, const rq::TestSuiteTag& p) { return test_suite_handlers::tag(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteGet>, const rq::TestSuiteGet& p) { return test_suite_handlers::get(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteBuild>, const rq::TestSuiteBuild& p) { return test_suite_handlers::build(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteRemove>, const rq::TestSuiteRemove& p) { return test_suite_handlers::remove(context(), p); }
  // Starting a suite run belongs to the suite handlers; reading or removing a run goes to the run
  // handlers below.
  HandlerResult operator()(On<Kind::TestSuiteRunStart>, const rq::TestSuiteRunStart& p) { return test_suite_handlers::run(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteRunGet>, const rq::TestSuiteRunGet& p) { return test_suite_run_handlers::get(context(), p); }
  HandlerResult operator()(On<Kind::TestSuiteRunRemove>, const rq::TestSuiteRunRemove& p) { return test_suite_run_handlers::remove(context(), p); }
  // clang-format on

 private:
  // A fresh clone of every part, for the one handler that runs.
  HandlerContext context() const { return context_; }

  // Logs at info level; the level filter in `log` decides whether the line is written.
  static void info(std::string_view line) { VELTO_LOG_INFO(log_target, "{}", line); }
  // The line followed by the payload's debug text.
  template <class P>
  static void info(std::string_view line, const P& payload) {
    // No separator is added between the line and the payload, so each line passed in ends with ":
    // ".
    VELTO_LOG_INFO(log_target, "{}{}", line, velto_types::to_debug(payload));
  }

  // Holds the loop's own channel ends and client data; each `context()` call clones them for one
  // handler.
  HandlerContext context_;
};

// Which kinds are answered by events: the kinds whose handler waits on the
// event stream (a completion, a start, a change, or the stream itself). Like
// the dispatch table, one line per kind, so a kind without one does not
// compile.
struct ByEvents {
  // clang-format off
  static constexpr bool of(On<Kind::SystemGetInfo>) { return false; }
  // Every overload is constexpr, so `answered_by_events` builds its table at compile time.
  static constexpr bool of(On<Kind::SystemGetRequests>) { return false; }
  static constexpr bool of(On<Kind::SystemGetRequestStatus>) { return false; }
  // Watching is answered by the event stream itself.
  static constexpr bool of(On<Kind::SystemWatch>) { return true; }
  static constexpr bool of(On<Kind::SystemGetState>) { return false; }
  // Pause, resume, stop and abort each wait on the events that follow their request.
  static constexpr bool of(On<Kind::SystemPause>) { return true; }
  static constexpr bool of(On<Kind::SystemResume>) { return true; }
  static constexpr bool of(On<Kind::SystemStop>) { return true; }
  static constexpr bool of(On<Kind::SystemAbort>) { return true; }
  static constexpr bool of(On<Kind::SystemSendLogs>) { return false; }
  static constexpr bool of(On<Kind::DutRestart>) { return false; }
  static constexpr bool of(On<Kind::FixtureSetGpioDirection>) { return false; }
  static constexpr bool of(On<Kind::FixtureGetGpioDirection>) { return false; }
  static constexpr bool of(On<Kind::FixtureSetGpio>) { return false; }
  static constexpr bool of(On<Kind::FixtureGetGpio>) { return false; }
  static constexpr bool of(On<Kind::FixtureRestart>) { return false; }
  // Adding a script waits on events, while tagging, reading or removing one does not.
  static constexpr bool of(On<Kind::TestScriptAdd>) { return true; }
  static constexpr bool of(On<Kind::TestScriptTag>) { return false; }
  static constexpr bool of(On<Kind::TestScriptGet>) { return false; }
  // A script set may send a second step after its first reply; see `step_follows_first_reply`.
  static constexpr bool of(On<Kind::TestScriptSet>) { return true; }
  static constexpr bool of(On<Kind::TestScriptRemove>) { return false; }
  // Checking and running a script are both answered by events.
  static constexpr bool of(On<Kind::TestScriptCheck>) { return true; }
  static constexpr bool of(On<Kind::TestScriptRun>) { return true; }
  static constexpr bool of(On<Kind::TestScriptRunGet>) { return false; }
  static constexpr bool of(On<Kind::TestScriptRunStdout>) { return false; }
  static constexpr bool of(On<Kind::TestScriptRunResults>) { return false; }
  static constexpr bool of(On<Kind::TestScriptRunRemove>) { return false; }
  // Adding and setting an image wait on events, like their script counterparts.
  static constexpr bool of(On<Kind::BinaryImageAdd>) { return true; }
  static constexpr bool of(On<Kind::BinaryImageTag>) { return false; }
  static constexpr bool of(On<Kind::BinaryImageGet>) { return false; }
  static constexpr bool of(On<Kind::BinaryImageSet>) { return true; }
  static constexpr bool of(On<Kind::BinaryImageRemove>) { return false; }
  // Starting programming waits on events; reading, its output and removal do not.
  static constexpr bool of(On<Kind::BinaryImageProgramStart>) { return true; }
  static constexpr bool of(On<Kind::BinaryImageProgramGet>) { return false; }
  static constexpr bool of(On<Kind::BinaryImageProgramStdout>) { return false; }
  static constexpr bool of(On<Kind::BinaryImageProgramRemove>) { return false; }
  // Adding a suite waits on events.
  static constexpr bool of(On<Kind::TestSuiteAdd>) { return true; }
  static constexpr bool of(On<Kind::TestSuiteTag>) { return false; }
  static constexpr bool of(On<Kind::TestSuiteGet>) { return false; }
  // Building a suite is answered by its reply alone, unlike adding one.
  static constexpr bool of(On<Kind::TestSuiteBuild>) { return false; }
  static constexpr bool of(On<Kind::TestSuiteRemove>) { return false; }
  // Starting a suite run waits on events; reading or removing a run does not.
  static constexpr bool of(On<Kind::TestSuiteRunStart>) { return true; }
  static constexpr bool of(On<Kind::TestSuiteRunGet>) { return false; }
  static constexpr bool of(On<Kind::TestSuiteRunRemove>) { return false; }
  // clang-format on
};

}  // namespace

// Reads a table of one bool per kind, built once from `ByEvents` in kind order; for example
// `Kind::SystemWatch` is index 3 and reads true.
bool answered_by_events(ApiRequest::Kind kind) {
  static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, sizeof...(I)>{ByEvents::of(On<static_cast<Kind>(I)>{})...};
  }
  (std::make_index_sequence<std::variant_size_v<ApiRequest::Variant>>{});
  // `kind` must be one of the variant's kinds: its value is used directly as the table index.
  return table[static_cast<std::size_t>(kind)];
}

// True only for a script set that carries a file or a string, or an image set that carries a file;
// every other request, and a set carrying neither, gives false.
bool step_follows_first_reply(const ApiRequest& request) {
  if (const auto* script = std::get_if<rq::TestScriptSet>(&request.value)) {
    // Either optional being engaged is enough; both may be.
    return script->maybe_file || script->maybe_string;
  }
  if (const auto* image = std::get_if<rq::BinaryImageSet>(&request.value)) return image->maybe_file.has_value();
  return false;
}

// Sends the startup reply and the startup event, then serves one request at a time on this thread
// until every request sender is gone.
worker::WorkerResult serve_requests(shared::ClientData client_data, std::shared_ptr<shared::ExitFlag> exit_flag,
                                    channel::Sender<api_responses::ApiResponse> response_sender,
                                    channel::Sender<events::Event> event_sender,
                                    channel::Receiver<api_requests::ApiRequest> request_receiver) {
  using events::Event;
  // The empty response goes first, then the Startup event; if either receiving end is gone, the
  // thread ends by `FatalError`, which its join reports as a fatal end with this text.
  if (!response_sender.send(api_responses::EmptyResponse{})) throw worker::FatalError("Failed to send startup");
  if (!event_sender.send(Event::make<Event::Kind::Startup>())) throw worker::FatalError("Failed to send startup");

  // The loop's own ends; each handler gets clones of them.
  Dispatch dispatch(
      HandlerContext{request_receiver, std::move(response_sender), std::move(event_sender), std::move(client_data)});
  // Requests are served strictly in arrival order: the next one is read only after the previous
  // handler has returned.
  for (;;) {
    VELTO_LOG_DEBUG(log_target, "Waiting for requests");
    // The one-second timeout wakes the loop once a second even when idle, writing the debug line
    // each time.
    auto request = request_receiver.recv_timeout(std::chrono::seconds(1));
    // A received request runs through the dispatch table; a handler's success sends the loop
    // straight back to waiting.
    if (request) {
      VELTO_LOG_DEBUG(log_target, "Received request");
      // A failed handler ends the thread at once: no reply, no log line, the
      // exit flag untouched, later requests left where they are.
      if (auto served = visit_kind(*request, dispatch); !served)
        return velto_types::Unexpected{std::move(served).error()};
      // Goes back to waiting for the next request without further checks.
      continue;
    }
    // A timeout only retries; every other receive error means all request senders were dropped.
    if (request.error() == channel::RecvTimeoutError::Timeout) continue;

    // Reached only on disconnection, which is how the command line ends the client.
    VELTO_LOG_WARN(log_target, "Channel disconnected, quitting");
    // Sets the exit flag that this client shares with its WebSocket thread, before the final log
    // line and the successful return.
    exit_flag->set();
    VELTO_LOG_INFO(log_target, "Velto client is exiting");
    // A disconnection is a normal end: the worker reports success.
    return velto_types::Ok{};
  }
}

}  // namespace velto_client::request_loop
