// The machine's command interpreter: "/C command" runs one command line; without /C it reads
// command lines from standard input until EXIT, the end of the input or a Ctrl-C. No internal
// commands, pipes or variables: the first word of a line is always a program (see
// program_search.h), run as the interpreter's child with the line's redirections on its
// standard handles.
#pragma once

#include <cstdint>
#include <string_view>

namespace tools {

// Runs one command line on the machine and gives the program's exit code; a line that names
// no program that can be found or started prints "Bad command or file name" and gives 1, one
// whose redirection cannot be opened "File not found" or "File creation error". A program
// that a Ctrl-C ended ends the interpreter too; after one that ended of its own accord, a
// Ctrl-C typed meanwhile stays pending for the caller (see Machine::CheckBreak).
uint8_t RunCommandLine(std::string_view line);

// The interpreter as a program of the machine: reads its command tail from the PSP and ends
// the process with the exit code of the command it ran.
void CommandInterpreter();

}  // namespace tools
