#pragma once
// The waits that follow an asynchronous command to its outcome on the event
// stream. The device answers such a command with a request UUID alone; the
// outcome comes later as events, among the events of everybody else's work.
//
// Every wait holds the `client_data` lock from start to end and blocks its
// thread. It reads the message channel in turns of up to 100 ms and, on every
// turn, looks at the request channel: a request that arrives meanwhile is
// taken and dropped unanswered, and a closed request channel (the command
// line has gone) ends the wait. Without a receiver in `ws_receiver` (no
// token, so no event stream) a wait ends at once with nothing.
//
// Only text messages are read. A text counts as an event of a kind when it
// reads as that kind's record; its `eventType` decides nothing. A completion
// (`CommandCompleted`) counts for a request when its command carries that
// request's UUID. A completion whose command carries no request UUID is
// somebody else's work and is skipped.

#include <optional>

#include <velto_client/channel.hpp>
#include <velto_client/error.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_types/error.hpp>
#include <velto_types/events.hpp>
#include <velto_types/result.hpp>
#include <velto_types/types.hpp>

namespace velto_client::api_requests {
struct ApiRequest;
}
namespace velto_client::api_responses {
struct ApiResponse;
}

namespace velto_client::shared {

// How a completion wait ended when it did not fail.
struct CommandComplete {
  // The completion reported an error and the wait has already answered the
  // request with `WebsocketErrorResponse`: the caller must not answer again.
  bool answered = false;
};

template <class E>
struct CommandCompleteWith {
  // The last event of kind E of the request that came before its completion.
  std::optional<E> event;
  // As for `CommandComplete`.
  bool answered = false;
};

template <class E>
struct WebsocketEvent {
  // The request's event of kind E.
  std::optional<E> event;
  // The request's completion came first and reported this error: the event
  // will not come. The caller answers it (as `WebsocketErrorResponse`).
  std::optional<velto_types::error::VeltoError> device_error;
};

template <class E>
struct Change {
  // The change event that ended the wait.
  std::optional<E> event;
  // The wait ended because the command line had gone (the request channel
  // closed): nobody reads a reply any more, and nothing should follow.
  bool command_line_gone = false;
};

template <class T>
using WaitResult = velto_types::Result<T, error::VeltoClientError>;

// Waits for the completion of `request_uuid`. Ends with nothing when there is
// no event stream or the request channel closes; fails when the event stream
// ends before the completion came, or when the error answer cannot be sent.
WaitResult<CommandComplete> wait_on_command_complete_only(ClientData client_data,
                                                          channel::Receiver<api_requests::ApiRequest> request_receiver,
                                                          channel::Sender<api_responses::ApiResponse> response_sender,
                                                          velto_types::Uuid request_uuid);

// The same, keeping the request's last event of kind E meanwhile; the event
// kept is returned however the wait ends without failing. An event stream
// that ends after an event was kept ends the wait with that event; it fails
// the wait only when nothing was kept.
template <class E>
WaitResult<CommandCompleteWith<E>> wait_on_command_complete(
    ClientData client_data, channel::Receiver<api_requests::ApiRequest> request_receiver,
    channel::Sender<api_responses::ApiResponse> response_sender, velto_types::Uuid request_uuid);

// Waits for the event of kind E of `request_uuid` (a started event), or for
// that request's failed completion. Ends with nothing when there is no event
// stream or the request channel closes; fails when the event stream ends.
template <class E>
WaitResult<WebsocketEvent<E>> wait_on_websocket_event(ClientData client_data,
                                                      channel::Receiver<api_requests::ApiRequest> request_receiver,
                                                      velto_types::Uuid request_uuid);

// Waits for the change event of kind E that a replacement or a metadata change
// announces: the event of `request_uuid` when the device answered with one,
// else (an answer without content) the first event of kind E. Ends with
// nothing when there is no event stream or the request channel closes; fails
// when the event stream ends before the event came.
template <class E>
WaitResult<Change<E>> wait_on_change(ClientData client_data,
                                     channel::Receiver<api_requests::ApiRequest> request_receiver,
                                     std::optional<velto_types::Uuid> request_uuid);

// The kinds the waits serve, compiled once.
#define VELTO_EVENT_WAIT_KINDS(X)                     \
  X(velto_types::events::TestScriptsAdded)            \
  X(velto_types::events::TestScriptsChanged)          \
  X(velto_types::events::TestScriptCheckCompleted)    \
  X(velto_types::events::TestScriptRunStarted)        \
  X(velto_types::events::TestScriptRunCompleted)      \
  X(velto_types::events::BinaryImageProgramStarted)   \
  X(velto_types::events::BinaryImageProgramCompleted) \
  X(velto_types::events::BinaryImagesAdded)           \
  X(velto_types::events::BinaryImagesChanged)         \
  X(velto_types::events::TestSuitesAdded)             \
  X(velto_types::events::TestSuiteRunStarted)         \
  X(velto_types::events::TestSuiteRunCompleted)

#define VELTO_DETAIL_EXTERN_EVENT_WAITS(E)                                                                  \
  extern template WaitResult<CommandCompleteWith<E>> wait_on_command_complete<E>(                           \
      ClientData, channel::Receiver<api_requests::ApiRequest>, channel::Sender<api_responses::ApiResponse>, \
      velto_types::Uuid);                                                                                   \
  extern template WaitResult<WebsocketEvent<E>> wait_on_websocket_event<E>(                                 \
      ClientData, channel::Receiver<api_requests::ApiRequest>, velto_types::Uuid);

VELTO_EVENT_WAIT_KINDS(VELTO_DETAIL_EXTERN_EVENT_WAITS)

#define VELTO_CHANGE_WAIT_KINDS(X)           \
  X(velto_types::events::TestScriptsChanged) \
  X(velto_types::events::BinaryImagesChanged)

#define VELTO_DETAIL_EXTERN_CHANGE_WAIT(E)                                                                         \
  extern template WaitResult<Change<E>> wait_on_change<E>(ClientData, channel::Receiver<api_requests::ApiRequest>, \
                                                          std::optional<velto_types::Uuid>);

VELTO_CHANGE_WAIT_KINDS(VELTO_DETAIL_EXTERN_CHANGE_WAIT)

}  // namespace velto_client::shared
