#pragma once
// The request handlers of the system family: the five queries, the four
// system commands with their completion wait, and the event watch. Their
// lines carry the log target `velto_client::system_handlers`.

#include <string_view>

#include <velto_client/api_requests.hpp>
#include <velto_client/channel.hpp>
#include <velto_client/shared/client_data.hpp>

#include "handler_context.hpp"

namespace velto_client::system_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

// The queries: one exchange each, answered by the reply rule.
//   get_info            GET  v1/system/info            HTTPSuccessResponse(SystemInfoResponse)
//   get_requests        GET  v1/system/requests        HTTPSuccessResponse(GetRequestsResponse)
//   get_request_status  GET  v1/system/requests/<uuid> HTTPSuccessResponse(GetRequestStatusResponse)
//   get_state           GET  v1/system/state           HTTPSuccessResponse(SystemStateResponse)
//   send_logs           POST v1/system/send-logs       EmptyResponse
// A reply without content gets no answer, only the error line "Unexpected
// empty http response" ("Unexpected empty response" for get_state).
HandlerResult get_info(HandlerContext context);
HandlerResult get_requests(HandlerContext context);
HandlerResult get_request_status(HandlerContext context, api_requests::SystemGetRequestStatus payload);
HandlerResult get_state(HandlerContext context);
HandlerResult send_logs(HandlerContext context);

// The system commands: POST v1/system/pause, resume, stop or abort, without
// a body, then the wait for the command's completion event.
HandlerResult pause(HandlerContext context);
HandlerResult resume(HandlerContext context);
HandlerResult stop(HandlerContext context);
HandlerResult abort(HandlerContext context);

// Posts the command at `path`; the device answers with a request UUID, and
// the completion event of that UUID decides the one reply: `EmptyResponse`
// on success, `WebsocketErrorResponse` with the device's error record on
// failure. Refusals and failed exchanges are answered by the reply rule. The
// wait (`shared::wait_on_command_complete_only`) holds the client data's
// lock, drops requests that arrive meanwhile, and answers `EmptyResponse`
// when there is no event stream or the request channel closes; an event
// stream that ends first fails the handler.
HandlerResult do_system_command(std::string_view path, const shared::ClientData& client_data,
                                const channel::Receiver<api_requests::ApiRequest>& request_receiver,
                                const channel::Sender<api_responses::ApiResponse>& response_sender);

// Relays the event stream: every text message as the client event
// `WebsocketText` (unchanged), then `Shutdown` once the stream has closed.
// Holds the client data's lock throughout and never replies. Ends at once
// when there is no event stream; fails when an event cannot be sent.
HandlerResult watch(HandlerContext context);

}  // namespace velto_client::system_handlers
