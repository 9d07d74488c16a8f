/*
 * Query records for the device's HTTP requests, together with the code that turns them into URL
 * query text. Each record declares its fields through the record macros. append_query walks that
 * list via wire_fields(), turns each value into text with a detail::query_text overload and passes
 * the pair to append_pair, then calls drop_empty_query. VELTO_QUERY_WRITERS creates one named
 * inline writer per record, and each writer only calls append_query.
 */
#pragma once
// URL query records: kebab-case keys, a pair per present field, absent fields
// left out, values form-encoded.

#include <optional>
#include <string>
#include <string_view>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::http_queries {

// Adds no pair.
struct Empty {
  // Has no fields, so appending it would add no pair and would only run drop_empty_query.
  VELTO_EMPTY_RECORD(Empty)
};

// Same-shaped filters share one template.
template <json::FixedString Name, json::FixedString Key, class T>
struct Filter {
  // When the value is absent, the key is left out entirely. For example, a default
  // DeleteTestScriptsQueryParams adds no filter-by-tag pair.
  std::optional<T> value;
  VELTO_RECORD_NAMED(Filter, Name.view(), (value, Key.view()))
};

using DeleteTestScriptsQueryParams = Filter<"DeleteTestScriptsQueryParams", "filter-by-tag", std::string>;
using TestSuiteRunsDeleteQueryParams = Filter<"TestSuiteRunsDeleteQueryParams", "filter-by-test-suite", Uuid>;
using TestScriptRunsDeleteQueryParams = Filter<"TestScriptRunsDeleteQueryParams", "filter-by-test-script", Uuid>;
using BinaryImageProgramsDeleteQueryParams =
    Filter<"BinaryImageProgramsDeleteQueryParams", "filter-by-binary-image", Uuid>;

struct TestSuiteRemoveParams {
  std::optional<std::string> filter_by_tag;
  std::optional<bool> keep_linked;
  VELTO_RECORD(TestSuiteRemoveParams, (filter_by_tag, "filter-by-tag"), (keep_linked, "keep-linked"))
};

struct TestSuiteQueryParams {
  // Not optional, so append_query always adds a metadata pair, even when it holds the default
  // NoMetadata.
  enums::MetadataLevel metadata = enums::MetadataLevel::NoMetadata;
  std::optional<std::string> filter_by_tag;
  std::optional<Uuid> by_request_uuid;
  VELTO_RECORD(TestSuiteQueryParams, (metadata, "metadata"), (filter_by_tag, "filter-by-tag"),
               (by_request_uuid, "by-request-uuid"))
};

struct TestSuiteRunsQueryParams {
  enums::MetadataLevel metadata = enums::MetadataLevel::NoMetadata;
  std::optional<Uuid> filter_by_test_suite;
  std::optional<Uuid> request_uuid;
  VELTO_RECORD(TestSuiteRunsQueryParams, (metadata, "metadata"), (filter_by_test_suite, "filter-by-test-suite"),
               (request_uuid, "request-uuid"))
};

// A metadata level and one optional filter: the listings of runs, programs,
// scripts and images.
template <json::FixedString Name, json::FixedString Key, class T>
struct MetadataFilter {
  enums::MetadataLevel metadata = enums::MetadataLevel::NoMetadata;
  std::optional<T> filter;
  VELTO_RECORD_NAMED(MetadataFilter, Name.view(), (metadata, "metadata"), (filter, Key.view()))
};

using TestScriptRunsQueryParams = MetadataFilter<"TestScriptRunsQueryParams", "filter-by-test-script", Uuid>;
using BinaryImageProgramsQueryParams = MetadataFilter<"BinaryImageProgramsQueryParams", "filter-by-binary-image", Uuid>;
using MetadataTagQueryParams = MetadataFilter<"MetadataTagQueryParams", "filter-by-tag", std::string>;

struct MetadataQueryParams {
  enums::MetadataLevel metadata = enums::MetadataLevel::NoMetadata;
  VELTO_RECORD(MetadataQueryParams, (metadata, "metadata"))
};

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX".
void append_form_encoded(std::string& out, std::string_view text);

// Appends one key=value pair to `url`'s query.
void append_pair(std::string& url, std::string_view key, std::string_view value);

// Drops a "?" that ends up with no query behind it.
void drop_empty_query(std::string& url);

namespace detail {
// One overload for each value type the records use. A field of any other type fails to compile in
// append_field, so a new type needs its own overload here.
inline std::string query_text(const std::string& v) { return v; }
inline std::string query_text(const Uuid& v) { return v.to_string(); }
// Booleans go out as words, so keep_linked set to true appends keep-linked=true.
inline std::string query_text(bool v) { return v ? "true" : "false"; }
// Uses json::wire_text, so the query carries the same enum text as a JSON body.
inline std::string query_text(enums::MetadataLevel v) { return std::string(json::wire_text(v)); }

template <class T>
void append_field(std::string& url, std::string_view key, const T& value) {
  append_pair(url, key, query_text(value));
}
// For std::optional fields overload resolution prefers this more specialised template, so only
// fields that hold a value add a pair.
template <class T>
void append_field(std::string& url, std::string_view key, const std::optional<T>& value) {
  if (value) append_pair(url, key, query_text(*value));
}
}  // namespace detail

// Appends every present field of a query record to `url`, in declaration order.
template <class Query>
void append_query(std::string& url, const Query& query) {
  // Expands the field list as a pack and appends the pairs in order with a comma fold, reading
  // each value through the pointer to member f.member. For example, a TestSuiteQueryParams whose
  // tag is "a b" appends its metadata pair and then filter-by-tag=a+b.
  Query::wire_fields().apply([&](const auto&... f) { (detail::append_field(url, f.key, query.*f.member), ...); });
  // Runs after all fields are appended, so a "?" left with no query behind it is removed.
  drop_empty_query(url);
}

// The writer of each query record under its own name.
#define VELTO_QUERY_WRITERS(X)                                                    \
  X(add_delete_test_scripts_query, DeleteTestScriptsQueryParams)                  \
  X(add_test_suite_remove_query, TestSuiteRemoveParams)                           \
  X(add_test_suite_runs_delete_query, TestSuiteRunsDeleteQueryParams)             \
  X(add_test_script_runs_delete_query, TestScriptRunsDeleteQueryParams)           \
  X(add_binary_image_programs_delete_query, BinaryImageProgramsDeleteQueryParams) \
  X(add_metadata_and_tag_query, MetadataTagQueryParams)                           \
  X(add_test_suite_query, TestSuiteQueryParams)                                   \
  X(add_metadata_query, MetadataQueryParams)                                      \
  X(add_test_script_runs_query, TestScriptRunsQueryParams)                        \
  X(add_binary_image_programs_query, BinaryImageProgramsQueryParams)              \
  X(add_test_suite_runs_query, TestSuiteRunsQueryParams)

// Each entry becomes an inline function of that name that takes the URL and its record and calls
// append_query.
#define VELTO_QUERY_WRITER(name, Record) \
  inline void name(std::string& url, const Record& query) { append_query(url, query); }
VELTO_QUERY_WRITERS(VELTO_QUERY_WRITER)
#undef VELTO_QUERY_WRITER

}  // namespace velto_types::http_queries
