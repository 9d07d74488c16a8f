/*
 * Routes a parsed command to its handler in two steps: run_family_command picks the resource
 * family from the command's variant, and one helper per family picks the handler for its
 * subcommand, passing the same channels through. Each helper gives the handler's result, or none
 * when it has no handler for the value. That none travels back to the caller unchanged, so
 * commands outside these families can be served elsewhere.
 */
#include "family_dispatch.hpp"

#include <variant>

#include "handlers/binary_image_handlers.hpp"
#include "handlers/binary_image_program_handlers.hpp"
#include "handlers/dut_handlers.hpp"
#include "handlers/fixture_handlers.hpp"
#include "handlers/test_script_handlers.hpp"
#include "handlers/test_script_run_handlers.hpp"
#include "handlers/test_suite_handlers.hpp"
#include "handlers/test_suite_run_handlers.hpp"

namespace velto {

namespace {

namespace cc = cli_commands;
using shared::HandlerChannels;
using Served = std::optional<shared::HandlerResult>;

// The subcommand is a plain enum here; Restart is its only case, and a value outside the enum
// reaches the fallback below and gives none.
Served dut(const cc::DutSubcommands& subcommand, const HandlerChannels& channels) {
  switch (subcommand) {
    case cc::DutSubcommands::Restart: return dut_handlers::restart(channels);
  }
  return std::nullopt;
}

// Unlike the other families, the fixture subcommand is matched on the type held in its variant, so
// each alternative's handler receives its own record.
Served fixture(const cc::FixtureSubcommands& subcommand, const HandlerChannels& channels) {
  return std::visit(
      [&](const auto& c) -> Served {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cc::fixture::SetGpioDirection>) {
          return fixture_handlers::set_gpio_direction(c, channels);
        } else if constexpr (std::is_same_v<C, cc::fixture::GetGpioDirection>) {
          return fixture_handlers::get_gpio_direction(c, channels);
        } else if constexpr (std::is_same_v<C, cc::fixture::SetGpio>) {
          return fixture_handlers::set_gpio(c, channels);
        } else if constexpr (std::is_same_v<C, cc::fixture::GetGpio>) {
          return fixture_handlers::get_gpio(c, channels);
        } else {
          // Every alternative not named above lands here, so an alternative added to the variant
          // without a branch of its own would restart the fixture.
          return fixture_handlers::restart(channels);
        }
      },
      subcommand.value);
}

// Switches on kind() and then reads the matching alternative with std::get, so kind() and the held
// alternative must agree; if they do not, std::get throws std::bad_variant_access.
Served binary(const cc::BinarySubcommands& subcommand, const HandlerChannels& channels) {
  using Kind = cc::BinarySubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Add: return binary_image_handlers::add(std::get<cc::binary::Add>(subcommand.value), channels);
    // Tag, Get and Remove carry the family-neutral records cc::Tag, cc::ObjectGet and
    // cc::ObjectRemove, the same ones the script family uses.
    case Kind::Tag: return binary_image_handlers::tag(std::get<cc::Tag>(subcommand.value), channels);
    case Kind::Get: return binary_image_handlers::get(std::get<cc::ObjectGet>(subcommand.value), channels);
    case Kind::Set: return binary_image_handlers::set(std::get<cc::binary::Set>(subcommand.value), channels);
    case Kind::Remove: return binary_image_handlers::remove(std::get<cc::ObjectRemove>(subcommand.value), channels);
    case Kind::Program:
      return binary_image_handlers::program(std::get<cc::binary::Program>(subcommand.value), channels);
    // Kinds not listed above give none, so the caller treats them as not served here.
    default: return std::nullopt;
  }
}

