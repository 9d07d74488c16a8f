/*
 * Implements the request shapes that several resource families share: tag changes, removals, run
 * and object row selection, and text or file downloads. Each function takes a family row that
 * carries the collection path and log target, and sends its exchange through the shared HTTP
 * helpers. It lets reply_rule::failure_reply turn a failed outcome into the reply, and otherwise
 * sends its own success reply. The two selection functions only choose a row; the listing
 * templates in the header act on it.
 */
#include "common_requests.hpp"

#include <algorithm>
#include <utility>

#include <velto_types/http_queries.hpp>
#include <velto_types/http_requests.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/text.hpp>

#include "reply_rule.hpp"
#include "shared/downloads.hpp"

namespace velto_client::common_requests {

namespace {

using api_responses::ApiResponse;
using velto_types::http_responses::EmptyResponse;
using velto_types::http_responses::HTTPResponse;

// As the last path segment, an empty string, "." or ".." would resolve to the object or its
// collection rather than to a tag.
bool addresses_no_tag(std::string_view tag) { return tag.empty() || tag == "." || tag == ".."; }

// The RFC 3986 unreserved set; path_segment percent-encodes every other byte.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string path_segment(std::string_view text) {
  std::string out;
  // Each byte becomes at most three characters, so this covers the worst case; for example, "a b"
  // becomes "a%20b".
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Bytes at 0x80 and above stay in 0 to 255 here, so they are hex-encoded as single bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      velto_types::text::append_hex_byte(out, c, velto_types::text::HexCase::Upper);
    }
  }
  return out;
}

HandlerResult change_tags(const HandlerContext& context, const TagFamily& family, const Uuid& uuid,
                          const std::vector<std::string>& add, const std::vector<std::string>& remove) {
  // Checked before the first exchange, so a refused request changes nothing.
  const auto refused =
      std::find_if(remove.begin(), remove.end(), [](const std::string& t) { return addresses_no_tag(t); });
  // The refusal goes out as a reply, and the handler returns only whether it could be sent.
  if (refused != remove.end()) {
    std::string message = fmt::format("Invalid tag to remove: {}", velto_types::to_debug(*refused));
    VELTO_LOG_ERROR(family.log_target, "{}", message);
    const auto& site = family.refused_tag;
    return handler_context::send_reply(context.response_sender,
                                       api_responses::ErrorResponse{error::client_error(std::move(message), site)});
  }

  // Built once: additions post to this path, and removals delete <tags>/<encoded tag>.
  const std::string tags = fmt::format("{}/{}/tags", family.collection, uuid.to_string());
  const auto exchange = [&](http_client::Method method, std::string path,
                            std::optional<velto_types::http_requests::AddTestSuiteTag> body) {
    auto outcome = shared::send_recv_http_request<EmptyResponse>(context.client_data, method, std::move(path), body,
                                                                 velto_types::http_queries::Empty{});
    // An empty result means the exchange went through, so the loops below carry on.
    return reply_rule::failure_reply(family.log_target, outcome);
  };
  // Additions run before removals and stop at the first failure, and nothing already changed is
  // undone. For example, add {a, b} with b failing leaves a added and sends b's failure.
  for (const std::string& tag : add) {
    auto failed = exchange(http_client::Method::Post, tags, velto_types::http_requests::AddTestSuiteTag{tag});
    if (failed) return handler_context::send_reply(context.response_sender, std::move(*failed));
  }
  for (const std::string& tag : remove) {
    // The tag is encoded, so one holding "/" or "?" stays a single segment.
    auto failed = exchange(http_client::Method::Delete, tags + "/" + path_segment(tag), std::nullopt);
    if (failed) return handler_context::send_reply(context.response_sender, std::move(*failed));
  }
  return handler_context::send_reply(context.response_sender, api_responses::EmptyResponse{});
}

template <class Query>
HandlerResult remove(const HandlerContext& context, const RemovalFamily& family, const std::optional<Uuid>& uuid,
                     const Query& query) {
  // With a UUID the DELETE targets one item; without one it targets the whole collection, narrowed
  // by the query.
  std::string path(family.collection);
  if (uuid) path += "/" + uuid->to_string();
  auto outcome = shared::send_recv_http_request<EmptyResponse, velto_types::http_requests::Empty>(
      context.client_data, http_client::Method::Delete, std::move(path), std::nullopt, query);
  auto failed = reply_rule::failure_reply(family.log_target, outcome);
  // A body that reads as the empty record is as good as no content: the
  // removal happened either way.
  return handler_context::send_reply(
      context.response_sender,
      failed ? std::move(*failed) : ApiResponse(api_responses::HTTPSuccessResponse{HTTPResponse(EmptyResponse{})}));
}

