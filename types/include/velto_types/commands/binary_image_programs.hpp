/*
 * Payloads for the commands that look up, list and remove binary-image programming runs and their
 * output, each led by the request UUID.
 */
#pragma once
// Payloads of the commands on stored binary-image programming runs and their output.

#include <optional>

#include "velto_types/json/codec.hpp"
#include "velto_types/types.hpp"

namespace velto_types::commands::binary_image_programs {

// `uuid` names the programming run.
struct GetBinaryImageProgramStdout {
  // Present in every payload here, but none of these commands is a W entry, so as_request_uuid
  // never exposes it.
  Uuid request_uuid;
  Uuid uuid;
  VELTO_RECORD(GetBinaryImageProgramStdout, (request_uuid, "requestUuid"), (uuid, "uuid"))
};

struct GetBinaryImageProgram {
  Uuid request_uuid;
  Uuid binary_image_program_uuid;
  VELTO_RECORD(GetBinaryImageProgram, (request_uuid, "requestUuid"),
               (binary_image_program_uuid, "binaryImageProgramUuid"))
};

struct RemoveBinaryImageProgram {
  Uuid request_uuid;
  Uuid binary_image_program_uuid;
  VELTO_RECORD(RemoveBinaryImageProgram, (request_uuid, "requestUuid"),
               (binary_image_program_uuid, "binaryImageProgramUuid"))
};

// No filter means the programming runs of every binary image.
struct GetAllBinaryImagePrograms {
  Uuid request_uuid;
  // Read and written as the "filterByBinaryImageUuid" key; when absent, runs for all images are
  // listed.
  std::optional<Uuid> filter_by_binary_image_uuid;
  VELTO_RECORD(GetAllBinaryImagePrograms, (request_uuid, "requestUuid"),
               (filter_by_binary_image_uuid, "filterByBinaryImageUuid"))
};

// Same fields and keys as GetAllBinaryImagePrograms, kept as a separate type so the two commands
// stay distinct variants.
struct GetAllBinaryImageProgramsData {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_binary_image_uuid;
  VELTO_RECORD(GetAllBinaryImageProgramsData, (request_uuid, "requestUuid"),
               (filter_by_binary_image_uuid, "filterByBinaryImageUuid"))
};

// With no filter, the removal covers the runs of every binary image.
struct RemoveAllBinaryImagePrograms {
  Uuid request_uuid;
  std::optional<Uuid> filter_by_binary_image_uuid;
  VELTO_RECORD(RemoveAllBinaryImagePrograms, (request_uuid, "requestUuid"),
               (filter_by_binary_image_uuid, "filterByBinaryImageUuid"))
};

}  // namespace velto_types::commands::binary_image_programs
