/*
 * Implements the event waits. Each public wait hands wait_loop a text rule: a lambda that reads
 * every text message as the kinds it cares about and stores what it found in locals captured by
 * reference. wait_loop runs turns until that rule returns true or a channel ends the wait.
 * on_completion_text is the shared completion handling: it matches a CommandCompleted to the
 * request UUID and itself sends the WebsocketErrorResponse for a failed completion. After the
 * loop, each wait turns the Stop value and the captured state into its result. The templates are
 * compiled only for the kinds that the header's kind macros list.
 */
#include "shared/event_waits.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/log.hpp>
#include <velto_client/websocket.hpp>
#include <velto_types/command_results.hpp>
#include <velto_types/text.hpp>

namespace velto_client::shared {

namespace {

namespace events = velto_types::events;
using api_responses::ApiResponse;
using velto_types::Uuid;

constexpr std::string_view log_target = "velto_client::shared";
// Longest single wait on the message channel. After a quiet turn it is also the longest wait on
// the request channel, so a turn with no traffic lasts up to 200 ms.
constexpr std::chrono::milliseconds turn{100};

// ---------------------------------------------------------------------------
// Reading texts

// The reader of each kind's texts. A text reads by its members alone: one that
// carries a kind's members is an event of that kind whatever its `eventType`
// says, so a completed event reads as its started event too, and an added
// event as a changed one.
template <class E>
velto_types::Result<E, velto_types::json::Error> read_event(std::string_view text);

// Each use defines the reader for one event kind by forwarding to its events:: text reader. The
// primary template has no definition, so a wait compiled for an unlisted kind finds no reader when
// linked.
#define VELTO_DETAIL_EVENT_READER(Kind, reader)                                                                 \
  template <>                                                                                                   \
  velto_types::Result<events::Kind, velto_types::json::Error> read_event<events::Kind>(std::string_view text) { \
    return events::reader(text);                                                                                \
  }

// One reader for each kind in VELTO_EVENT_WAIT_KINDS. That list also holds both kinds of
// VELTO_CHANGE_WAIT_KINDS, so wait_on_change needs no readers of its own.
VELTO_DETAIL_EVENT_READER(TestScriptsAdded, read_test_scripts_added_text)
VELTO_DETAIL_EVENT_READER(TestScriptsChanged, read_test_scripts_changed_text)
VELTO_DETAIL_EVENT_READER(TestScriptCheckCompleted, read_test_script_check_completed_text)
VELTO_DETAIL_EVENT_READER(TestScriptRunStarted, read_test_script_run_started_text)
VELTO_DETAIL_EVENT_READER(TestScriptRunCompleted, read_test_script_run_completed_text)
VELTO_DETAIL_EVENT_READER(BinaryImageProgramStarted, read_binary_image_program_started_text)
VELTO_DETAIL_EVENT_READER(BinaryImageProgramCompleted, read_binary_image_program_completed_text)
VELTO_DETAIL_EVENT_READER(BinaryImagesAdded, read_binary_images_added_text)
VELTO_DETAIL_EVENT_READER(BinaryImagesChanged, read_binary_images_changed_text)
VELTO_DETAIL_EVENT_READER(TestSuitesAdded, read_test_suites_added_text)
VELTO_DETAIL_EVENT_READER(TestSuiteRunStarted, read_test_suite_run_started_text)
VELTO_DETAIL_EVENT_READER(TestSuiteRunCompleted, read_test_suite_run_completed_text)

#undef VELTO_DETAIL_EVENT_READER

// ---------------------------------------------------------------------------
// The common frame

// Why the loop ended.
enum class Stop {
  // Returned before any turn when ws_receiver is empty. Every public wait treats it as a
  // non-failing stop with nothing found.
  NoReceiver,            // no event stream
  Done,                  // the text rule ended the wait
  // The stop that the public waits turn into a failure. wait_on_command_complete is the exception:
  // it does not fail when an event was already kept.
  MessageChannelClosed,  // the event stream has ended
  // Found in two ways: when the message channel failed and try_recv reports the request channel
  // disconnected, or when a turn's own check sees that.
  RequestChannelClosed,  // the command line has gone
};

// Runs turns until the text rule (`bool(const std::string&)`, true to end)
// or a channel ends the wait.
template <class Rule>
Stop wait_loop(Mutex<VeltoClientData>& client_data, const channel::Receiver<api_requests::ApiRequest>& requests,
               Rule&& on_text, std::string_view quiet_line = "Waiting for event...") {
  // The lock guard lives until return, so the whole wait holds client_data, and `messages` stays
  // valid for every turn. Any other lock of client_data blocks until the wait ends.
  const auto data = client_data.lock();
  if (!data->ws_receiver) return Stop::NoReceiver;
  const channel::Receiver<websocket_message::Message>& messages = *data->ws_receiver;
  for (;;) {
    auto message = messages.recv_timeout(turn);
    // Only a timeout counts as a quiet turn. Any other receive failure means the message channel
    // has ended and is handled below.
    const bool quiet = !message && message.error() == channel::RecvTimeoutError::Timeout;
    if (message) {
      // A message that is not Text is logged and skipped and never reaches the rule.
      if (const auto* text = std::get_if<websocket_message::Text>(&*message)) {
        VELTO_LOG_DEBUG(log_target, "OK, gots {}",
                        velto_types::text::debug_quoted(secret_mask::mask_secrets(text->text)));
        if (on_text(text->text)) return Stop::Done;
      } else {
        VELTO_LOG_DEBUG(log_target, "Got other message type");
      }
    } else if (!quiet) {
      // The command line closes the request channel before it stops the event
      // stream, so a stream that ends after that has not failed: the command
      // line has gone.
      auto request = requests.try_recv();
      // This is an instant check rather than a wait. A request that happens to be waiting is taken
      // and dropped here as well.
      if (!request && request.error() == channel::TryRecvError::Disconnected) {
        VELTO_LOG_WARN(log_target, "Channel closed, exiting");
        return Stop::RequestChannelClosed;
      }
      // Every other case, including one where a pending request was just taken, counts as the
      // event stream having ended.
      VELTO_LOG_WARN(log_target, "Errored out on something else, cleaning up");
      return Stop::MessageChannelClosed;
    }

    // Looked at on every turn, so a closed request channel is seen even while
    // events keep coming; after a quiet turn it is also given time of its own.
    bool requests_closed = false;
    // After a quiet turn, up to one more turn is spent on the request channel, so an idle wait
    // notices a closed channel within about 200 ms. Any request received is discarded unanswered.
    if (quiet) {
      auto request = requests.recv_timeout(turn);
      requests_closed = !request && request.error() == channel::RecvTimeoutError::Disconnected;
    } else {
      // After a message, the request channel is only polled, so a busy stream does not lose up to
      // a turn per message.
      auto request = requests.try_recv();
      requests_closed = !request && request.error() == channel::TryRecvError::Disconnected;
    }
    if (requests_closed) {
      VELTO_LOG_WARN(log_target, "Channel closed, exiting");
      return Stop::RequestChannelClosed;
    }
    // Logged once per quiet turn. wait_on_change passes "timeout" here in place of the default
    // line.
    if (quiet) VELTO_LOG_DEBUG(log_target, "{}", quiet_line);
  }
}

// ---------------------------------------------------------------------------
// Completions

enum class Completion {
  Pending,    // not the request's completion
  Succeeded,  // the request completed successfully
  Answered,   // the request failed and WebsocketErrorResponse was sent
  Failed,     // the answer could not be sent
};

// Offers a text to the completion rule of a request.
Completion on_completion_text(std::string_view text, const Uuid& request_uuid,
                              const channel::Sender<ApiResponse>& responses, bool show_command,
                              std::optional<error::VeltoClientError>& failure) {
  // A text that does not read as a CommandCompleted leaves the request pending. That includes
  // every effect event, so callers can offer the same text to their own reader as well as to this
  // one.
  auto completed = events::read_command_completed_text(text);
  if (!completed) {
    VELTO_LOG_DEBUG(log_target, "tossing event");
    return Completion::Pending;
  }
  // Only wait_on_command_complete_only passes true, so only it also logs the completed command
  // itself.
  if (show_command) {
    VELTO_LOG_INFO(log_target, "Received command complete (uuid = {}): {}", velto_types::to_debug(completed->command),
                   velto_types::to_debug(*completed));
  } else {
    VELTO_LOG_INFO(log_target, "Received command complete: {}", velto_types::to_debug(*completed));
  }
  // Gives nothing for a command without a request UUID. Such a completion belongs to other work
  // and never ends the wait.
  const auto tied = completed->command.as_request_uuid();
  if (!tied) {
    VELTO_LOG_INFO(log_target, "Completion of a command without a request uuid, ignoring");
    return Completion::Pending;
  }
  // A completion of another request is skipped, so a completion ends only the wait of its own
  // request.
  if (tied->get_request_uuid() != request_uuid) {
    VELTO_LOG_INFO(log_target, "Not our request, ignoring");
    return Completion::Pending;
  }
  VELTO_LOG_INFO(log_target, "Request UUID matched");
  // A success ends the wait without anything being sent from here.
  if (completed->result.kind() == velto_types::enums::CommandResult::Kind::Success) {
    VELTO_LOG_DEBUG(log_target, "Got success response");
    return Completion::Succeeded;
  }
  // The device's error is forwarded from inside the loop. Answered tells the caller that the
  // request already has its answer.
  const auto& device_error = std::get<velto_types::error::VeltoError>(completed->result.value);
  VELTO_LOG_DEBUG(log_target, "Got error response, passing along: {}", velto_types::to_debug(device_error));
  if (auto sent = responses.send(ApiResponse(api_responses::WebsocketErrorResponse{device_error})); !sent) {
    // A failed send also ends the wait, because Failed is not Pending. The send error is stored in
    // failure, which each caller checks before the Stop value.
    failure = error::VeltoClientError::from(std::move(sent).error());
    return Completion::Failed;
  }
  return Completion::Answered;
}

// The failure returned when a completion wait's event stream ended before the completion came.
// Each caller passes its own error site.
error::VeltoClientError stream_closed_error(error::ErrorSite site) {
  return error::client_error("The event stream closed before the command completed", site);
}

}  // namespace

// The rule stores each verdict in completion and stops on any verdict other than Pending. After
// the loop, a stored failure wins over the Stop. NoReceiver and RequestChannelClosed leave
// completion Pending, so they give answered = false.
WaitResult<CommandComplete> wait_on_command_complete_only(ClientData client_data,
                                                          channel::Receiver<api_requests::ApiRequest> request_receiver,
                                                          channel::Sender<ApiResponse> response_sender,
                                                          Uuid request_uuid) {
  VELTO_LOG_INFO(log_target, "Request uuid is {}, waiting for command complete...", request_uuid.to_string());
  Completion completion = Completion::Pending;
  std::optional<error::VeltoClientError> failure;
  const Stop stop = wait_loop(*client_data, request_receiver, [&](const std::string& text) {
    completion = on_completion_text(text, request_uuid, response_sender, true, failure);
    return completion != Completion::Pending;
  });
  if (failure) return velto_types::Unexpected{std::move(*failure)};
  if (stop == Stop::MessageChannelClosed)
    return velto_types::Unexpected{stream_closed_error(error::sites::command_complete_only_stream_closed)};
  return CommandComplete{completion == Completion::Answered};
}

// Each text goes first to the reader of E, then to on_completion_text. Only a completion ends the
// wait. An E of this request is kept, and each later one replaces it. For example, two matching
// events followed by a success completion return the second event with answered = false.
template <class E>
WaitResult<CommandCompleteWith<E>> wait_on_command_complete(
    ClientData client_data, channel::Receiver<api_requests::ApiRequest> request_receiver,
    channel::Sender<ApiResponse> response_sender, Uuid request_uuid) {
  VELTO_LOG_INFO(log_target, "Request uuid is {}, waiting for command complete...", request_uuid.to_string());
  CommandCompleteWith<E> found;
  Completion completion = Completion::Pending;
  std::optional<error::VeltoClientError> failure;
  const Stop stop = wait_loop(*client_data, request_receiver, [&](const std::string& text) {
    // A text that does not read as E is ignored here without logging, since it may still be the
    // completion.
    if (auto event = read_event<E>(text)) {
      if (event->request_uuid == request_uuid) {
        found.event = std::move(event).value();  // a later one replaces it
      } else {
        VELTO_LOG_INFO(log_target, "Not our request, ignoring");
      }
    }
    completion = on_completion_text(text, request_uuid, response_sender, false, failure);
    return completion != Completion::Pending;
  });
  if (failure) return velto_types::Unexpected{std::move(*failure)};
  // A stream that ends after the request's effect event came leaves that
  // event as the outcome; without one the outcome is unknown, which is never
  // reported as a success.
  if (stop == Stop::MessageChannelClosed && !found.event)
    return velto_types::Unexpected{stream_closed_error(error::sites::command_complete_stream_closed)};
  // Also reached when the loop ended without a completion. completion is then still Pending, so
  // answered is false.
  found.answered = completion == Completion::Answered;
  return found;
}

// The first matching E ends the wait; otherwise only a failed completion of this request does. A
// successful completion, another request's event and any other text are tossed, and the wait goes
// on.
template <class E>
WaitResult<WebsocketEvent<E>> wait_on_websocket_event(ClientData client_data,
                                                      channel::Receiver<api_requests::ApiRequest> request_receiver,
                                                      Uuid request_uuid) {
  VELTO_LOG_INFO(log_target, "Waiting on websocket event...");
  WebsocketEvent<E> found;
  const Stop stop = wait_loop(*client_data, request_receiver, [&](const std::string& text) {
    if (auto event = read_event<E>(text)) {
      if (event->request_uuid != request_uuid) {
        VELTO_LOG_INFO(log_target, "Not our request, ignoring");
        return false;
      }
      VELTO_LOG_INFO(log_target, "Received event: {}", velto_types::to_debug(*event));
      found.event = std::move(event).value();
      return true;
    }
    // The request's failed completion: the awaited event will never come.
    if (auto completed = events::read_command_completed_text(text)) {
      const auto tied = completed->command.as_request_uuid();
      if (tied && tied->get_request_uuid() == request_uuid &&
          completed->result.kind() == velto_types::enums::CommandResult::Kind::Error) {
        // The error is moved out of the completion parsed for this text. Unlike
        // on_completion_text, nothing is sent here; the caller answers it.
        auto& device_error = std::get<velto_types::error::VeltoError>(completed->result.value);
        VELTO_LOG_INFO(log_target, "Request UUID matched");
        VELTO_LOG_DEBUG(log_target, "Got error response, passing along: {}", velto_types::to_debug(device_error));
        found.device_error = std::move(device_error);
        return true;
      }
    }
    VELTO_LOG_WARN(log_target, "Tossing incompatible websocket message");
    return false;
  });
  // Reached only while nothing was found, because finding either the event or the error ends the
  // loop with Done.
  if (stop == Stop::MessageChannelClosed) {
    return velto_types::Unexpected{
        error::client_error("Errored out on something else, cleaning up", error::sites::websocket_event_stream_closed)};
  }
  return found;
}

// With request_uuid, only that request's E ends the wait; without it, the first E of any request
// does. Completions are never examined: a text that does not read as E is tossed, whatever it is.
template <class E>
WaitResult<Change<E>> wait_on_change(ClientData client_data,
                                     channel::Receiver<api_requests::ApiRequest> request_receiver,
                                     std::optional<Uuid> request_uuid) {
  if (request_uuid) {
    VELTO_LOG_INFO(log_target, "Request uuid is {}, waiting for the change event...", request_uuid->to_string());
  } else {
    VELTO_LOG_INFO(log_target, "No request uuid, waiting for the first change event...");
  }
  std::optional<E> found;
  const Stop stop = wait_loop(
      *client_data, request_receiver,
      [&](const std::string& text) {
        auto event = read_event<E>(text);
        if (!event) {
          VELTO_LOG_DEBUG(log_target, "tossing event");
          return false;
        }
        if (request_uuid && event->request_uuid != *request_uuid) {
          VELTO_LOG_INFO(log_target, "Not our request, ignoring");
          return false;
        }
        VELTO_LOG_INFO(log_target, "Received what we wanted: {}", velto_types::to_debug(*event));
        found = std::move(event).value();
        return true;
      },
      "timeout");
  if (stop == Stop::MessageChannelClosed) {
    return velto_types::Unexpected{error::client_error("The event stream closed before the change was announced",
                                                       error::sites::change_stream_closed)};
  }
  // RequestChannelClosed is passed on as command_line_gone. That lets the caller tell a departed
  // command line from a missing event stream, which also ends with no event but with the flag
  // false.
  return Change<E>{std::move(found), stop == Stop::RequestChannelClosed};
}

// Compiles wait_on_change only for the change kinds. The header's extern declarations keep other
// files from compiling their own copies.
#define VELTO_DETAIL_INSTANTIATE_CHANGE_WAIT(E)                                                             \
  template WaitResult<Change<E>> wait_on_change<E>(ClientData, channel::Receiver<api_requests::ApiRequest>, \
                                                   std::optional<velto_types::Uuid>);

VELTO_CHANGE_WAIT_KINDS(VELTO_DETAIL_INSTANTIATE_CHANGE_WAIT)

#define VELTO_DETAIL_INSTANTIATE_EVENT_WAITS(E)                                                             \
  template WaitResult<CommandCompleteWith<E>> wait_on_command_complete<E>(                                  \
      ClientData, channel::Receiver<api_requests::ApiRequest>, channel::Sender<api_responses::ApiResponse>, \
      velto_types::Uuid);                                                                                   \
  template WaitResult<WebsocketEvent<E>> wait_on_websocket_event<E>(                                        \
      ClientData, channel::Receiver<api_requests::ApiRequest>, velto_types::Uuid);

VELTO_EVENT_WAIT_KINDS(VELTO_DETAIL_INSTANTIATE_EVENT_WAITS)

}  // namespace velto_client::shared
