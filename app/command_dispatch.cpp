/*
 * Routes a parsed command to the handler function of its family and subcommand. dispatch visits
 * the command's variant, and overload resolution picks the family function for the held
 * alternative. Each family function switches on the subcommand's kind, takes the matching
 * alternative out with std::get and calls the handler with the shared channels. The handler's
 * CommandOutcome is returned unchanged, except for the config family, which prints an
 * unimplemented message to standard error and returns the NoHandler outcome.
 */
#include "command_dispatch.hpp"

#include <variant>

#include <velto_types/json/codec.hpp>

#include "handlers/binary_image_handlers.hpp"
#include "handlers/binary_image_program_handlers.hpp"
#include "handlers/dut_handlers.hpp"
#include "handlers/fixture_handlers.hpp"
#include "handlers/system_handlers.hpp"
#include "handlers/test_script_handlers.hpp"
#include "handlers/test_script_run_handlers.hpp"
#include "handlers/test_suite_handlers.hpp"
#include "handlers/test_suite_run_handlers.hpp"
#include "shared/print.hpp"
#include "shared/return_code.hpp"

namespace velto::command_dispatch {

namespace {

namespace cc = cli_commands;
using shared::CommandOutcome;
using shared::HandlerChannels;

// One overload per family, each a switch on the subcommand's kind without a
// default: a family without an overload does not compile, and a subcommand
// without its case is flagged by -Wswitch (an error in every preset).

CommandOutcome family(const cc::ConfigCommand&, const cc::CLICommands& command, const HandlerChannels&) {
  // The whole command, not just the family, is passed in so this message can name it in full
  // through to_debug; nothing is run.
  shared::write_stderr("Error: Unimplemented CLI subcommand: " + velto_types::to_debug(command) + "\n");
  return shared::outcome_code(shared::Ending::NoHandler);
}

// Each case takes out the alternative that matches the kind; std::get throws
// std::bad_variant_access if kind() and the held value ever disagree, so the two must stay in
// step.
CommandOutcome family(const cc::SystemCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::SystemSubcommands& subcommand = family.subcommand;
  using Kind = cc::SystemSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Info: return system_handlers::info(channels);
    case Kind::Requests: return system_handlers::requests(channels);
    case Kind::RequestStatus:
      // RequestStatus is the only system subcommand that carries data here, and only its uuid is
      // handed on; the other cases pass just the channels.
      return system_handlers::request_status(std::get<cc::system::RequestStatus>(subcommand.value).uuid, channels);
    case Kind::Watch: return system_handlers::watch(channels);
    case Kind::State: return system_handlers::state(channels);
    case Kind::Pause: return system_handlers::pause(channels);
    case Kind::Resume: return system_handlers::resume(channels);
    case Kind::Stop: return system_handlers::stop(channels);
    case Kind::Abort: return system_handlers::abort(channels);
    case Kind::SendLogs: return system_handlers::send_logs(channels);
  }
  // Reached only when kind() yields a value outside the enumerators, which no case covers and
  // -Wswitch cannot flag; the command then ends as if it had no handler.
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::DutCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  // The DUT family is switched on directly, with no kind() and no payload, and its one case,
  // Restart, takes nothing but the channels.
  switch (family.subcommand) {
    case cc::DutSubcommands::Restart: return dut_handlers::restart(channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::FixtureCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::FixtureSubcommands& subcommand = family.subcommand;
  using Kind = cc::FixtureSubcommands::Kind;
  switch (subcommand.kind()) {
    // The GPIO subcommands hand their whole parsed record to the handler, while Restart takes only
    // the channels.
    case Kind::SetGpioDirection:
      return fixture_handlers::set_gpio_direction(std::get<cc::fixture::SetGpioDirection>(subcommand.value), channels);
    case Kind::GetGpioDirection:
      return fixture_handlers::get_gpio_direction(std::get<cc::fixture::GetGpioDirection>(subcommand.value), channels);
    case Kind::SetGpio: return fixture_handlers::set_gpio(std::get<cc::fixture::SetGpio>(subcommand.value), channels);
    case Kind::GetGpio: return fixture_handlers::get_gpio(std::get<cc::fixture::GetGpio>(subcommand.value), channels);
    case Kind::Restart: return fixture_handlers::restart(channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::BinaryCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::BinarySubcommands& subcommand = family.subcommand;
  using Kind = cc::BinarySubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Add: return binary_image_handlers::add(std::get<cc::binary::Add>(subcommand.value), channels);
    // Tag, ObjectGet and ObjectRemove are record types shared with the script family, so the
    // binary and script handlers take the same argument types for these subcommands.
    case Kind::Tag: return binary_image_handlers::tag(std::get<cc::Tag>(subcommand.value), channels);
    case Kind::Get: return binary_image_handlers::get(std::get<cc::ObjectGet>(subcommand.value), channels);
    case Kind::Set: return binary_image_handlers::set(std::get<cc::binary::Set>(subcommand.value), channels);
    case Kind::Remove: return binary_image_handlers::remove(std::get<cc::ObjectRemove>(subcommand.value), channels);
    case Kind::Program:
      return binary_image_handlers::program(std::get<cc::binary::Program>(subcommand.value), channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::BinaryProgramCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::BinaryProgramSubcommands& subcommand = family.subcommand;
  using Kind = cc::BinaryProgramSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Get:
      return binary_image_program_handlers::get(std::get<cc::binary_program::Get>(subcommand.value), channels);
    // Stdout is also the record type of script runs; the family overload, not the argument type,
    // decides which handler prints.
    case Kind::Stdout: return binary_image_program_handlers::stdout(std::get<cc::Stdout>(subcommand.value), channels);
    case Kind::Remove:
      return binary_image_program_handlers::remove(std::get<cc::binary_program::Remove>(subcommand.value), channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::ScriptCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::ScriptSubcommands& subcommand = family.subcommand;
  using Kind = cc::ScriptSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Add: return test_script_handlers::add(std::get<cc::script::Add>(subcommand.value), channels);
    case Kind::Tag: return test_script_handlers::tag(std::get<cc::Tag>(subcommand.value), channels);
    case Kind::Get: return test_script_handlers::get(std::get<cc::ObjectGet>(subcommand.value), channels);
    case Kind::Set: return test_script_handlers::set(std::get<cc::script::Set>(subcommand.value), channels);
    case Kind::Remove: return test_script_handlers::remove(std::get<cc::ObjectRemove>(subcommand.value), channels);
    case Kind::Check: return test_script_handlers::check(std::get<cc::script::Check>(subcommand.value), channels);
    case Kind::Run: return test_script_handlers::run(std::get<cc::script::Run>(subcommand.value), channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::ScriptRunCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::ScriptRunSubcommands& subcommand = family.subcommand;
  using Kind = cc::ScriptRunSubcommands::Kind;
  switch (subcommand.kind()) {
    // Script runs add Results to the Get, Stdout and Remove cases that binary programs have.
    case Kind::Get: return test_script_run_handlers::get(std::get<cc::script_run::Get>(subcommand.value), channels);
    case Kind::Stdout: return test_script_run_handlers::stdout(std::get<cc::Stdout>(subcommand.value), channels);
    case Kind::Results:
      return test_script_run_handlers::results(std::get<cc::script_run::Results>(subcommand.value), channels);
    case Kind::Remove:
      return test_script_run_handlers::remove(std::get<cc::script_run::Remove>(subcommand.value), channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::SuiteCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::SuiteSubcommands& subcommand = family.subcommand;
  using Kind = cc::SuiteSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Add: return test_suite_handlers::add(std::get<cc::suite::Add>(subcommand.value), channels);
    case Kind::Tag: return test_suite_handlers::tag(std::get<cc::Tag>(subcommand.value), channels);
    // Unlike binaries and scripts, suites use their own Get and Remove records rather than the
    // shared ObjectGet and ObjectRemove.
    case Kind::Get: return test_suite_handlers::get(std::get<cc::suite::Get>(subcommand.value), channels);
    case Kind::Build: return test_suite_handlers::build(std::get<cc::suite::Build>(subcommand.value), channels);
    case Kind::Remove: return test_suite_handlers::remove(std::get<cc::suite::Remove>(subcommand.value), channels);
    case Kind::Run: return test_suite_handlers::run(std::get<cc::suite::Run>(subcommand.value), channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

CommandOutcome family(const cc::SuiteRunCommand& family, const cc::CLICommands&, const HandlerChannels& channels) {
  const cc::SuiteRunSubcommands& subcommand = family.subcommand;
  using Kind = cc::SuiteRunSubcommands::Kind;
  switch (subcommand.kind()) {
    // Suite runs have only Get and Remove here, with no Stdout or Results case.
    case Kind::Get: return test_suite_run_handlers::get(std::get<cc::suite_run::Get>(subcommand.value), channels);
    case Kind::Remove:
      return test_suite_run_handlers::remove(std::get<cc::suite_run::Remove>(subcommand.value), channels);
  }
  return shared::outcome_code(shared::Ending::NoHandler);
}

}  // namespace

CommandOutcome dispatch(const cc::CLICommands& command, const HandlerChannels& channels) {
  // The generic lambda lets overload resolution on the held alternative's type pick the family;
  // command and channels are captured by reference and only borrowed for the call.
  return std::visit([&](const auto& chosen) { return family(chosen, command, channels); }, command.value);
}

}  // namespace velto::command_dispatch
