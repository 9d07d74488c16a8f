// The value kinds of the command line's arguments: what each accepts, and
// the usage error that names the argument and refuses the value.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line_cases.hpp"

namespace cli_value_parsers_test {

namespace {

using velto_test::command_line_cases::Case;
using velto_test::command_line_cases::check;
using velto_test::command_line_cases::cli;
using velto_test::command_line_cases::parsed;
using velto_test::command_line_cases::refused;
using velto_test::command_line_cases::U;

TEST(CliValueParsers, ValuesOfEachKind) {
  const std::string system_state = "System { subcommand: State }";

  const std::vector<Case> cases = {
      // Text takes any UTF-8, the empty text included; a file path any
      // non-empty argument, UTF-8 or not (config's --root-ca-path as well).
      {{"--hostname", "", "system", "state"}, parsed(cli(system_state, "Some(\"\")"))},
      {{"--hostname=", "system", "state"}, parsed(cli(system_state, "Some(\"\")"))},
      {{"--root-ca", "", "system", "state"}, refused("a value is required for '--root-ca <ROOT_CA_PATH>'")},
      {{"--root-ca=", "system", "state"}, refused("a value is required")},
      {{"--root-ca", "\xff.pem", "system", "state"}, parsed(cli(system_state, "None", "Some(\"\\xFF.pem\")"))},
      {{"system", "state", "--hostname", "\xff"}, refused("invalid UTF-8")},
      {{"config", "--root-ca-path", ""}, refused("a value is required")},

      // GPIO index and the exact value enums.
      {{"fixture", "get-gpio", "--index", "3"}, parsed(cli("Fixture { subcommand: GetGpio { index: 3 } }"))},
      {{"fixture", "get-gpio", "--index", "+3"}, parsed(cli("Fixture { subcommand: GetGpio { index: 3 } }"))},
      {{"fixture", "get-gpio", "-i", "0"}, parsed(cli("Fixture { subcommand: GetGpio { index: 0 } }"))},
      {{"fixture", "get-gpio", "--index", "4"},
       refused("invalid value '4' for '--index <INDEX>': GPIO index must be in the range 0-3")},
      {{"fixture", "get-gpio", "--index", "x"},
       refused("invalid value 'x' for '--index <INDEX>': Please enter a valid integer")},
      {{"fixture", "get-gpio", "--index=-1"}, refused("Please enter a valid integer")},
      {{"fixture", "get-gpio", "--index", "1.0"}, refused("Please enter a valid integer")},
      {{"fixture", "get-gpio", "--index", ""}, refused("Please enter a valid integer")},
      {{"fixture", "get-gpio", "--index", "+"}, refused("Please enter a valid integer")},
      {{"fixture", "get-gpio", "--index", " 1"}, refused("Please enter a valid integer")},
      {{"fixture", "get-gpio", "--index", "18446744073709551616"}, refused("Please enter a valid integer")},
      {{"fixture", "set-gpio-direction", "-i", "0", "--direction", "out"},
       parsed(cli("Fixture { subcommand: SetGpioDirection { index: 0, direction: Out } }"))},
      {{"fixture", "set-gpio-direction", "-i", "1", "-d", "in"},
       parsed(cli("Fixture { subcommand: SetGpioDirection { index: 1, direction: In } }"))},
      {{"fixture", "set-gpio-direction", "-i", "0", "--direction", "OUT"},
       refused("invalid value 'OUT' for '--direction <DIRECTION>'\n  [possible values: in, out]")},
      {{"fixture", "set-gpio-direction", "-i", "0", "-d", "In"}, refused("[possible values: in, out]")},
      {{"fixture", "set-gpio", "-i", "2", "-o", "on"},
       parsed(cli("Fixture { subcommand: SetGpio { index: 2, on_or_off: On } }"))},
      {{"fixture", "set-gpio", "-i", "2", "--on-or-off", "off"},
       parsed(cli("Fixture { subcommand: SetGpio { index: 2, on_or_off: Off } }"))},
      {{"fixture", "set-gpio", "-i", "2", "--on-or-off", "On"}, refused("[possible values: on, off]")},

      // UUIDs, positional and optional.
      {{"system", "request-status", U}, parsed(cli("System { subcommand: RequestStatus { uuid: " + U + " } }"))},
      {{"system", "request-status", "67E55044-10B1-426F-9247-BB680E5FE0C8"},
       parsed(cli("System { subcommand: RequestStatus { uuid: " + U + " } }"))},
      {{"system", "request-status", "x"}, refused("invalid value 'x' for '<UUID>'")},

      // Unsigned 64-bit time-outs.
      {{"suite", "run", U, "--timeout", "+5"},
       parsed(cli("Suite { subcommand: Run { uuid: " + U + ", timeout: Some(5) } }"))},
      {{"suite", "run", U, "--timeout", "18446744073709551615"},
       parsed(cli("Suite { subcommand: Run { uuid: " + U + ", timeout: Some(18446744073709551615) } }"))},
      {{"suite", "run", U, "--timeout", "18446744073709551616"}, refused("number too large")},
      {{"suite", "run", U, "--timeout", "-5"}, refused("invalid value '-5' for '--timeout <TIMEOUT>'")},
      {{"script", "run", U, "--timeout", "1.5"}, refused("invalid digit")},
      {{"binary", "program", U, "--timeout", ""}, refused("empty string")},
      {{"binary", "program", U, "--timeout", "0x10"}, refused("invalid digit")},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace

}  // namespace cli_value_parsers_test
