#pragma once
// Reading the JSON body of a reply the device sent with status 200, 201 or
// 202 as the reply record the request expects.

#include <string_view>
#include <utility>

#include <velto_client/http_error.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/result.hpp>

namespace velto_client::reply_readers {

// The whole body as one record `T` of `velto_types::http_responses`, or a
// `Decode` failure whose one cause is the JSON reader's message with its
// line and column. Nothing of a partly read record is kept.
template <class T>
velto_types::Result<T, http_error::HttpError> read_json_body(std::string_view body) {
  auto record = velto_types::http_responses::read_body<T>(body);
  if (!record) return velto_types::Unexpected{http_error::HttpError::decode(record.error().to_string())};
  return std::move(record).value();
}

// The reader of each reply record under its own name, for the callers that
// name the reply they expect rather than its type.
#define VELTO_REPLY_READER(name, Record) \
  inline constexpr auto name = &read_json_body<velto_types::http_responses::Record>;
VELTO_REPLY_BODY_RECORDS(VELTO_REPLY_READER)
#undef VELTO_REPLY_READER

}  // namespace velto_client::reply_readers
