#pragma once
// Payloads of the commands on the device under test: programming it, its
// restart and reset state, the store of binary images, and the named DUT
// configurations kept per deployer type.

#include <optional>
#include <string>

#include "velto_types/commands/shared_records.hpp"
#include "velto_types/enums.hpp"
#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::detail {

// The configuration records exist twice, for DUT configurations and for
// deployer configurations, identical but for their family. `Family` keeps the
// two sets distinct types. The records of one family differ only in shape:
// with the configuration's text, named by its label, or all of a deployer type.
template <class Family, json::FixedString Name>
struct ConfigWithData {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  std::string label;
  std::string config_data;
  VELTO_RECORD_NAMED(ConfigWithData, Name.view(), (request_uuid, "requestUuid"), (deployer_type, "deployerType"),
                     (label, "label"), (config_data, "configData"))
};

template <class Family, json::FixedString Name>
struct ConfigLabel {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  std::string label;
  VELTO_RECORD_NAMED(ConfigLabel, Name.view(), (request_uuid, "requestUuid"), (deployer_type, "deployerType"),
                     (label, "label"))
};

template <class Family, json::FixedString Name>
struct ConfigsOfType {
  Uuid request_uuid;
  enums::DeployerType deployer_type{};
  VELTO_RECORD_NAMED(ConfigsOfType, Name.view(), (request_uuid, "requestUuid"), (deployer_type, "deployerType"))
};

template <class Family>
using SetConfig = ConfigWithData<Family, "SetConfig">;
template <class Family>
using GetConfig = ConfigLabel<Family, "GetConfig">;
template <class Family>
using RemoveConfig = ConfigLabel<Family, "RemoveConfig">;
template <class Family>
using AddConfig = ConfigWithData<Family, "AddConfig">;
template <class Family>
using GetConfigs = ConfigsOfType<Family, "GetConfigs">;
template <class Family>
using RemoveConfigs = ConfigsOfType<Family, "RemoveConfigs">;

}  // namespace velto_types::commands::detail

namespace velto_types::commands::dut {

struct Family;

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

using Restart = detail::RequestOnly<Family, "Restart">;
using SetReset = detail::SetReset<Family>;
using GetReset = detail::RequestOnly<Family, "GetReset">;

// `uuid` names a stored binary image here and in the records below.
using RemoveBinaryImageTag = detail::ObjectTag<"RemoveBinaryImageTag">;
using AddBinaryImageTag = detail::ObjectTag<"AddBinaryImageTag">;
using RemoveBinaryImageTags = detail::ObjectUuid<"RemoveBinaryImageTags">;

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

using SetBinaryImageMetadata = detail::SetObjectMetadata<"SetBinaryImageMetadata">;
using GetBinaryImage = detail::GetObject<"GetBinaryImage">;
using RemoveBinaryImage = detail::ObjectUuid<"RemoveBinaryImage">;
using GetBinaryImages = detail::ObjectsByTag<"GetBinaryImages">;
using GetBinaryImagesMetadata = detail::ObjectsMetadata<"GetBinaryImagesMetadata">;

struct AddBinaryImage {
  Uuid request_uuid;
  std::string filename;
  std::string label;
  std::optional<std::string> version;

  const Uuid& get_request_uuid() const { return request_uuid; }

  VELTO_RECORD(AddBinaryImage, (request_uuid, "requestUuid"), (filename, "filename"), (label, "label"),
               (version, "version"))
};

using RemoveBinaryImages = detail::ObjectsByTag<"RemoveBinaryImages">;

using SetConfig = detail::SetConfig<Family>;
using GetConfig = detail::GetConfig<Family>;
using RemoveConfig = detail::RemoveConfig<Family>;
using AddConfig = detail::AddConfig<Family>;
using GetConfigs = detail::GetConfigs<Family>;
using RemoveConfigs = detail::RemoveConfigs<Family>;

}  // namespace velto_types::commands::dut
