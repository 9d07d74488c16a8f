#pragma once
// Payloads of the commands on the device under test: programming it, its
// restart and reset state, the store of binary images, and the named DUT
// configurations kept per deployer type.

#include <optional>
#include <string>

#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::detail {

// The configuration records exist twice, for DUT configurations and for
// deployer configurations, identical but for their family. `Family` keeps the
// two sets distinct types.
template <class Family>
struct SetConfig {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  std::string label;
  std::string config_data;
  VELTO_RECORD(SetConfig, (request_uuid, "requestUuid"), (deployer_type, "deployerType"), (label, "label"),
               (config_data, "configData"))
};

template <class Family>
struct GetConfig {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  std::string label;
  VELTO_RECORD(GetConfig, (request_uuid, "requestUuid"), (deployer_type, "deployerType"), (label, "label"))
};

template <class Family>
struct RemoveConfig {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  std::string label;
  VELTO_RECORD(RemoveConfig, (request_uuid, "requestUuid"), (deployer_type, "deployerType"), (label, "label"))
};

template <class Family>
struct AddConfig {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  std::string label;
  std::string config_data;
  VELTO_RECORD(AddConfig, (request_uuid, "requestUuid"), (deployer_type, "deployerType"), (label, "label"),
               (config_data, "configData"))
};

template <class Family>
struct GetConfigs {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  VELTO_RECORD(GetConfigs, (request_uuid, "requestUuid"), (deployer_type, "deployerType"))
};

template <class Family>
struct RemoveConfigs {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  VELTO_RECORD(RemoveConfigs, (request_uuid, "requestUuid"), (deployer_type, "deployerType"))
};

}  // namespace velto_types::commands::detail

namespace velto_types::commands::dut {

// Programs an image file; the deployer and DUT configurations travel as texts.
struct ProgramAdHocBinaryImage {
  Uuid request_uuid;
  std::string filename;
  std::optional<enums::DeployerType> deployer_type;
  std::optional<std::string> deployer_config;
  std::optional<std::string> dut_config;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(ProgramAdHocBinaryImage, (request_uuid, "requestUuid"), (filename, "filename"),
               (deployer_type, "deployerType"), (deployer_config, "deployerConfig"), (dut_config, "dutConfig"))
};

struct Restart {
  Uuid request_uuid;
  VELTO_RECORD(Restart, (request_uuid, "requestUuid"))
};

struct SetReset {
  Uuid request_uuid;
  bool state = false;
  VELTO_RECORD(SetReset, (request_uuid, "requestUuid"), (state, "state"))
};

struct GetReset {
  Uuid request_uuid;
  VELTO_RECORD(GetReset, (request_uuid, "requestUuid"))
};

// `uuid` names a stored binary image here and in the records below.
struct RemoveBinaryImageTag {
  Uuid request_uuid;
  Uuid uuid;
  std::string tag;
  VELTO_RECORD(RemoveBinaryImageTag, (request_uuid, "requestUuid"), (uuid, "uuid"), (tag, "tag"))
};

struct AddBinaryImageTag {
  Uuid request_uuid;
  Uuid uuid;
  std::string tag;
  VELTO_RECORD(AddBinaryImageTag, (request_uuid, "requestUuid"), (uuid, "uuid"), (tag, "tag"))
};

struct RemoveBinaryImageTags {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(RemoveBinaryImageTags, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

// Programs a stored image; stored configurations are named by their labels.
struct ProgramBinaryImage {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<enums::DeployerType> deployer_type;
  std::optional<std::string> deployer_config_label;
  std::optional<std::string> dut_config_label;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(ProgramBinaryImage, (request_uuid, "requestUuid"), (uuid, "uuid"), (deployer_type, "deployerType"),
               (deployer_config_label, "deployerConfigLabel"), (dut_config_label, "dutConfigLabel"))
};

struct SetBinaryImage {
  Uuid request_uuid;
  Uuid uuid;
  std::string filename;
  VELTO_RECORD(SetBinaryImage, (request_uuid, "requestUuid"), (uuid, "uuid"), (filename, "filename"))
};

struct SetBinaryImageMetadata {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<std::string> label;
  std::optional<std::string> version;
  VELTO_RECORD(SetBinaryImageMetadata, (request_uuid, "requestUuid"), (uuid, "uuid"), (label, "label"),
               (version, "version"))
};

struct GetBinaryImage {
  Uuid request_uuid;
  Uuid uuid;
  std::optional<enums::MetadataLevel> metadata_level;
  VELTO_RECORD(GetBinaryImage, (request_uuid, "requestUuid"), (uuid, "uuid"), (metadata_level, "metadataLevel"))
};

struct RemoveBinaryImage {
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(RemoveBinaryImage, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct GetBinaryImages {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(GetBinaryImages, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

struct GetBinaryImagesMetadata {
  Uuid request_uuid;
  bool include_extended_metadata = false;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(GetBinaryImagesMetadata, (request_uuid, "requestUuid"),
               (include_extended_metadata, "includeExtendedMetadata"), (filter_by_tag, "filterByTag"))
};

struct AddBinaryImage {
  Uuid request_uuid;
  std::string filename;
  std::string label;
  std::optional<std::string> version;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(AddBinaryImage, (request_uuid, "requestUuid"), (filename, "filename"), (label, "label"),
               (version, "version"))
};

struct RemoveBinaryImages {
  Uuid request_uuid;
  std::optional<std::string> filter_by_tag;
  VELTO_RECORD(RemoveBinaryImages, (request_uuid, "requestUuid"), (filter_by_tag, "filterByTag"))
};

struct Family;
using SetConfig = detail::SetConfig<Family>;
using GetConfig = detail::GetConfig<Family>;
using RemoveConfig = detail::RemoveConfig<Family>;
using AddConfig = detail::AddConfig<Family>;
using GetConfigs = detail::GetConfigs<Family>;
using RemoveConfigs = detail::RemoveConfigs<Family>;

}  // namespace velto_types::commands::dut
