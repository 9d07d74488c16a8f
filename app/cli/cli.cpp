// The parse of a command line: velto's command tree given to CLI11, and what
// CLI11 cannot express done here around it: strict value checks, argument
// groups that include positionals, flags and options that refuse a repeat,
// the global options repeated at every level of the chosen path (deepest
// wins), the `help` subcommand, and the outcomes with their exit codes.

#include "cli/cli.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_tree.hpp"
#include "cli/help_format.hpp"
#include "cli/value_parsers.hpp"
#include "shared/return_code.hpp"
#include "shared/version.hpp"

namespace velto::cli {
namespace {

using command_tree::ArgSpec;
using command_tree::Dependency;
using command_tree::FamilySpec;
using command_tree::GroupSpec;
using command_tree::Kind;
using command_tree::LeafSpec;
using command_tree::UsageError;

// ---------------------------------------------------------------------------
// Outcomes that end the parse early

struct HelpRequested {
  const CLI::App* app;
  bool long_form;
};
struct VersionRequested {};

// CLI11 splits a value "[a,b]" of a many-valued option at its commas. Every
// argument that begins with "[" (or with the marker itself) gets a marker in
// front, taken off again wherever a value is read.
constexpr char escape_mark = '\x01';

std::string escape(std::string_view arg) {
  std::string out;
  if (!arg.empty() && (arg.front() == '[' || arg.front() == escape_mark)) out += escape_mark;
  out += arg;
  return out;
}

std::string unescape(std::string_view value) {
  if (!value.empty() && value.front() == escape_mark) value.remove_prefix(1);
  return std::string(value);
}

// ---------------------------------------------------------------------------
// One command of the tree as built

struct Level {
  const LeafSpec* leaf = nullptr;  // config and second-level commands
  bool family = false;             // a command with subcommands
  bool help_command = false;       // a generated `help` subcommand
  // By id, in declaration order (global options included).
  std::vector<std::pair<std::string_view, CLI::Option*>> options;
  std::string_view long_about;  // shown by --help and `help` when not empty

  CLI::Option* find(std::string_view id) const {
    for (const auto& [option_id, option] : options) {
      if (option_id == id) return option;
    }
    return nullptr;
  }
};

// ---------------------------------------------------------------------------
// The command description, built anew for each parse.

class CommandLine {
 public:
  // Only a family named among the arguments gets its subcommands and options:
  // the parser can enter no other, and the whole tree of every family costs
  // milliseconds at each start. The others stay as names for the help and
  // the usage errors of the first level.
  explicit CommandLine(const std::vector<std::string>& argv) {
    top_.set_help_flag();  // replaced by our own on every command
    top_.require_subcommand(0, 1);
    Level& top = levels_[&top_];
    top.long_about = command_tree::program_long_about;
    add_arg(&top_, top, command_tree::verbose_arg);
    add_arg(&top_, top, command_tree::root_ca_arg);
    add_arg(&top_, top, command_tree::hostname_arg);
    add_help_flag(&top_, top);
    const std::string version_help(command_tree::version_arg.help);
    CLI::Option* version = top_.add_flag("-V,--version", version_help);
    version->disable_flag_override()->trigger_on_parse()->each([](const std::string&) { throw VersionRequested{}; });
    specs_[version] = command_tree::version_arg;

    add_leaf(&top_, command_tree::config_spec(), false);
    for (const FamilySpec& family : command_tree::families()) {
      CLI::App* app = top_.add_subcommand(std::string(family.name), std::string(family.about));
      app->require_subcommand(0, 1);
      Level& level = levels_[app];
      level.family = true;
      if (std::find(argv.begin(), argv.end(), family.name) == argv.end()) continue;
      add_arg(app, level, command_tree::root_ca_arg);
      add_arg(app, level, command_tree::hostname_arg);
      add_help_flag(app, level);
      for (const LeafSpec& leaf : family.leaves) add_leaf(app, leaf, true);
      add_help_command(app);
    }
    add_help_command(&top_);
  }

  ParseOutcome parse(const std::vector<std::string>& argv) {
    if (argv.size() <= 1) return incomplete(&top_);
    std::vector<std::string> args = prepare(argv);
    std::reverse(args.begin(), args.end());
    try {
      top_.parse(args);
      return finish();
    } catch (const HelpRequested& request) {
      return ParseExit{exit_status(exit_code(shared::Ending::Done)), ParseExit::Stream::Stdout,
                       help_format::text(page(request.app), request.long_form)};
    } catch (const VersionRequested&) {
      return ParseExit{exit_status(exit_code(shared::Ending::Done)), ParseExit::Stream::Stdout,
                       std::string(command_tree::program_name) + " " + std::string(velto::shared::VERSION) + "\n"};
    } catch (const UsageError& error) {
      return usage_error(error.message);
    } catch (const CLI::Error& error) {
      std::string message = error.what();
      std::erase(message, escape_mark);
      return usage_error(message);
    }
  }

