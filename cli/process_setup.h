#pragma once

#include "link/language_id.h"

#include <string>
#include <vector>

namespace koravin::cli {

// What the command line's process needs before its work starts, one file per system.
// The arguments after the program's name, in UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Sets up the process: a stdout that goes away (a pipe to head) shows as a failed write, which
// ends the run quietly, instead of killing the program in the middle of a transaction; the
// fixed waits pace the bus, so the system may not stretch them; the console takes UTF-8.
void PrepareProcess();
// The language of the user's interface: the locale's (cli_texts.h) on POSIX, the user's
// interface language on Windows; US English where the tool has no texts for it.
LanguageId SystemLanguage();
// Whether standard output is a terminal (a console window).
bool StdoutIsTerminal();

} // namespace koravin::cli
