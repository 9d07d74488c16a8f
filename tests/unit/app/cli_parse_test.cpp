// Whole command lines through the parse: the records they give, the ones
// refused, and the streams and exit codes of the real program.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "support/command_line_cases.hpp"
#include "support/test_paths.hpp"

namespace cli_parse_test {

namespace {

using velto::cli::ParseExit;
using velto_test::command_line_cases::Case;
using velto_test::command_line_cases::check;
using velto_test::command_line_cases::cli;
using velto_test::command_line_cases::parsed;
using velto_test::command_line_cases::printed;
using velto_test::command_line_cases::refused;
using velto_test::command_line_cases::U;
using velto_test::command_line_cases::V;

std::string config(bool reset, std::string hostname, bool login, std::string root_ca) {
  return std::string("Config { reset: ") + (reset ? "true" : "false") + ", maybe_hostname: " + hostname +
         ", login: " + (login ? "true" : "false") + ", maybe_root_ca_path: " + root_ca + " }";
}

std::vector<std::string> repeated(std::string arg, int times, std::vector<std::string> tail) {
  std::vector<std::string> args(static_cast<std::size_t>(times), arg);
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

TEST(CliParse, CommandLines) {
  const std::string system_state = "System { subcommand: State }";
  const std::string some_u = "Some(" + U + ")";

  const std::vector<Case> cases = {
      // Top level: version, a missing or unknown subcommand, `help` with an unknown name.
      {{"-V"}, printed("velto 0.9.0 (2de7857)\n")},
      {{"--version"}, printed("velto 0.9.0 (2de7857)\n")},
      {{"system", "--version"}, refused()},
      {{"system", "-V"}, refused()},
      {{"-v"}, refused("requires a subcommand")},
      {{"bogus"}, refused()},
      {{"system", "state", "info"}, refused()},
      {{"help", "nothing"}, refused("unrecognized subcommand 'nothing'")},
      {{"config", "help"}, refused()},

      // -v counts at the top level only; elsewhere it is what the command defines.
      {{"-vvv", "system", "state"}, parsed(cli(system_state, "None", "None", 3))},
      {{"-v", "--verbose", "-v", "system", "state"}, parsed(cli(system_state, "None", "None", 3))},
      {repeated("-v", 300, {"system", "state"}), parsed(cli(system_state, "None", "None", 255))},
      {{"system", "state", "-v"}, refused()},
      {{"system", "-v", "state"}, refused()},
      {{"binary", "add", "-l", "L", "-f", "F", "-v", "1.0"},
       parsed(cli("Binary { subcommand: Add { label: \"L\", version: Some(\"1.0\"), file: \"F\" } }"))},

      // Global options: every level of the path, the deepest wins, no repeat at one level.
      {{"system", "state", "--hostname", "H"}, parsed(cli(system_state, "Some(\"H\")"))},
      {{"--hostname", "H", "system", "state"}, parsed(cli(system_state, "Some(\"H\")"))},
      {{"--hostname", "A", "system", "--hostname", "B", "state"}, parsed(cli(system_state, "Some(\"B\")"))},
      {{"--hostname", "A", "system", "--hostname", "B", "state", "--hostname", "C"},
       parsed(cli(system_state, "Some(\"C\")"))},
      {{"--hostname", "A", "--hostname", "B", "system", "state"}, refused("cannot be used multiple times")},
      {{"system", "state", "--root-ca", "P", "--root-ca", "Q"}, refused("cannot be used multiple times")},
      {{"--root-ca", "P", "system", "state", "--root-ca=Q"}, parsed(cli(system_state, "None", "Some(\"Q\")"))},

      // config: its own --hostname and --root-ca-path feed the same fields.
      {{"config"}, parsed(cli(config(false, "None", false, "None")))},
      {{"config", "--root-ca-path", "P"},
       parsed(cli(config(false, "None", false, "Some(\"P\")"), "None", "Some(\"P\")"))},
      {{"--root-ca", "P", "config"}, parsed(cli(config(false, "None", false, "Some(\"P\")"), "None", "Some(\"P\")"))},
      {{"config", "--hostname", "H"}, parsed(cli(config(false, "Some(\"H\")", false, "None"), "Some(\"H\")"))},
      {{"--hostname", "H", "config"}, parsed(cli(config(false, "Some(\"H\")", false, "None"), "Some(\"H\")"))},
      {{"--hostname", "H", "config", "--reset"},
       parsed(cli(config(true, "Some(\"H\")", false, "None"), "Some(\"H\")"))},
      {{"--hostname", "A", "config", "--hostname", "B"},
       parsed(cli(config(false, "Some(\"B\")", false, "None"), "Some(\"B\")"))},
      {{"config", "--root-ca", "P"}, refused()},
      {{"config", "--reset", "--login"}, refused("cannot be used with")},
      {{"config", "--login", "--hostname", "H"}, refused("cannot be used with")},
      {{"config", "--login", "--login"}, refused("cannot be used multiple times")},

      // Fixture and DUT commands: required options, repeats, nothing more.
      {{"fixture", "get-gpio"}, refused("--index <INDEX>")},
      {{"fixture", "get-gpio", "-i", "1", "-i", "2"}, refused("cannot be used multiple times")},
      {{"fixture", "set-gpio", "-i", "2"}, refused("--on-or-off <ON_OR_OFF>")},
      {{"fixture", "restart"}, parsed(cli("Fixture { subcommand: Restart }"))},
      {{"fixture", "restart", "now"}, refused()},
      {{"dut", "restart"}, parsed(cli("DUT { subcommand: Restart }"))},
      {{"dut", "restart", "--all"}, refused()},

      // UUIDs, positional and optional.
      {{"system", "request-status"}, refused("<UUID>")},
      {{"script-run", "remove", U},
       parsed(cli("ScriptRun { subcommand: Remove { uuid: None, uuid_positional: " + some_u +
                  ", script_uuid: None, all: Some(false) } }"))},
      {{"script-run", "remove", "-u", U},
       parsed(cli("ScriptRun { subcommand: Remove { uuid: " + some_u +
                  ", uuid_positional: None, script_uuid: None, all: Some(false) } }"))},
      {{"script-run", "results", U, "-f", "out.bin"},
       parsed(cli("ScriptRun { subcommand: Results { uuid: " + U + ", file: Some(\"out.bin\") } }"))},
      {{"binary-program", "stdout", U}, parsed(cli("BinaryProgram { subcommand: Stdout { uuid: " + U + " } }"))},

      // Selector groups: exactly one selector; flags held as false, never absent.
      {{"script-run", "get", "--all"},
       parsed(
           cli("ScriptRun { subcommand: Get { uuid: None, uuid_positional: None, script_uuid: None, all: Some(true), "
               "long: Some(false) } }"))},
      {{"binary-program", "get", "--all", "--long"},
       parsed(cli("BinaryProgram { subcommand: Get { uuid: None, uuid_positional: None, binary_uuid: None, "
                  "all: Some(true), long: Some(true) } }"))},
      {{"binary-program", "get"},
       refused("the following required arguments were not provided:\n"
               "  <--uuid <UUID>|[UUID_POSITIONAL]|--binary-uuid <BINARY_UUID>|--all>")},
      {{"binary-program", "get", U, "--all"}, refused("cannot be used with")},
      {{"binary-program", "get", "-u", U, V}, refused("cannot be used with")},
      {{"binary-program", "get", U, V}, refused()},
      {{"suite-run", "get", "-s", U},
       parsed(cli("SuiteRun { subcommand: Get { uuid: None, uuid_positional: None, suite_uuid: " + some_u +
                  ", all: Some(false), long: Some(false) } }"))},
      {{"suite-run", "remove", "--all", "--all"}, refused("cannot be used multiple times")},
      {{"binary", "get"}, refused("not provided")},
      {{"binary", "get", "--long"}, refused("not provided")},
      {{"binary", "get", "--tag", "T", "--all"}, refused("cannot be used with")},
      {{"binary", "get", "-t", "T"},
       parsed(cli("Binary { subcommand: Get { uuid: None, uuid_positional: None, tag: Some(\"T\"), all: Some(false), "
                  "long: Some(false), file: None } }"))},
      {{"binary", "remove", "--all"},
       parsed(cli("Binary { subcommand: Remove { uuid: None, uuid_positional: None, tag: None, all: Some(true) } }"))},
      {{"binary", "remove", U, "-u", U}, refused("cannot be used with")},
      {{"script", "get", U, "--all"}, refused("cannot be used with")},

      // --file of get needs the option form of the UUID.
      {{"script", "get", "-u", U, "--file", "F"},
       parsed(cli("Script { subcommand: Get { uuid: " + some_u +
                  ", uuid_positional: None, tag: None, all: Some(false), long: Some(false), file: Some(\"F\") } }"))},
      {{"script", "get", U, "--file", "F"}, refused("not provided:\n  --uuid <UUID>")},
      {{"binary", "get", "--all", "--file", "F"}, refused("not provided:\n  --uuid <UUID>")},

      // Tag lists: greedy, split at spaces, collected in order.
      {{"script", "tag", U, "--add", "a b", "--add", "c", "--remove", "d"},
       parsed(cli("Script { subcommand: Tag { uuid: " + U + ", add: [\"a\", \"b\", \"c\"], remove: [\"d\"] } }"))},
      {{"script", "tag", U}, parsed(cli("Script { subcommand: Tag { uuid: " + U + ", add: [], remove: [] } }"))},
      {{"binary", "tag", U, "-a", "x", "y", "-r", "z"},
       parsed(cli("Binary { subcommand: Tag { uuid: " + U + ", add: [\"x\", \"y\"], remove: [\"z\"] } }"))},
      {{"suite", "tag", U, "--add", "[draft]", "a,b"},
       parsed(cli("Suite { subcommand: Tag { uuid: " + U + ", add: [\"[draft]\", \"a,b\"], remove: [] } }"))},
      {{"script", "tag", "--add", "a", U}, refused("<UUID>")},
      {{"binary", "tag", U, "--add"}, refused()},
      {{"suite", "tag", U, "--remove"}, refused()},

      // Required arguments and groups of the add, set, check, run and program commands.
      {{"binary", "add", "-l", "L"}, refused("--file <FILE>")},
      {{"binary", "add", "-f", "F"}, refused("--label <LABEL>")},
      {{"binary", "add", "-l", "L", "-f", "F"},
       parsed(cli("Binary { subcommand: Add { label: \"L\", version: None, file: \"F\" } }"))},
      {{"binary", "set", U},
       parsed(cli("Binary { subcommand: Set { uuid: " + U + ", label: None, version: None, file: None } }"))},
      {{"binary", "program"}, refused("<--uuid <UUID>|[UUID_POSITIONAL]|--file <FILE>>")},
      {{"binary", "program", "-u", U, "-f", "F"}, refused("cannot be used with")},
      {{"binary", "program", U, "--timeout", "0"},
       parsed(cli("Binary { subcommand: Program { uuid: None, uuid_positional: " + some_u +
                  ", file: None, timeout: Some(0) } }"))},
      {{"script", "add", "-l", "L"}, refused("<--string <STRING>|--file <FILE>>")},
      {{"script", "add", "-l", "L", "-s", "S", "-f", "F"}, refused("cannot be used with")},
      {{"script", "add", "-l", "L", "-s", "print(1)"},
       parsed(
           cli("Script { subcommand: Add { label: \"L\", version: None, string: Some(\"print(1)\"), file: None } }"))},
      {{"script", "set", "-u", U},
       parsed(cli("Script { subcommand: Set { uuid: " + U +
                  ", label: None, version: None, string: None, file: None } }"))},
      {{"script", "set", U}, refused()},
      {{"script", "set", "-u", U, "-s", "S", "-f", "F"}, refused("cannot be used with")},
      {{"script", "check"}, refused("not provided")},
      {{"script", "check", "-f", "t.py"},
       parsed(cli("Script { subcommand: Check { string: None, file: Some(\"t.py\") } }"))},
      {{"script", "run", "-s", "S", "-u", U}, refused("cannot be used with")},
      {{"script", "run", U, "-t", "0"},
       parsed(cli("Script { subcommand: Run { uuid: None, uuid_positional: " + some_u +
                  ", string: None, file: None, timeout: Some(0) } }"))},

      // Unsigned 64-bit time-outs.
      {{"suite", "run", U}, parsed(cli("Suite { subcommand: Run { uuid: " + U + ", timeout: None } }"))},
      {{"suite", "run"}, refused("<UUID>")},

      // suite
      {{"suite", "add"}, refused("<--bundle <BUNDLE>|--spec <SPEC>>")},
      {{"suite", "add", "-b", "B", "-s", "S"}, refused("cannot be used with")},
      {{"suite", "add", "-b", "bundle.tar"},
       parsed(cli("Suite { subcommand: Add { bundle: Some(\"bundle.tar\"), spec: None } }"))},
      {{"suite", "build", "-l", "L", "-o", "O"},
       parsed(
           cli("Suite { subcommand: Build { label: \"L\", output: \"O\", spec: None, binaries: [], scripts: [] } }"))},
      {{"suite", "build", "-l", "L", "-o", "O", "-s", "spec.json"},
       parsed(cli("Suite { subcommand: Build { label: \"L\", output: \"O\", spec: Some(\"spec.json\"), binaries: [], "
                  "scripts: [] } }"))},
      {{"suite", "build", "-l", "L", "-o", "O", "--binaries", "a b", "--scripts", "s.py", "-b", "c"},
       parsed(cli("Suite { subcommand: Build { label: \"L\", output: \"O\", spec: None, binaries: [\"a\", \"b\", "
                  "\"c\"], scripts: [\"s.py\"] } }"))},
      {{"suite", "build", "-l", "L"}, refused("--output <OUTPUT>")},
      {{"suite", "build", "-o", "O"}, refused("--label <LABEL>")},
      {{"suite", "get", "--long"}, refused("not provided")},
      {{"suite", "remove", "--keep-linked"}, refused("not provided")},
      {{"suite", "remove", "--all", "--keep-linked"},
       parsed(cli("Suite { subcommand: Remove { uuid: None, uuid_positional: None, tag: None, all: Some(true), "
                  "keep_linked: Some(true) } }"))},
      {{"suite", "remove", "-t", "nightly"},
       parsed(cli("Suite { subcommand: Remove { uuid: None, uuid_positional: None, tag: Some(\"nightly\"), "
                  "all: Some(false), keep_linked: Some(false) } }"))},
  };
  for (const Case& c : cases) check(c);
}

// Every argument group of the tree: a required group refuses a command line
// without any member, no group accepts two members, and each member alone is
// accepted. A flag that is absent does not count as a member.
TEST(CliParse, EveryArgumentGroup) {
  struct Group {
    std::vector<std::string> command;  // the command with what it needs besides the group
    bool required;
    std::vector<std::vector<std::string>> members;
  };
  const std::vector<std::string> uuid_option{"-u", U};
  const std::vector<std::string> uuid_positional{U};
  const std::vector<std::string> all{"--all"};
  const auto selectors = [&](std::vector<std::string> third) {
    return std::vector<std::vector<std::string>>{uuid_option, uuid_positional, std::move(third), all};
  };
  const std::vector<Group> groups = {
      {{"binary", "get"}, true, selectors({"--tag", "T"})},
      {{"binary", "remove"}, true, selectors({"-t", "T"})},
      {{"binary", "program"}, true, {uuid_option, uuid_positional, {"--file", "F"}}},
      {{"binary-program", "get"}, true, selectors({"-b", V})},
      {{"binary-program", "remove"}, true, selectors({"--binary-uuid", V})},
      {{"script", "add", "-l", "L"}, true, {{"--string", "S"}, {"-f", "F"}}},
      {{"script", "get"}, true, selectors({"-t", "T"})},
      {{"script", "set", "-u", U}, false, {{"-s", "S"}, {"--file", "F"}}},
      {{"script", "remove"}, true, selectors({"--tag", "T"})},
      {{"script", "check"}, true, {{"-s", "S"}, {"-f", "F"}}},
      {{"script", "run"}, true, {uuid_option, uuid_positional, {"-s", "S"}, {"--file", "F"}}},
      {{"script-run", "get"}, true, selectors({"--script-uuid", V})},
      {{"script-run", "remove"}, true, selectors({"-s", V})},
      {{"suite", "add"}, true, {{"--bundle", "B"}, {"-s", "S"}}},
      {{"suite", "get"}, true, selectors({"-t", "T"})},
      {{"suite", "remove"}, true, selectors({"--tag", "T"})},
      {{"suite-run", "get"}, true, selectors({"-s", V})},
      {{"suite-run", "remove"}, true, selectors({"--suite-uuid", V})},
      {{"config"}, false, {{"-r"}, {"--hostname", "H"}, {"--login"}, {"--root-ca-path", "P"}}},
  };
  const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const Group& g : groups) {
    if (g.required) {
      check({g.command, refused("the following required arguments were not provided:\n  <")});
    } else {
      const velto::cli::ParseOutcome outcome = velto::cli::parse(join({"velto"}, g.command));
      EXPECT_TRUE(std::holds_alternative<velto::cli::Cli>(outcome)) << g.command[0];
    }
    for (std::size_t i = 0; i < g.members.size(); ++i) {
      const std::vector<std::string> alone = join(g.command, g.members[i]);
      const velto::cli::ParseOutcome outcome = velto::cli::parse(join({"velto"}, alone));
      const auto* exit = std::get_if<ParseExit>(&outcome);
      EXPECT_EQ(exit, nullptr) << alone[0] << " " << alone[1] << ": " << (exit ? exit->text : "");
      for (std::size_t k = 0; k < g.members.size(); ++k) {
        if (k != i) check({join(alone, g.members[k]), refused("cannot be used with")});
      }
    }
  }
}

// "--name=value" is the same as "--name value" for an option that takes a
// value; a flag refuses any value, whether it fits a positional or not.
TEST(CliParse, AttachedValues) {
  const std::string get_long =
      "Binary { subcommand: Get { uuid: Some(" + U +
      "), uuid_positional: None, tag: None, all: Some(false), long: Some(true), file: None } }";
  const std::vector<Case> cases = {
      {{"binary", "get", "--uuid=" + U, "--long"}, parsed(cli(get_long))},
      {{"binary", "get", "--uuid", U, "--long=" + U}, refused()},
      {{"binary", "get", "--long=" + U}, refused()},
      {{"binary", "get", "--all="}, refused()},
      {{"config", "--reset=x"}, refused()},
      {{"config", "--reset="}, refused()},
      {{"system", "state", "--hostname=a=b"}, parsed(cli("System { subcommand: State }", "Some(\"a=b\")"))},
      {{"script", "tag", U, "--add=[x,y]"},
       parsed(cli("Script { subcommand: Tag { uuid: " + U + ", add: [\"[x,y]\"], remove: [] } }"))},
      {{"fixture", "get-gpio", "--index=+2"}, parsed(cli("Fixture { subcommand: GetGpio { index: 2 } }"))},
      {{"fixture", "get-gpio", "-i3"}, parsed(cli("Fixture { subcommand: GetGpio { index: 3 } }"))},
      {{"binary-program", "get", "-al"},
       parsed(cli("BinaryProgram { subcommand: Get { uuid: None, uuid_positional: None, binary_uuid: None, "
                  "all: Some(true), long: Some(true) } }"))},
  };
  for (const Case& c : cases) check(c);
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Runs the real program; arguments must not need shell quoting.
Outcome run_binary(const std::string& args) {
  char dir_template[] = "/tmp/velto_cli_test_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return {-1, {}, {}};
  const std::string out_path = std::string(dir) + "/out";
  const std::string err_path = std::string(dir) + "/err";
  const std::string command =
      velto_test::path_from_environment("VELTO_BINARY") + " " + args + " >" + out_path + " 2>" + err_path;
  const int status = std::system(command.c_str());
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path), slurp(err_path)};
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  rmdir(dir);
  return r;
}

TEST(CliRun, OutcomesGoToTheirStreams) {
  const Outcome version = run_binary("-V");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "velto 0.9.0 (2de7857)\n");
  EXPECT_EQ(version.err, "");

  const Outcome help = run_binary("script --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: velto script [OPTIONS] <COMMAND>"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const Outcome usage = run_binary("system state -v");
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err.rfind("error: ", 0), 0u) << usage.err;
}

TEST(CliBinary, Version) {
  const Outcome r = run_binary("--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "velto 0.9.0 (2de7857)\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliBinary, UsageErrorsAndIncompleteCommands) {
  const Outcome bad = run_binary("fixture get-gpio --index 4");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("GPIO index must be in the range 0-3"), std::string::npos) << bad.err;

  const Outcome none = run_binary("");
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Usage: velto [OPTIONS] <COMMAND>"), std::string::npos) << none.err;
}

}  // namespace

}  // namespace cli_parse_test
