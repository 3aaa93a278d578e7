// The program's entry into a run and its only control flow: banner, switch,
// help screen or survey, closing screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modes/run_mode.h"
#include "modes/run_state.h"

namespace voidscan {

// The command tail as the system passes it: the arguments joined with single
// blanks, leading blanks removed (tabs and trailing blanks stay).
std::string command_tail(const std::vector<std::string>& arguments);

// The mode the upper-cased tail `command` chooses: "/T" Test, "/I"
// Interactive, "/D" Delete, exactly; nullopt for anything else.
std::optional<RunMode> run_mode_for(std::string_view command);

// "(TEST Mode)" for "/T" and so on; empty for anything else.
std::string mode_label_for(std::string_view command);

// Whether the upper-cased tail `command` asks for the help screen: empty,
// "/?", "-?", "-H" or "--HELP". Any other tail that is no switch shows it
// too, as a mistake.
bool asks_for_help(std::string_view command);

// Runs the whole program for `tail`; always ends through end_run or a fatal
// error, never by returning.
[[noreturn]] void run_driver(std::string_view tail, RunState& state);

}  // namespace voidscan
