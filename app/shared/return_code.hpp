#pragma once
// The program's exit codes and the one place that chooses them: for a device
// error, a client error, and every other way a command can end.

#include <cstdint>

#include <velto_client/error.hpp>
#include <velto_types/error.hpp>

namespace velto::shared {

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

// The code as a command's outcome and the exchange carry it.
constexpr std::uint32_t outcome_code(ExitCode code) { return static_cast<std::uint32_t>(code); }

// How a command ended when no error record decides its code.
enum class Ending : std::uint8_t {
  // Carried out, everything printed (help and version included).
  Done,
  // The command line could not be parsed.
  UsageError,
  // No reply before the deadline.
  TimedOut,
  // The reply channel closed before a reply came.
  ChannelClosed,
  // A reply of a kind the command did not expect.
  UnexpectedReply,
  // The command line asked for something the command refuses before sending
  // anything (a get by UUID with neither a file nor the long form).
  Refused,
  // Standard output could not be written.
  OutputFailed,
  // No command handler serves the parsed command.
  NoHandler,
  // The configuration file could not be found or saved.
  ConfigFailed,
};

ExitCode exit_code(Ending ending);

// The code of a client error reported by the program entry.
ExitCode exit_code(velto_client::error::VeltoClientError::Kind kind);

// The code of a device error record: 4 for the client-side kinds, 5 for the
// server-side ones.
ExitCode exit_code(velto_types::error::VeltoError::Kind kind);

std::uint32_t outcome_code(Ending ending);

// Reports a device error on standard error; gives 4 for the client-side kinds
// and 5 for the server-side ones.
std::uint32_t determine_return_code(const velto_types::error::VeltoError& error);

}  // namespace velto::shared