 private:
  // Gives the value of "--name=value" the escape marker like any other
  // argument. The pair stays one argument, so that a flag refuses the value
  // instead of handing it on as a positional; only "--name=" is split, since
  // CLI11 would take the next argument as the value of an empty one.
  static std::vector<std::string> prepare(const std::vector<std::string>& argv) {
    std::vector<std::string> args;
    bool positional_only = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
      const std::string& arg = argv[i];
      if (!positional_only) {
        if (arg == "--") {
          positional_only = true;
          args.push_back(arg);
          continue;
        }
        const std::size_t equals = arg.find('=');
        if (arg.starts_with("--") && equals != std::string::npos && equals > 2) {
          if (equals + 1 == arg.size()) {
            args.push_back(arg.substr(0, equals));
            args.emplace_back();
          } else {
            args.push_back(arg.substr(0, equals + 1) + escape(std::string_view(arg).substr(equals + 1)));
          }
          continue;
        }
        if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' && arg[2] == '[') {
          args.push_back(arg.substr(0, 2));
          args.push_back(escape(std::string_view(arg).substr(2)));
          continue;
        }
      }
      args.push_back(escape(arg));
    }
    return args;
  }

  void add_leaf(CLI::App* parent, const LeafSpec& spec, bool with_globals) {
    CLI::App* app = parent->add_subcommand(std::string(spec.name), std::string(spec.about));
    Level& level = levels_[app];
    level.leaf = &spec;
    for (const ArgSpec& arg : spec.args) add_arg(app, level, arg);
    if (with_globals) {
      add_arg(app, level, command_tree::root_ca_arg);
      add_arg(app, level, command_tree::hostname_arg);
    }
    add_help_flag(app, level);
  }

  void add_arg(CLI::App* app, Level& level, const ArgSpec& arg) {
    std::string names;
    if (arg.positional()) {
      names = std::string(arg.value_name);
    } else {
      if (arg.short_name != 0) names = std::string("-") + arg.short_name;
      if (!arg.long_name.empty()) names += (names.empty() ? "--" : ",--") + std::string(arg.long_name);
    }
    CLI::Option* option = nullptr;
    if (arg.takes_value()) {
      option = app->add_option(names, CLI::callback_t{}, std::string(arg.help));
      option->type_name(std::string(arg.value_name));
      if (arg.kind == Kind::List) {
        option->expected(1, -1)->allow_extra_args();
      } else {
        option->expected(1);
      }
      option->check([arg](const std::string& raw) {
        const auto refusal = value_parsers::refusal(arg.kind, unescape(raw), command_tree::display(arg));
        if (refusal) throw UsageError{*refusal};
        return std::string();
      });
    } else {
      const std::string help(arg.help);
      option = app->add_flag(names, help);
      option->disable_flag_override();
    }
    // Repeats are collected and refused, where refused, after the parse.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    specs_[option] = arg;
    level.options.emplace_back(arg.id, option);
  }

  void add_help_flag(CLI::App* app, Level&) {
    const std::string help_text(command_tree::help_arg.help);
    CLI::Option* help = app->add_flag("-h{short},--help{long}", help_text);
    help->disable_flag_override()->trigger_on_parse()->each([app](const std::string& form) {
      throw HelpRequested{app, form == "long"};
    });
    specs_[help] = command_tree::help_arg;
  }

  void add_help_command(CLI::App* parent) {
    CLI::App* app = parent->add_subcommand(std::string(command_tree::help_command_name),
                                           std::string(command_tree::help_command_about));
    Level& level = levels_[app];
    level.help_command = true;
    const ArgSpec& arg = command_tree::help_command_arg;
    CLI::Option* names = app->add_option(std::string(arg.value_name), CLI::callback_t{}, std::string(arg.help));
    names->expected(0, -1)->allow_extra_args();
    specs_[names] = arg;
    level.options.emplace_back(arg.id, names);
  }

  ParseOutcome finish() {
    std::vector<CLI::App*> path{&top_};
    while (true) {
      const auto chosen = path.back()->get_subcommands();
      if (chosen.empty()) break;
      path.push_back(chosen.front());
    }
    if (path.size() == 1) {
      throw UsageError{"'" + std::string(command_tree::program_name) +
                       "' requires a subcommand but one was not provided"};
    }
    const Level& deepest = levels_.at(path.back());
    if (deepest.help_command) return help_command(path.back());
    if (deepest.family) return incomplete(path.back());

    for (CLI::App* app : path) refuse_repeats(levels_.at(app));
    check_leaf(deepest);

    std::map<std::string_view, std::optional<std::string>> merged;
    for (const std::string_view id : command_tree::global_ids) {
      std::optional<std::string>& value = merged[id];
      for (CLI::App* app : path) {
        const CLI::Option* option = levels_.at(app).find(id);
        if (option != nullptr && option->count() > 0) value = unescape(option->results().back());
      }
    }

    Cli cli;
    const std::size_t verbose = levels_.at(&top_).find("verbose")->count();
    cli.verbose = static_cast<std::uint8_t>(std::min<std::size_t>(verbose, 255));
    cli.maybe_root_ca_path = merged["maybe_root_ca_path"];
    cli.maybe_hostname = merged["maybe_hostname"];
    cli.command = deepest.leaf->convert(values(deepest, merged));
    return cli;
  }

