/*
 * Maps error kinds to exit codes, with one overload for errors raised on the client and one for
 * errors the device reported.
 */
#include "exit_codes.hpp"

namespace velto {

// Server is the device's own failure (5); Http, BadArgument and Unauthorized give 2; every other
// kind, and any value outside the switch, gives 1.
ExitCode exit_code(velto_client::error::VeltoClientError::Kind kind) {
  using Kind = velto_client::error::VeltoClientError::Kind;
  switch (kind) {
    case Kind::Client: return ExitCode::ClientError;
    case Kind::Server: return ExitCode::DeviceServerSide;
    case Kind::Http:
    case Kind::BadArgument:
    case Kind::Unauthorized: return ExitCode::UsageOrTransport;
    case Kind::ResourceLimit:
    case Kind::NotFound:
    case Kind::Conflict:
    case Kind::General:
    case Kind::NotImplemented:
    case Kind::ServiceUnavailable: return ExitCode::ClientError;
  }
  return ExitCode::ClientError;
}

// Kinds the device blames on the request give 4 and its own failures give 5; an unlisted value
// falls back to 4.
ExitCode exit_code(velto_types::error::VeltoError::Kind kind) {
  using Kind = velto_types::error::VeltoError::Kind;
  switch (kind) {
    case Kind::BadArgument:
    case Kind::Unauthorized:
    case Kind::ResourceLimit:
    case Kind::NotFound:
    case Kind::Conflict:
    case Kind::PayloadTooLarge:
    case Kind::AmbiguousReference:
    case Kind::FailedDependency: return ExitCode::DeviceClientSide;
    case Kind::General:
    case Kind::NotImplemented:
    case Kind::ServiceUnavailable: return ExitCode::DeviceServerSide;
  }
  return ExitCode::DeviceClientSide;
}

}  // namespace velto
