/*
 * Prints replies on standard output through velto_print and print_json: the exchange's plain
 * replies unstyled, a command's expected record in bold. The first overload prints nothing for
 * kinds that carry records or errors, which leaves them to the calling command and to standard
 * error.
 */
#include "shared/reply_print.hpp"

#include <variant>

#include "shared/print.hpp"

namespace velto::shared {

void print_reply(const velto_client::api_responses::ApiResponse& reply) {
  namespace responses = velto_client::api_responses;
  using Kind = responses::ApiResponse::Kind;
  switch (reply.kind()) {
    case Kind::EmptyResponse: velto_print("{}\n"); return;
    case Kind::StringResponse:
      velto_print(std::get<responses::StringResponse>(reply.value).string_response + "\n");
      return;
    case Kind::WebsocketSuccessResponse:
      print_json(std::get<responses::WebsocketSuccessResponse>(reply.value).event);
      return;
    // Records are printed by the command that expects them; errors are
    // reported on standard error.
    case Kind::ErrorResponse:
    case Kind::HTTPSuccessResponse:
    case Kind::HTTPFailureResponse:
    case Kind::WebsocketErrorResponse: return;
  }
}

void print_reply(const velto_types::http_responses::HTTPResponse& record, EmptyShown empty) {
  if (record.kind() != velto_types::http_responses::HTTPResponse::Kind::EmptyResponse) {
    print_json(record, TextStyle::Bold);
    return;
  }
  // Only an empty record gets this far, and `empty` chooses between "Ok", the record as JSON, and
  // printing nothing.
  switch (empty) {
    case EmptyShown::Ok: velto_print("Ok\n", TextStyle::Bold); return;
    case EmptyShown::Json: print_json(record, TextStyle::Bold); return;
    case EmptyShown::Nothing: return;
  }
}

}  // namespace velto::shared
