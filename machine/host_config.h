// The machine of a host process: its drives, command tail, environment and display, taken
// from the process's arguments, environment and terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace machine {

// The command tail that MS-DOS builds from a typed command line: the arguments joined by
// single blanks behind one blank, ended by CR; the length byte first. Words that make more
// than the 126 bytes that a tail holds throw StartRefusal: no word is ever cut or left out.
std::vector<uint8_t> CommandTailFromArguments(const std::vector<std::string>& arguments);

// Drives of the setting DOS_DRIVES ("C=/home/me/bbs;D=/tmp;E:ro=/mnt/cd"): items separated
// by ';', each a drive letter and '=' and a host directory; ":ro" after the letter makes the
// drive write-protected. Throws StartRefusal naming what is wrong.
std::vector<DriveMapping> ParseDriveSetting(std::string_view setting);

// The command tail that a machine passed as a program's one argument: the text exactly, at
// most 127 bytes (what the length byte at 80h counts), ended by CR.
std::vector<uint8_t> CommandTailFromArgument(std::string_view text);

// A process that a machine started (see machine_state.h) takes its tail from its one
// argument and the drives, current drive and directories from the state; any other process
// joins its arguments and reads DOS_DRIVES. The machine's own programs are the caller's to add.
MachineConfig HostConfig(int argc, char** argv);
// The same with the words that follow the program's name (a host's words without its options).
MachineConfig HostConfig(const std::vector<std::string>& words);

// Whether a machine started this process (see machine_state.h): its one argument is a tail.
bool StartedByMachine();

}  // namespace machine
