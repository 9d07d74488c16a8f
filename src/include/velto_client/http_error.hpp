#pragma once
// The failure of an HTTP exchange as the HTTP client reports it: what went
// wrong (its kind), the URL concerned when known, and the chain of causes
// that led to it, outermost first.
//
// A reply body that does not decode is a `Decode` failure whose one cause is
// the JSON reader's message with its position.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velto_types/json/codec.hpp>

namespace velto_client::http_error {

VELTO_UNIT_ENUM(ErrorKind, (Builder, "builder"), (Request, "request"), (Redirect, "redirect"), (Status, "status"),
                (Body, "body"), (Decode, "decode"), (Upgrade, "upgrade"))

struct HttpError {
  ErrorKind kind = ErrorKind::Request;
  std::optional<std::string> url;
  // The texts of the causes, outermost first; empty when the failure has none.
  std::vector<std::string> causes;

  // A body that was received but did not decode; `reader_message` is the
  // JSON reader's full text.
  static HttpError decode(std::string reader_message) {
    return {ErrorKind::Decode, std::nullopt, {std::move(reader_message)}};
  }

  VELTO_RECORD(HttpError, (kind, "kind"), (url, "url"), (causes, "causes"))
};

}  // namespace velto_client::http_error