// Lists the query records for which remove is instantiated. The template's body lives only in this
// file, so a family using another query type must be added here or it will not link.
#define VELTO_REMOVAL_QUERIES(X)          \
  X(DeleteTestScriptsQueryParams)         \
  X(TestSuiteRemoveParams)                \
  X(TestScriptRunsDeleteQueryParams)      \
  X(BinaryImageProgramsDeleteQueryParams) \
  X(TestSuiteRunsDeleteQueryParams)
#define VELTO_REMOVAL_INSTANCE(Query)                                                                          \
  template HandlerResult remove<velto_types::http_queries::Query>(const HandlerContext&, const RemovalFamily&, \
                                                                  const std::optional<Uuid>&,                  \
                                                                  const velto_types::http_queries::Query&);
VELTO_REMOVAL_QUERIES(VELTO_REMOVAL_INSTANCE)
#undef VELTO_REMOVAL_INSTANCE
#undef VELTO_REMOVAL_QUERIES

RunRow select_run_row(const std::optional<Uuid>& uuid, const std::optional<Uuid>& parent, std::optional<bool> all,
                      std::optional<bool> long_) {
  // Without maybe_all no row is chosen. For example, all=true with no UUID or parent and
  // long_=true gives AllRecords, while all=false with a parent and long_ absent gives ParentUuids.
  if (!all) return RunRow::Invalid;
  const bool records = long_.value_or(false);
  if (!uuid && !parent && *all) return records ? RunRow::AllRecords : RunRow::AllUuids;
  if (!uuid && parent && !*all) return records ? RunRow::ParentRecords : RunRow::ParentUuids;
  // A single run needs long_ present, whatever its value, and all false; a UUID together with a
  // parent is always Invalid.
  if (uuid && !parent && !*all && long_) return RunRow::Single;
  return RunRow::Invalid;
}

HandlerResult text_reply(const HandlerContext& context, std::string_view log_target, std::string path) {
  auto outcome = shared::download_string(context.client_data, std::move(path));
  if (auto failed = reply_rule::failure_reply(log_target, outcome)) {
    return handler_context::send_reply(context.response_sender, std::move(*failed));
  }
  // A success without a body is sent as an empty string.
  return handler_context::send_reply(context.response_sender,
                                     api_responses::StringResponse{std::move(outcome->reply).value_or(std::string())});
}

HandlerResult file_reply(const HandlerContext& context, std::string_view log_target, std::string path,
                         std::string file_path) {
  auto downloaded = shared::download_file(context.client_data, std::move(path), file_path);
  // A download into a file gives no text of its own: that is what is passed
  // along, beside the device's error record when it refused.
  shared::HttpResult<std::string> outcome =
      downloaded
          ? shared::HttpResult<std::string>(shared::HttpOutcome<std::string>{std::nullopt, std::move(*downloaded)})
          : shared::HttpResult<std::string>(velto_types::Unexpected{std::move(downloaded).error()});
  if (auto failed = reply_rule::failure_reply(log_target, outcome)) {
    return handler_context::send_reply(context.response_sender, std::move(*failed));
  }
  // The written file is the result, so success carries no content.
  return handler_context::send_reply(context.response_sender, api_responses::EmptyResponse{});
}

// Unlike select_run_row, this looks only at whether a UUID or tag is present. A UUID with all
// false picks metadata when long_ is true, and a download when long_ is false or absent.
ObjectRow select_object_row(bool uuid, bool tag, std::optional<bool> all, std::optional<bool> long_) {
  if (!all) return ObjectRow::Invalid;
  const bool records = long_.value_or(false);
  if (!uuid && !tag && *all) return records ? ObjectRow::AllRecords : ObjectRow::AllUuids;
  if (!uuid && tag && !*all) return records ? ObjectRow::TaggedRecords : ObjectRow::TaggedUuids;
  if (uuid && !tag && !*all) return records ? ObjectRow::Single : ObjectRow::Download;
  return ObjectRow::Invalid;
}

// list_or_download returns this record as the handler's error, not as a reply.
error::VeltoClientError logged_refusal(std::string_view log_target, std::string message, const error::ErrorSite& site) {
  auto record = error::Client::create(std::move(message), error::module_name, site.source, site.line);
  VELTO_LOG_ERROR(log_target, "{}", record.to_string());
  return error::VeltoClientError(std::move(record));
}

}  // namespace velto_client::common_requests
