#pragma once
// The help text of one command: its description, its usage line, and the
// sections of its subcommands, arguments and options, each an aligned table
// of two columns. The parser (cli.hpp) gathers what a command holds; this
// lays it out.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_tree.hpp"

namespace velto::cli::help_format {

// What the help of one command shows.
struct Page {
  std::string path;             // the command's names from the program down: "velto system state"
  std::string about;            // its short description; may be empty
  std::string_view long_about;  // shown in place of `about` by the long form, when not empty
  std::vector<std::pair<std::string, std::string>> commands;  // its subcommands: name, description
  std::vector<command_tree::ArgSpec> args;                    // its arguments and options, in declaration order
  bool takes_command = false;                                 // a subcommand follows it
};

// The help text, complete with its final line break. The long form (--help,
// `help`) shows the long description; the short form (-h, an incomplete
// command) the short one.
std::string text(const Page& page, bool long_form);

}  // namespace velto::cli::help_format