  // The values of the chosen command for its conversion; a global option
  // holds the value from the deepest level that gave it.
  static command_tree::Values values(const Level& level,
                                     const std::map<std::string_view, std::optional<std::string>>& merged) {
    command_tree::Values values;
    for (const auto& [id, option] : level.options) {
      std::vector<std::string> given;
      if (const auto global = merged.find(id); global != merged.end()) {
        if (global->second) given.push_back(*global->second);
      } else {
        for (const std::string& raw : option->results()) given.push_back(unescape(raw));
      }
      values.add(id, std::move(given));
    }
    return values;
  }

  void refuse_repeats(const Level& level) const {
    for (const auto& [id, option] : level.options) {
      const ArgSpec& spec = specs_.at(option);
      if (spec.repeatable()) continue;
      if (option->count() > 1) {
        throw UsageError{"the argument '" + command_tree::display(spec) + "' cannot be used multiple times"};
      }
    }
  }

  void check_leaf(const Level& level) const {
    const auto given = [&](std::string_view id) {
      const CLI::Option* option = level.find(id);
      return option != nullptr && option->count() > 0;
    };
    const auto shown = [&](std::string_view id) { return command_tree::display(specs_.at(level.find(id))); };

    for (const GroupSpec& group : level.leaf->groups) {
      std::vector<std::string_view> present;
      for (const std::string_view member : group.members) {
        if (given(member)) present.push_back(member);
      }
      if (present.size() > 1) {
        throw UsageError{"the argument '" + shown(present[0]) + "' cannot be used with '" + shown(present[1]) + "'"};
      }
    }

    std::vector<std::string> missing;
    for (const ArgSpec& arg : level.leaf->args) {
      if (arg.required && !given(arg.id)) missing.push_back(command_tree::display(arg));
    }
    for (const GroupSpec& group : level.leaf->groups) {
      if (!group.required) continue;
      if (std::none_of(group.members.begin(), group.members.end(), given)) {
        std::string line = "<";
        for (std::size_t i = 0; i < group.members.size(); ++i) {
          if (i > 0) line += "|";
          line += shown(group.members[i]);
        }
        missing.push_back(line + ">");
      }
    }
    for (const Dependency& dependency : level.leaf->dependencies) {
      if (given(dependency.id) && !given(dependency.needs)) missing.push_back(shown(dependency.needs));
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const std::string& line : missing) message += "\n  " + line;
      throw UsageError{message};
    }
  }

  // `help` with the names of subcommands below its parent: the help of the
  // command they lead to.
  ParseOutcome help_command(const CLI::App* app) const {
    const CLI::App* target = app->get_parent();
    for (const std::string& raw : levels_.at(app).find("command")->results()) {
      const std::string name = unescape(raw);
      const CLI::App* next = nullptr;
      for (const CLI::App* sub : target->get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == name) next = sub;
      }
      if (next == nullptr) throw UsageError{"unrecognized subcommand '" + name + "'"};
      target = next;
    }
    return ParseExit{exit_status(exit_code(shared::Ending::Done)), ParseExit::Stream::Stdout,
                     help_format::text(page(target), true)};
  }

  ParseOutcome incomplete(const CLI::App* app) const {
    return ParseExit{exit_status(exit_code(shared::Ending::UsageError)), ParseExit::Stream::Stderr,
                     help_format::text(page(app), false)};
  }

  static ParseOutcome usage_error(const std::string& message) {
    return ParseExit{exit_status(exit_code(shared::Ending::UsageError)), ParseExit::Stream::Stderr,
                     "error: " + message + "\n\nFor more information, try '--help'.\n"};
  }

  // What the help of a command shows, as built for this parse.
  help_format::Page page(const CLI::App* app) const {
    const Level& level = levels_.at(app);
    help_format::Page page;
    page.path = app->get_name();
    for (const CLI::App* up = app->get_parent(); up != nullptr; up = up->get_parent()) {
      page.path = up->get_name() + " " + page.path;
    }
    page.about = app->get_description();
    page.long_about = level.long_about;
    for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
      page.commands.emplace_back(sub->get_name(), sub->get_description());
    }
    for (const CLI::Option* option : app->get_options()) page.args.push_back(specs_.at(option));
    page.takes_command = level.family || app == &top_;
    return page;
  }

  CLI::App top_{std::string(command_tree::program_about), std::string(command_tree::program_name)};
  std::unordered_map<const CLI::Option*, ArgSpec> specs_;
  std::unordered_map<const CLI::App*, Level> levels_;
};

}  // namespace

ParseOutcome parse(const std::vector<std::string>& args) {
  CommandLine command_line(args);
  return command_line.parse(args);
}

}  // namespace velto::cli
