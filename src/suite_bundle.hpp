#pragma once
// A test-suite bundle: a tar archive holding "spec.yaml" (the suite's
// specification, read from the user's file or made from the listed file
// names) followed by the listed scripts and binaries, written in the place of
// the output the user named.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velto_client/api_requests.hpp>
#include <velto_client/error.hpp>
#include <velto_types/result.hpp>
#include <velto_types/specification_types.hpp>

namespace velto_client::suite_bundle {

// The file name of a listed path: its last component (a trailing "/" or "."
// component does not count). None for a path without one ("", "/", ".",
// "..", "dir/..") or whose last component is not UTF-8.
std::optional<std::string> file_name(std::string_view path);

// The suite made from the file names of the listed binaries and scripts: the
// scripts and binaries to add, and for each binary (in ascending order) a
// test case for it followed by one for each script.
velto_types::specification_types::TestSuite spec_from_file_names(const std::vector<std::string>& binary_names,
                                                                 const std::vector<std::string>& script_names);

// Builds the bundle `request` describes and writes it to its output: a new
// file, put in place only once it is complete. Listed paths without a usable
// file name, special files, and an output that is one of the inputs are
// refused before anything is written; any failure leaves the output path
// as it was.
velto_types::Result<velto_types::Ok, error::VeltoClientError> build_bundle(const api_requests::TestSuiteBuild& request);

}  // namespace velto_client::suite_bundle