// Get and Remove have records of their own, while Stdout shares cc::Stdout with the script-run
// family.
Served binary_program(const cc::BinaryProgramSubcommands& subcommand, const HandlerChannels& channels) {
  using Kind = cc::BinaryProgramSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Get:
      return binary_image_program_handlers::get(std::get<cc::binary_program::Get>(subcommand.value), channels);
    case Kind::Stdout: return binary_image_program_handlers::stdout(std::get<cc::Stdout>(subcommand.value), channels);
    case Kind::Remove:
      return binary_image_program_handlers::remove(std::get<cc::binary_program::Remove>(subcommand.value), channels);
  }
  return std::nullopt;
}

// Check and Run exist only in this family; as with binary, std::get relies on kind() naming the
// held alternative.
Served script(const cc::ScriptSubcommands& subcommand, const HandlerChannels& channels) {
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
  return std::nullopt;
}

// Results is the one subcommand here without a counterpart in the binary-program family.
Served script_run(const cc::ScriptRunSubcommands& subcommand, const HandlerChannels& channels) {
  using Kind = cc::ScriptRunSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Get: return test_script_run_handlers::get(std::get<cc::script_run::Get>(subcommand.value), channels);
    case Kind::Stdout: return test_script_run_handlers::stdout(std::get<cc::Stdout>(subcommand.value), channels);
    case Kind::Results:
      return test_script_run_handlers::results(std::get<cc::script_run::Results>(subcommand.value), channels);
    case Kind::Remove:
      return test_script_run_handlers::remove(std::get<cc::script_run::Remove>(subcommand.value), channels);
  }
  return std::nullopt;
}

// Get, Build, Remove and Run take suite-specific records; only Tag shares cc::Tag with the other
// families.
Served suite(const cc::SuiteSubcommands& subcommand, const HandlerChannels& channels) {
  using Kind = cc::SuiteSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Add: return test_suite_handlers::add(std::get<cc::suite::Add>(subcommand.value), channels);
    case Kind::Tag: return test_suite_handlers::tag(std::get<cc::Tag>(subcommand.value), channels);
    case Kind::Get: return test_suite_handlers::get(std::get<cc::suite::Get>(subcommand.value), channels);
    case Kind::Build: return test_suite_handlers::build(std::get<cc::suite::Build>(subcommand.value), channels);
    case Kind::Remove: return test_suite_handlers::remove(std::get<cc::suite::Remove>(subcommand.value), channels);
    case Kind::Run: return test_suite_handlers::run(std::get<cc::suite::Run>(subcommand.value), channels);
  }
  return std::nullopt;
}

// Only Get and Remove exist for suite runs; any other value gives none.
Served suite_run(const cc::SuiteRunSubcommands& subcommand, const HandlerChannels& channels) {
  using Kind = cc::SuiteRunSubcommands::Kind;
  switch (subcommand.kind()) {
    case Kind::Get: return test_suite_run_handlers::get(std::get<cc::suite_run::Get>(subcommand.value), channels);
    case Kind::Remove:
      return test_suite_run_handlers::remove(std::get<cc::suite_run::Remove>(subcommand.value), channels);
  }
  return std::nullopt;
}

}  // namespace

// Visits the family alternative held in the command. Families without a branch, which the header
// names as system and config, fall to the last branch and give none, so the caller can serve them
// itself.
std::optional<shared::HandlerResult> run_family_command(const cc::CLICommands& command,
                                                        const HandlerChannels& channels) {
  return std::visit(
      [&](const auto& family) -> Served {
        using F = std::decay_t<decltype(family)>;
        if constexpr (std::is_same_v<F, cc::DutCommand>) {
          return dut(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::FixtureCommand>) {
          return fixture(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::BinaryCommand>) {
          return binary(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::BinaryProgramCommand>) {
          return binary_program(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::ScriptCommand>) {
          return script(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::ScriptRunCommand>) {
          return script_run(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::SuiteCommand>) {
          return suite(family.subcommand, channels);
        } else if constexpr (std::is_same_v<F, cc::SuiteRunCommand>) {
          return suite_run(family.subcommand, channels);
        } else {
          return std::nullopt;
        }
      },
      command.value);
}

}  // namespace velto
