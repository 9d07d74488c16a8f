#pragma once
// Payloads of the commands that install software on the device.

#include <string>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::software {

struct InstallPackage {
  Uuid request_uuid;
  std::string filename;
  VELTO_RECORD(InstallPackage, (request_uuid, "requestUuid"), (filename, "filename"))
};

struct InstallImage {
  Uuid request_uuid;
  std::string filename;
  VELTO_RECORD(InstallImage, (request_uuid, "requestUuid"), (filename, "filename"))
};

// The image comes from USB storage, so nothing names a file.
struct InstallImageFromUSB {
  Uuid request_uuid;
  VELTO_RECORD(InstallImageFromUSB, (request_uuid, "requestUuid"))
};

}  // namespace velto_types::commands::software
