// The help texts: the short and long description, the usage line, and the
// tables of subcommands, arguments and options.

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line_cases.hpp"

namespace cli_help_format_test {

namespace {

using velto::cli::ParseExit;
using velto_test::command_line_cases::Case;
using velto_test::command_line_cases::check;
using velto_test::command_line_cases::incomplete;
using velto_test::command_line_cases::printed;

// Each case is an argument list after the program name and its expected outcome: a bare command,
// or one missing its subcommand, is built with incomplete, explicit help requests with printed,
// and a global option such as --hostname H does not make system complete.
TEST(CliHelpFormat, HelpOfEachLevel) {
  const std::vector<Case> cases = {
      // -h, --help and `help` at each level; the help of an incomplete command.
      {{}, incomplete("Usage: velto [OPTIONS] <COMMAND>")},
      {{"--help"}, printed("these eviroment variables may be utilized:\n\n    VELTO_API_TOKEN    - Existing")},
      {{"-h"}, printed("Velto CLI\n\nUsage: velto [OPTIONS] <COMMAND>")},
      {{"system"}, incomplete("Velto system functions\n\nUsage: velto system [OPTIONS] <COMMAND>")},
      {{"system", "--hostname", "H"}, incomplete("Usage: velto system [OPTIONS] <COMMAND>")},
      {{"help"}, printed("CLI application to operate on a Velto Lumeno device.")},
      {{"help", "system", "request-status"}, printed("Usage: velto system request-status [OPTIONS] <UUID>")},
      {{"system", "help", "state"}, printed("Get the system state")},
      {{"system", "state", "--help"}, printed("Usage: velto system state [OPTIONS]")},
      {{"fixture", "set-gpio", "-h"}, printed("[possible values: on, off]")},
  };
  for (const Case& c : cases) check(c);
}

// Whole pages: the columns aligned per section, a value list after the help
// of an enum option, "..." after what repeats, positionals in the usage line
// (required in angle brackets, optional in square ones).
TEST(CliHelpFormat, WholePages) {
  // The two global options come before -h on every page below except config and help help; each is
  // padded to 30 characters (6 spaces plus the 24-character --root-ca <ROOT_CA_PATH>) and then two
  // spaces, so the help text starts at column 32, as -b, --binaries <BINARIES>... (2+28) also
  // reaches.
  const std::string globals =
      "      --root-ca <ROOT_CA_PATH>  Use this root CA PEM file for HTTPS\n"
      "      --hostname <HOSTNAME>     Override the hostname in the configuration\n";
  // Columns align per section to its widest entry plus two spaces: Commands to binary-program
  // (2+14+2 = 18), Arguments to [UUID_POSITIONAL] (2+17+2 = 21), and config's options to
  // --root-ca-path <MAYBE_ROOT_CA_PATH> (6+35+2 = 43). Requested help goes to standard output,
  // while system without a subcommand prints its page to standard error; exit codes are not
  // compared.
  const struct {
    std::vector<std::string> args;
    ParseExit::Stream stream;
    std::string text;
  } cases[] = {
      {{"-h"},
       ParseExit::Stream::Stdout,
       "Velto CLI\n"
       "\n"
       "Usage: velto [OPTIONS] <COMMAND>\n"
       "\n"
       "Commands:\n"
       "  config          Configure the application\n"
       "  dut             Device under test (DUT) functions\n"
       "  binary          Binary image functions\n"
       "  binary-program  Binary image program functions\n"
       "  fixture         Test fixture functions\n"
       "  script          Test script functions\n"
       "  script-run      Test script run functions\n"
       "  system          Velto system functions\n"
       "  suite           Test suite functions\n"
       "  suite-run       Test suite run functions\n"
       "  help            Print this message or the help of the given subcommand(s)\n"
       "\n"
       "Options:\n"
       "  -v, --verbose...              Sets the level of verbosity\n" +
           globals +
           "  -h, --help                    Print help\n"
           "  -V, --version                 Print version\n"},
      {{"system"},
       ParseExit::Stream::Stderr,
       "Velto system functions\n"
       "\n"
       "Usage: velto system [OPTIONS] <COMMAND>\n"
       "\n"
       "Commands:\n"
       "  info            Get version and build information\n"
       "  requests        Get the list of processed requests\n"
       "  request-status  Get the status of a processed requests\n"
       "  watch           Watch the system events and stream as JSON\n"
       "  state           Get the system state\n"
       "  pause           Pause the current operation\n"
       "  resume          Resume the paused current operation\n"
       "  stop            Stop the current operation\n"
       "  abort           Abort the current operation\n"
       "  send-logs       Send logs back to the mother ship\n"
       "  help            Print this message or the help of the given subcommand(s)\n"
       "\n"
       "Options:\n" +
           globals + "  -h, --help                    Print help\n"},
      {{"fixture", "set-gpio", "-h"},
       ParseExit::Stream::Stdout,
       "Set the fixture GPIO\n"
       "\n"
       "Usage: velto fixture set-gpio [OPTIONS]\n"
       "\n"
       "Options:\n"
       "  -i, --index <INDEX>           Index in the range [0-3]\n"
       "  -o, --on-or-off <ON_OR_OFF>   On or off (case-insensitive) [possible values: on, off]\n" +
           globals + "  -h, --help                    Print help\n"},
      {{"binary", "get", "--help"},
       ParseExit::Stream::Stdout,
       "Get binary image(s)\n"
       "\n"
       "Usage: velto binary get [OPTIONS] [UUID_POSITIONAL]\n"
       "\n"
       "Arguments:\n"
       "  [UUID_POSITIONAL]  Binary image UUID\n"
       "\n"
       "Options:\n"
       "  -u, --uuid <UUID>             Binary image UUID\n"
       "  -t, --tag <TAG>               Get all matching tag\n"
       "  -a, --all                     Get all\n"
       "  -l, --long                    Print long information\n"
       "  -f, --file <FILE>             File path for download\n" +
           globals + "  -h, --help                    Print help\n"},
      {{"suite", "build", "-h"},
       ParseExit::Stream::Stdout,
       "Build a test suite bundle\n"
       "\n"
       "Usage: velto suite build [OPTIONS]\n"
       "\n"
       "Options:\n"
       "  -l, --label <LABEL>           Test suite label\n"
       "  -o, --output <OUTPUT>         Set the output filename of the bundle\n"
       "  -s, --spec <SPEC>             The test suite specification\n"
       "  -b, --binaries <BINARIES>...  The binary file(s) to add\n"
       "      --scripts <SCRIPTS>...    The test script(s) to add\n" +
           globals + "  -h, --help                    Print help\n"},
      {{"help", "system", "request-status"},
       ParseExit::Stream::Stdout,
       "Get the status of a processed requests\n"
       "\n"
       "Usage: velto system request-status [OPTIONS] <UUID>\n"
       "\n"
       "Arguments:\n"
       "  <UUID>  Request UUID\n"
       "\n"
       "Options:\n" +
           globals + "  -h, --help                    Print help\n"},
      {{"config", "-h"},
       ParseExit::Stream::Stdout,
       "Configure the application\n"
       "\n"
       "Usage: velto config [OPTIONS]\n"
       "\n"
       "Options:\n"
       "  -r, --reset                              Resets the configuration to default settings\n"
       "      --hostname <MAYBE_HOSTNAME>          Specifies the hostname\n"
       "      --login                              Obtain new token\n"
       "      --root-ca-path <MAYBE_ROOT_CA_PATH>  Specifies the path to the root CA certificate\n"
       "  -h, --help                               Print help\n"},
      {{"help", "help"},
       ParseExit::Stream::Stdout,
       "Print this message or the help of the given subcommand(s)\n"
       "\n"
       "Usage: velto help [COMMAND]...\n"
       "\n"
       "Arguments:\n"
       "  [COMMAND]...  The subcommand whose help to print\n"},
  };
  for (const auto& c : cases) {
    // parse takes the full argv, so the program name comes first, as on a real command line.
    std::vector<std::string> argv{"velto"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const velto::cli::ParseOutcome outcome = velto::cli::parse(argv);
    // get_if gives null when the outcome is not a ParseExit; ASSERT_NE then ends the test,
    // labelled with the case's first argument, which every case here has.
    const auto* exit = std::get_if<ParseExit>(&outcome);
    ASSERT_NE(exit, nullptr) << c.args[0];
    EXPECT_EQ(exit->stream, c.stream) << c.args[0];
    // The whole page must match byte for byte, alignment spaces and final newline included.
    EXPECT_EQ(exit->text, c.text);
  }
}

}  // namespace

}  // namespace cli_help_format_test
