/*
 * Lays out the help page of one command from a Page: the description (the long one in the long
 * form when it is set), a usage line, then the Commands, Arguments and Options sections. Arguments
 * go to one table or the other by whether they are positional. The usage line gains " [OPTIONS]"
 * when any named option exists, each positional's display form, and " <COMMAND>" when a subcommand
 * follows. Each section is a two-column table whose right column starts two spaces past the widest
 * left entry, and an empty section is left out.
 */
#include "cli/help_format.hpp"

#include <algorithm>
#include <cstddef>

namespace velto::cli::help_format {
namespace {

using command_tree::ArgSpec;
using Rows = std::vector<std::pair<std::string, std::string>>;

// A missing short name becomes four spaces, so long names line up under "-x, --name": "
// --root-ca <ROOT_CA_PATH>" beside "-u, --uuid <UUID>".
std::string left_column(const ArgSpec& arg) {
  if (arg.positional()) return command_tree::display(arg);
  std::string out = arg.short_name != 0 ? std::string("-") + arg.short_name + (arg.long_name.empty() ? "" : ", ")
                                        : std::string("    ");
  if (!arg.long_name.empty()) out += "--" + std::string(arg.long_name);
  if (arg.takes_value()) out += " <" + std::string(arg.value_name) + ">";
  if (arg.repeatable()) out += "...";
  return out;
}

std::string right_column(const ArgSpec& arg) {
  std::string out(arg.help);
  const std::string_view possible = value_parsers::possible_values(arg.kind);
  if (!possible.empty()) out += " [possible values: " + std::string(possible) + "]";
  return out;
}

void section(std::string& out, std::string_view title, const Rows& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [left, right] : rows) {
    std::string line = "  " + left;
    // With a widest left entry of 17 characters, a 9-character one gets 17 - 9 + 2 = 10 spaces; a
    // row without help text ends right after its left column.
    if (!right.empty()) line += std::string(width - left.size() + 2, ' ') + right;
    out += line + "\n";
  }
}

}  // namespace

std::string text(const Page& page, bool long_form) {
  std::string out;
  const std::string about = long_form && !page.long_about.empty() ? std::string(page.long_about) : page.about;
  if (!about.empty()) out += about + "\n\n";

  Rows arguments;
  Rows options;
  std::string usage = "Usage: " + page.path;
  for (const ArgSpec& arg : page.args) {
    if (arg.positional()) {
      arguments.emplace_back(left_column(arg), right_column(arg));
    } else {
      options.emplace_back(left_column(arg), right_column(arg));
    }
  }
  if (!options.empty()) usage += " [OPTIONS]";
  for (const ArgSpec& arg : page.args) {
    if (arg.positional()) usage += " " + command_tree::display(arg);
  }
  if (page.takes_command) usage += " <COMMAND>";

  out += usage + "\n";
  section(out, "Commands", page.commands);
  section(out, "Arguments", arguments);
  section(out, "Options", options);
  return out;
}

}  // namespace velto::cli::help_format
