#pragma once
// The device's error records and `VeltoError`, which holds exactly one of them.

#include <cstdint>
#include <string>
#include <string_view>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::error {

// The ten short records share one shape and differ only in name.
template <json::FixedString Name>
struct ShortError {
  std::uint32_t status_code = 0;
  std::string reason;
  std::string message;

  // A 400 "Bad Request" carrying `message`; only BadArgument offers it.
  static ShortError with_message(std::string text) requires(Name.view() == std::string_view("BadArgument")) {
    return {400, "Bad Request", std::move(text)};
  }

  VELTO_RECORD_NAMED(ShortError, Name.view(), (status_code, "statusCode"), (reason, "reason"), (message, "message"))
};

using BadArgument = ShortError<"BadArgument">;
using Unauthorized = ShortError<"Unauthorized">;
using ResourceLimit = ShortError<"ResourceLimit">;
using NotFound = ShortError<"NotFound">;
using Conflict = ShortError<"Conflict">;
using PayloadTooLarge = ShortError<"PayloadTooLarge">;
using AmbiguousReference = ShortError<"AmbiguousReference">;
using FailedDependency = ShortError<"FailedDependency">;
using NotImplemented = ShortError<"NotImplemented">;
using ServiceUnavailable = ShortError<"ServiceUnavailable">;

struct General {
  std::uint32_t status_code = 0;
  std::string reason;
  Uuid error_id;
  std::uint32_t module_code = 0;
  std::uint32_t location_code = 0;
  std::uint16_t location_sub_code = 0;
  std::string version;
  std::string version_sha;
  std::string composite;
  std::string report_to_url;
  std::string message;

  VELTO_RECORD(General, (status_code, "statusCode"), (reason, "reason"), (error_id, "errorId"),
               (module_code, "moduleCode"), (location_code, "locationCode"), (location_sub_code, "locationSubCode"),
               (version, "version"), (version_sha, "versionSha"), (composite, "composite"),
               (report_to_url, "reportToUrl"), (message, "message"))
};

#define VELTO_VELTO_ERROR_VARIANTS(X)       \
  X(BadArgument, BadArgument)               \
  X(Unauthorized, Unauthorized)             \
  X(ResourceLimit, ResourceLimit)           \
  X(NotFound, NotFound)                     \
  X(Conflict, Conflict)                     \
  X(PayloadTooLarge, PayloadTooLarge)       \
  X(AmbiguousReference, AmbiguousReference) \
  X(FailedDependency, FailedDependency)     \
  X(General, General)                       \
  X(NotImplemented, NotImplemented)         \
  X(ServiceUnavailable, ServiceUnavailable)

// Read without a tag: `General` when the value has all of its fields, else a
// short record whose kind follows its `statusCode`. Written as the record alone.
struct VeltoError {
  VELTO_UNION(VeltoError, Untagged, VELTO_VELTO_ERROR_VARIANTS)
};

// 32-bit FNV-1a over the text's bytes.
constexpr std::uint32_t hash_string(std::string_view text) {
  std::uint32_t hash = 0x811C9DC5u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x01000193u;
  }
  return hash;
}

// Reads the `error` member of an HTTP error body as the record its status
// names (400, 401, 403, 404, 409). A body that is no object or has no `error`
// member reads as null, which fails naming the record.
Result<VeltoError, json::Error> read_http_error(std::uint16_t status, const json::Value& body);

}  // namespace velto_types::error

namespace velto_types::json {

// The untagged reading of VeltoError, with the kind of a short record taken
// from its status code.
template <>
struct Codec<error::VeltoError> {
  static Expected expected() { return {"enum VeltoError"}; }
  template <class R>
  static void read(R& r, error::VeltoError& out) {
    const Value tree = r.read_tree(true);
    if (!read_tree(tree, out)) r.fail("data did not match any variant of untagged enum VeltoError");
  }
  static bool read_tree(const Value& tree, error::VeltoError& out);
  static void write(Writer& w, const error::VeltoError& v);
  static void debug(debug::Writer& d, const error::VeltoError& v);
};

}  // namespace velto_types::json
