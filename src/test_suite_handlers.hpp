#pragma once
// The client thread's handlers for test suites: bundle build (the bundle
// itself is suite_bundle.hpp's) and upload, listing, suite runs; tag changes
// and removals through the shared procedures of every stored-object family.

#include <velto_client/api_requests.hpp>

#include "handler_context.hpp"

namespace velto_client::test_suite_handlers {

using handler_context::HandlerContext;
using handler_context::HandlerResult;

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
// `TestSuiteBuild`: `suite_bundle::build_bundle`, answered with `EmptyResponse`; a failure
// ends the client thread without a reply.
HandlerResult build(HandlerContext context, api_requests::TestSuiteBuild payload);
// `TestSuiteRemove`
HandlerResult remove(HandlerContext context, api_requests::TestSuiteRemove payload);
// `TestSuiteRunStart`: posts the run, then with a time-out of 0 waits for the
// request's `TestSuiteRunStarted`, otherwise for its completion, keeping its
// `TestSuiteRunCompleted`; answers with that event.
HandlerResult run(HandlerContext context, api_requests::TestSuiteRunStart payload);

}  // namespace velto_client::test_suite_handlers
