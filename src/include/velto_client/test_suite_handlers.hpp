#pragma once
// The client thread's handlers for test suites: bundle build and upload,
// listing, suite runs; tag changes and removals through the shared
// procedures of every stored-object family.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velto_client/api_requests.hpp>
#include <velto_client/error.hpp>
#include <velto_client/handler_context.hpp>
#include <velto_types/result.hpp>
#include <velto_types/specification_types.hpp>

namespace velto_client::test_suite_handlers {

using handlers::HandlerContext;
using handlers::HandlerResult;

// `TestSuiteAdd`: uploads the bundle file as a multipart form, then waits for
// the request's completion and answers with the last `TestSuitesAdded` of the
// request (`EmptyResponse` when none came). Without a bundle path it fails
// with "Unimplemented" (adding from a specification file is not provided).
HandlerResult add(HandlerContext context, api_requests::TestSuiteAdd payload);
// `TestSuiteTag`
HandlerResult tag(HandlerContext context, api_requests::TestSuiteTag payload);
// `TestSuiteGet`: lists suites (all or by tag, as UUIDs or with their data),
// or fetches one suite's test cases (long) or its specification.
HandlerResult get(HandlerContext context, api_requests::TestSuiteGet payload);
// `TestSuiteBuild`: `build_bundle`, answered with `EmptyResponse`; a failure
// ends the client thread without a reply.
HandlerResult build(HandlerContext context, api_requests::TestSuiteBuild payload);
// `TestSuiteRemove`
HandlerResult remove(HandlerContext context, api_requests::TestSuiteRemove payload);
// `TestSuiteRunStart`: posts the run, then with a time-out of 0 waits for the
// request's `TestSuiteRunStarted`, otherwise for its completion, keeping its
// `TestSuiteRunCompleted`; answers with that event.
HandlerResult run(HandlerContext context, api_requests::TestSuiteRunStart payload);

// ---- Bundle build ----------------------------------------------------------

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

}  // namespace velto_client::test_suite_handlers
