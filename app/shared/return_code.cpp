/*
 * Maps every way a command can end to a process exit code. An Ending, a client error's kind and a
 * device error's kind each go through an ExitCode switch, and outcome_code turns the result into
 * the unsigned form that commands return. determine_return_code also writes a device error to
 * standard error before it gives the code. The text of that report depends on the record's
 * alternative, while the code depends only on the error's kind.
 */
#include "shared/return_code.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include <velto_types/json/codec.hpp>

#include "shared/print.hpp"

namespace velto::shared {

ExitCode exit_code(Ending ending) {
  switch (ending) {
    case Ending::Done: return ExitCode::Success;
    case Ending::UsageError: return ExitCode::UsageOrTransport;
    case Ending::TimedOut:
    case Ending::ChannelClosed:
    case Ending::UnexpectedReply:
    case Ending::Refused: return ExitCode::NoReply;
    case Ending::OutputFailed:
    case Ending::NoHandler:
    case Ending::ConfigFailed: return ExitCode::ClientError;
  }
  // Reached only for a value outside the listed enumerators, because the switch returns for each
  // of them.
  return ExitCode::ClientError;
}

// For example, UnexpectedReply goes to NoReply and so gives 3.
std::uint32_t outcome_code(Ending ending) { return outcome_code(exit_code(ending)); }

// The same kind can map differently here than for a device error: a client-side Unauthorized gives
// 2, while a device's Unauthorized gives 4.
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

std::uint32_t determine_return_code(const velto_types::error::VeltoError& error) {
  namespace e = velto_types::error;
  // Every alternative of the variant has to provide status_code, reason and message for the first
  // line, and only three alternatives add lines after it.
  std::visit(
      [](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        std::string text = fmt::format("Error: {} {}: {}\n", record.status_code, record.reason, record.message);
        if constexpr (std::is_same_v<R, e::BadArgument>) {
          text += "Invalid argument or parameter provided\n";
        } else if constexpr (std::is_same_v<R, e::Unauthorized>) {
          text += "\n   Renew token and/or verify login information\n";
          text += "   Use 'velto config --login' or generate using the web interface\n\n";
        } else if constexpr (std::is_same_v<R, e::General>) {
          text += "\nAn error internal to the Velto itself occurred:\n";
          text += fmt::format("   message: {}\n", velto_types::to_debug(record.message));
          text += fmt::format("   id:      {}\n", record.error_id.to_string());
          text += "Visit here in order to report this failure or to find out more about it:\n";
          text += fmt::format("   {}\n\n", record.report_to_url);
        }
        // One write carries the first line and its hints together, so the lines of one error stay
        // together on standard error.
        write_stderr(text);
      },
      error.value);
  return outcome_code(exit_code(error.kind()));
}

}  // namespace velto::shared
