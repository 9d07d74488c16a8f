#pragma once
// Questions on the terminal: a line as it is typed, a line with a default,
// and a password read with echo off, which no signal leaves off.

#include <string>

namespace velto::prompts {

// "\u25E6 {label}: " (a white bullet, the label) in bold, then one line of
// standard input without the white space around it; empty at end of input.
std::string prompt(const std::string& label);

// "\u25E6 {label} ({default_value}): " in bold, then as `prompt`; an empty
// answer gives the default.
std::string prompt_default(const std::string& label, const std::string& default_value);

// "\u25E6 Password: " in bold, then one line read with echo off when standard
// input is a terminal, without the white space around it. The buffer that
// held the typed line is cleared when it is given up.
std::string prompt_password();

// Clears the memory of `text` (its whole capacity) and empties it: for a
// password, or a text that holds the token, before it is given up.
void wipe(std::string& text);

}  // namespace velto::prompts

// The names the rest of the program knows these by.
namespace velto {
using prompts::prompt;
using prompts::prompt_default;
using prompts::prompt_password;
}  // namespace velto
