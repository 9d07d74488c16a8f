#pragma once
// Payload shapes that the DUT and the fixture families share. The DUT keeps a
// store of binary images and the fixture one of test scripts; the records on
// the two stores differ only in their names, which the templates carry. Some
// records exist in both families under the same name (Restart, SetReset,
// GetReset); `Family` keeps each family's records distinct types.

#include <optional>
#include <string>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::detail {

// `uuid` names a stored object (binary image or test script) in the records below.
template <json::FixedString Name>
struct ObjectUuid {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD_NAMED(ObjectUuid, Name.view(), (request_uuid, "requestUuid"), (uuid, "uuid"))
};

template <json::FixedString Name>
struct ObjectTag {
  Uuid request_uuid;
  Uuid uuid;
  std::string tag;
  VELTO_RECORD_NAMED(ObjectTag, Name.view(), (request_uuid, "requestUuid"), (uuid, "uuid"), (tag, "tag"))
};

template <json::FixedString Name>
struct SetObjectMetadata {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<std::string> label;
  std::optional<std::string> version;
  VELTO_RECORD_NAMED(SetObjectMetadata, Name.view(), (request_uuid, "requestUuid"), (uuid, "uuid"), (label, "label"),
                     (version, "version"))
};

// No level (none) differs from the level written "none".
template <json::FixedString Name>
struct GetObject {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<enums::MetadataLevel> metadata_level;
  VELTO_RECORD_NAMED(GetObject, Name.view(), (request_uuid, "requestUuid"), (uuid, "uuid"),
                     (metadata_level, "metadataLevel"))
};

// Every stored object, or those carrying the tag.
template <json::FixedString Name>
struct ObjectsByTag {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD_NAMED(ObjectsByTag, Name.view(), (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

template <json::FixedString Name>
struct ObjectsMetadata {
  Uuid request_uuid;
  bool include_extended_metadata = false;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD_NAMED(ObjectsMetadata, Name.view(), (request_uuid, "requestUuid"),
                     (include_extended_metadata, "includeExtendedMetadata"), (filter_by_tag, "filterByTag"))
};

// A record carrying its request UUID alone. The commands whose completion the
// client waits for (`Waited`) offer the UUID, to tie the completion to them.
template <class Family, json::FixedString Name, bool Waited = false>
struct RequestOnly {
  Uuid request_uuid;

  const Uuid& get_request_uuid() const requires Waited { return request_uuid; }

  VELTO_RECORD_NAMED(RequestOnly, Name.view(), (request_uuid, "requestUuid"))
};

template <class Family>
struct SetReset {
  Uuid request_uuid;
  bool state = false;
  VELTO_RECORD(SetReset, (request_uuid, "requestUuid"), (state, "state"))
};

}  // namespace velto_types::commands::detail
