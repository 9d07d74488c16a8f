#pragma once
// The request shapes that several resource families share, each written once
// and driven by a table row per family: tag changes of a stored object,
// removals, run listings, and a run's output and results.
//
//   // A family's handler is its row and a call:
//   HandlerResult remove(HandlerContext context, TestSuiteRunRemove payload) {
//     return common_requests::remove(context, common_requests::test_suite_run_removal, payload.maybe_uuid,
//                                     TestSuiteRunsDeleteQueryParams{payload.maybe_suite_uuid});
//   }

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <velto_client/error.hpp>
#include <velto_client/error_sites.hpp>
#include <velto_client/log.hpp>
#include <velto_types/debug.hpp>
#include <velto_types/enums.hpp>
#include <velto_types/http_queries.hpp>
#include <velto_types/http_responses.hpp>
#include <velto_types/types.hpp>

#include "handler_context.hpp"
#include "shared/http_requests.hpp"

namespace velto_client::common_requests {

using handler_context::HandlerContext;
using handler_context::HandlerResult;
using velto_types::Uuid;

// ---- tag changes ------------------------------------------------------------

struct TagFamily {
  std::string_view collection;  // "v1/test-suites"; a tag lives at <collection>/<uuid>/tags
  std::string_view log_target;
  error::ErrorSite refused_tag;  // where a removal tag that is no path segment is refused
};

// Adds every tag of `add`, then removes every tag of `remove`, one exchange
// each and in order, stopping at the first that fails, whose failure is the
// one reply; `EmptyResponse` when all went through. A removal tag that is
// empty, "." or ".." would address the object or its collection, not a tag:
// the whole request is then refused with a client error naming the tag
// before anything is sent.
HandlerResult change_tags(const HandlerContext& context, const TagFamily& family, const Uuid& uuid,
                          const std::vector<std::string>& add, const std::vector<std::string>& remove);

// `text` as one URL path segment: every byte but ASCII letters, digits and
// "-._~" written as "%XX" (upper-case hex digits).
std::string path_segment(std::string_view text);

// ---- removals ---------------------------------------------------------------

struct RemovalFamily {
  std::string_view collection;  // "v1/test-script-runs"; one item is <collection>/<uuid>
  std::string_view log_target;
};

// One DELETE of the item (a UUID given) or of the collection, with the
// query's present pairs, and no body. A 2xx reply, with or without a body,
// is answered `HTTPSuccessResponse` holding `EmptyResponse`; a device error
// record `HTTPFailureResponse`; any other failure `ErrorResponse`.
// Instantiated for the removal query records.
template <class Query>
HandlerResult remove(const HandlerContext& context, const RemovalFamily& family, const std::optional<Uuid>& uuid,
                     const Query& query);

// ---- run listings -------------------------------------------------------------

// The row of the selection table that a listing's fields choose. Absent
// fields and the flags' values decide it; any combination outside the five
// rows is `Invalid`.
enum class RunRow : std::uint8_t { AllRecords, AllUuids, ParentRecords, ParentUuids, Single, Invalid };

RunRow select_run_row(const std::optional<Uuid>& uuid, const std::optional<Uuid>& parent, std::optional<bool> all,
                      std::optional<bool> long_);

template <class QueryT, class RecordsT, class UuidsT>
struct RunListing {
  using Query = QueryT;      // metadata level, then the parent filter
  using Records = RecordsT;  // the reply with run records
  using Uuids = UuidsT;      // the reply with run UUIDs
  std::string_view collection;
  std::optional<Uuid> QueryT::*parent_filter;  // the query field that takes the parent's UUID
  std::string_view log_target;
  error::ErrorSite invalid_combination;
  std::array<std::string_view, 5> row_texts;  // logged per row, in RunRow order
};

// Lists the runs that the payload selects, or fetches one, through
// `shared::get`, which replies itself. An invalid combination fails the
// handler with the client error "Invalid argument combination: {:?}": no
// exchange and no reply.
template <class Listing, class Payload>
HandlerResult list_runs(const HandlerContext& context, const Listing& listing, const Payload& payload,
                        const std::optional<Uuid>& parent) {
  using velto_types::enums::MetadataLevel;
  using Query = typename Listing::Query;
  const RunRow row = select_run_row(payload.maybe_uuid, parent, payload.maybe_all, payload.maybe_long);
  if (row == RunRow::Invalid) {
    std::string message = fmt::format("Invalid argument combination: {}", velto_types::to_debug(payload));
    const auto& site = listing.invalid_combination;
    auto record = error::Client::create(std::move(message), error::module_name, site.source, site.line);
    VELTO_LOG_ERROR(listing.log_target, "{}", record.to_string());
    return velto_types::Unexpected{error::VeltoClientError(std::move(record))};
  }
  VELTO_LOG_INFO(listing.log_target, "{}", listing.row_texts[static_cast<std::size_t>(row)]);
  const bool records = row == RunRow::AllRecords || row == RunRow::ParentRecords || row == RunRow::Single;
  Query query;
  query.metadata = records ? MetadataLevel::Extended : MetadataLevel::NoMetadata;
  if (row == RunRow::ParentRecords || row == RunRow::ParentUuids) query.*listing.parent_filter = parent;
  std::string path(listing.collection);
  if (row == RunRow::Single) path += "/" + payload.maybe_uuid->to_string();
  if (records) {
    return shared::get<typename Listing::Records>(context.response_sender, std::move(path), context.client_data, query);
  }
  return shared::get<typename Listing::Uuids>(context.response_sender, std::move(path), context.client_data, query);
}

// ---- run output and results ----------------------------------------------------

// A run's output or results as text: `StringResponse` with the text, the
// device's error record (401, 404) as `HTTPFailureResponse`, any other
// failure as `ErrorResponse`.
HandlerResult text_reply(const HandlerContext& context, std::string_view log_target, std::string path);

// A run's results saved into `file_path` (the old file is replaced only by a
// whole new one): `EmptyResponse` once written, the device's error record as
// `HTTPFailureResponse`, any other failure as `ErrorResponse`.
HandlerResult file_reply(const HandlerContext& context, std::string_view log_target, std::string path,
                         std::string file_path);

// ---- object listings and downloads ----------------------------------------------

// The operation that a listing's fields choose (scripts, binary images): all
// objects or those with a tag, as UUIDs or with their metadata; one object's
// metadata; or one object's content downloaded into a file. `maybe_all`
// absent, or any combination outside these rows, is `Invalid`.
enum class ObjectRow : std::uint8_t { AllUuids, AllRecords, TaggedUuids, TaggedRecords, Single, Download, Invalid };

ObjectRow select_object_row(bool uuid, bool tag, std::optional<bool> all, std::optional<bool> long_);

template <class UuidsT, class RecordsT, class OneT>
struct ObjectListing {
  using Uuids = UuidsT;         // the reply with UUIDs
  using Records = RecordsT;     // the reply with each object's metadata
  using One = OneT;             // the reply with one object's metadata
  std::string_view collection;  // one object is <collection>/<uuid>
  std::string_view log_target;
  error::ErrorSite invalid_combination;
  error::ErrorSite file_missing;              // a download without a file path
  std::array<std::string_view, 6> row_texts;  // logged per row, in ObjectRow order
  bool download_line_before_file_check;       // whether a refused download still logs its row's line
};

// A client error for a request that is refused before anything is sent,
// logged at error level with its display text.
error::VeltoClientError logged_refusal(std::string_view log_target, std::string message, const error::ErrorSite& site);

// Lists the objects that the payload selects or fetches one's metadata
// through `shared::get`, which replies itself, or downloads one into
// `maybe_file` as `file_reply` does. An invalid combination, or a download
// without a file path, fails the handler with its client error: no exchange
// and no reply.
template <class Listing, class Payload>
HandlerResult list_or_download(const HandlerContext& context, const Listing& listing, const Payload& payload) {
  using velto_types::enums::MetadataLevel;
  const ObjectRow row = select_object_row(payload.maybe_uuid.has_value(), payload.maybe_tag.has_value(),
                                          payload.maybe_all, payload.maybe_long);
  if (row == ObjectRow::Invalid) {
    return velto_types::Unexpected{logged_refusal(
        listing.log_target, fmt::format("Invalid argument combination: {}", velto_types::to_debug(payload)),
        listing.invalid_combination)};
  }
  const std::string_view line = listing.row_texts[static_cast<std::size_t>(row)];
  if (row != ObjectRow::Download || listing.download_line_before_file_check) {
    VELTO_LOG_INFO(listing.log_target, "{}", line);
  }
  if (row == ObjectRow::AllUuids || row == ObjectRow::TaggedUuids) {
    return shared::get<typename Listing::Uuids>(
        context.response_sender, std::string(listing.collection), context.client_data,
        velto_types::http_queries::MetadataTagQueryParams{MetadataLevel::NoMetadata, payload.maybe_tag});
  }
  if (row == ObjectRow::AllRecords || row == ObjectRow::TaggedRecords) {
    return shared::get<typename Listing::Records>(
        context.response_sender, std::string(listing.collection), context.client_data,
        velto_types::http_queries::MetadataTagQueryParams{MetadataLevel::Extended, payload.maybe_tag});
  }
  std::string path = fmt::format("{}/{}", listing.collection, payload.maybe_uuid->to_string());
  if (row == ObjectRow::Single) {
    return shared::get<typename Listing::One>(context.response_sender, std::move(path), context.client_data,
                                              velto_types::http_queries::MetadataQueryParams{MetadataLevel::Extended});
  }
  if (!payload.maybe_file) {
    return velto_types::Unexpected{logged_refusal(listing.log_target, "File argument missing", listing.file_missing)};
  }
  if (!listing.download_line_before_file_check) VELTO_LOG_INFO(listing.log_target, "{}", line);
  return file_reply(context, listing.log_target, std::move(path), *payload.maybe_file);
}

// ---- the families -----------------------------------------------------------------

namespace queries = velto_types::http_queries;
namespace replies = velto_types::http_responses;

inline constexpr ObjectListing<replies::FixtureGetTestScriptsResponse, replies::FixtureGetTestScriptsMetadataResponse,
                               replies::FixtureGetTestScriptMetadataResponse>
    test_scripts{"v1/fixture/test-scripts",
                 "velto_client::test_script_handlers",
                 error::sites::test_script_get_invalid_combination,
                 error::sites::test_script_get_file_missing,
                 {"List of all scripts as uuids", "List of all scripts with metadata",
                  "List of matching scripts as uuids", "List of matching scripts details with metadata",
                  "Single script details with metadata", "Single script file download"},
                 true};
inline constexpr ObjectListing<replies::DUTGetBinaryImagesResponse, replies::DUTGetBinaryImagesMetadataResponse,
                               replies::DUTGetBinaryImageMetadataResponse>
    binary_images{"v1/dut/binary-images",
                  "velto_client::binary_image_handlers",
                  error::sites::binary_image_get_invalid_combination,
                  error::sites::binary_image_get_file_missing,
                  {"List of all binaries as uuids", "List of all binaries with metadata",
                   "List of matching binaries as uuids", "List of matching binaries details with metadata",
                   "Single binary details with metadata", "Single binary file download"},
                  false};

inline constexpr TagFamily test_script_tags{"v1/fixture/test-scripts", "velto_client::test_script_handlers",
                                            error::sites::test_script_refused_tag};
inline constexpr TagFamily binary_image_tags{"v1/dut/binary-images", "velto_client::binary_image_handlers",
                                             error::sites::binary_image_refused_tag};
inline constexpr TagFamily test_suite_tags{"v1/test-suites", "velto_client::test_suite_handlers",
                                           error::sites::test_suite_refused_tag};

// The query record of each removal goes with its handler's call.
inline constexpr RemovalFamily test_script_removal{"v1/fixture/test-scripts", "velto_client::test_script_handlers"};
inline constexpr RemovalFamily binary_image_removal{"v1/dut/binary-images", "velto_client::binary_image_handlers"};
inline constexpr RemovalFamily test_suite_removal{"v1/test-suites", "velto_client::test_suite_handlers"};
inline constexpr RemovalFamily test_script_run_removal{"v1/test-script-runs", "velto_client::test_script_run_handlers"};
inline constexpr RemovalFamily binary_image_program_removal{"v1/binary-image-programs",
                                                            "velto_client::binary_image_program_handlers"};
inline constexpr RemovalFamily test_suite_run_removal{"v1/test-suite-runs", "velto_client::test_suite_run_handlers"};

inline constexpr RunListing<queries::TestScriptRunsQueryParams, replies::TestScriptRunsDataResponse,
                            replies::TestScriptRunsResponse>
    test_script_runs{"v1/test-script-runs",
                     &queries::TestScriptRunsQueryParams::filter,
                     "velto_client::test_script_run_handlers",
                     error::sites::test_script_run_invalid_combination,
                     {"List of all script runs with metadata", "List of all script runs as uuids",
                      "List of script runs for given script with metadata", "List of matching script runs as uuids",
                      "Single script run details with metadata"}};
inline constexpr RunListing<queries::BinaryImageProgramsQueryParams, replies::BinaryImageProgramsDataResponse,
                            replies::BinaryImageProgramsResponse>
    binary_image_programs{
        "v1/binary-image-programs",
        &queries::BinaryImageProgramsQueryParams::filter,
        "velto_client::binary_image_program_handlers",
        error::sites::binary_image_program_invalid_combination,
        {"List of all binary programs with metadata", "List of all binary programs as uuids",
         "List of binary image programs for given binary with metadata",
         "List of matching binary image programs as uuids", "Single binary program details with metadata"}};
inline constexpr RunListing<queries::TestSuiteRunsQueryParams, replies::TestSuiteRunsDataResponse,
                            replies::TestSuiteRunsResponse>
    test_suite_runs{"v1/test-suite-runs",
                    &queries::TestSuiteRunsQueryParams::filter_by_test_suite,
                    "velto_client::test_suite_run_handlers",
                    error::sites::test_suite_run_invalid_combination,
                    {"List of all suite runs with metadata", "List of all suite runs as uuids",
                     "List of suite runs for given suite with metadata", "List of matching suite runs as uuids",
                     "Single suite run details with metadata"}};

}  // namespace velto_client::common_requests
