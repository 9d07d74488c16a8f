#pragma once
// The program's exit codes, and the one place that chooses them for an error.

#include <cstdint>

#include <velto_client/error.hpp>
#include <velto_types/error.hpp>

namespace velto {

enum class ExitCode : int {
  // The operation was carried out and everything it had to print was printed.
  Success = 0,
  // An unexpected client error, a client error of a kind with no code of its
  // own, a failed write to standard output or an unimplemented subcommand.
  ClientError = 1,
  // A usage error, an HTTP-transport error or an authorization error found on
  // the client.
  UsageOrTransport = 2,
  // No reply before the deadline, a closed channel, or a reply of a kind the
  // command did not expect.
  NoReply = 3,
  // The device refused the request for a reason on the client's side.
  DeviceClientSide = 4,
  // The device failed on its own side.
  DeviceServerSide = 5,
};

// The code as the process's exit status.
constexpr int exit_status(ExitCode code) { return static_cast<int>(code); }

// The code as the handlers and the exchange carry it.
constexpr std::uint32_t handler_code(ExitCode code) { return static_cast<std::uint32_t>(code); }

// The code a client error reported by the program entry ends with.
ExitCode exit_code(velto_client::error::VeltoClientError::Kind kind);

// The code a device error reported by the exchange ends with.
ExitCode exit_code(velto_types::error::VeltoError::Kind kind);

}  // namespace velto
