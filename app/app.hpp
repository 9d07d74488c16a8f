#pragma once
// The program entry: parse, log level, configuration, one operation, and the
// report of any client error that reaches it.

#include <string>
#include <string_view>

#include <velto_client/error.hpp>

namespace velto {

// The log target of the program's top-level modules (app, config, executor).
inline constexpr std::string_view log_target = "velto";

// What the report of a client error writes to standard error, and the exit
// code it ends with.
struct ErrorReport {
  std::string text;
  int code = 1;
};

ErrorReport error_report(const velto_client::error::VeltoClientError& error);

// The whole program; gives the process exit code.
int main(int argc, const char* const* argv);

}  // namespace velto
