#pragma once
// The client thread's loop: it serves the command line's requests one at a
// time, each through the handler of its kind. What the command line must know
// of a request kind before it sends one is kept beside the loop's dispatch
// table, one line per kind.

#include <memory>

#include <velto_client/api_requests.hpp>
#include <velto_client/api_responses.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/events.hpp>
#include <velto_client/shared/client_data.hpp>
#include <velto_client/worker.hpp>

namespace velto_client::request_loop {

// The body of the client thread (see `VeltoClient::run`).
worker::WorkerResult serve_requests(shared::ClientData client_data, std::shared_ptr<shared::ExitFlag> exit_flag,
                                    channel::Sender<api_responses::ApiResponse> response_sender,
                                    channel::Sender<events::Event> event_sender,
                                    channel::Receiver<api_requests::ApiRequest> request_receiver);

// Whether requests of `kind` are answered by events: their handler waits on
// the event stream, so they must not go out before the stream is open.
bool answered_by_events(api_requests::ApiRequest::Kind kind);

// Whether `request` has a last step that its handler makes after the first
// reply (the metadata change that follows a replacement): the command line,
// which reads that first reply only, leaves the client thread time for it.
bool step_follows_first_reply(const api_requests::ApiRequest& request);

}  // namespace velto_client::request_loop
