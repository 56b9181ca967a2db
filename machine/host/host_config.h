// The machine of a host process: its drives, command tail, environment and display, taken
// from the process's arguments, environment and terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace machine {

// The command line that MS-DOS builds from typed words. The tail holds the words joined by
// single blanks behind one blank, ended by CR, the length byte first. Words that make more
// than the 126 bytes that a tail holds are passed as later MS-DOS passes them: the tail
// holds the whole words that fit and the length byte 7Fh, and the environment entry
// CMDLINE holds the whole command line, the program's name and every word. No word is ever
// cut or left out: a line beyond kMaxCommandLine throws StartRefusal.
struct CommandLine {
  std::vector<uint8_t> tail;
  std::optional<std::string> cmdline_entry;  // "CMDLINE=VORT ..."
};
inline constexpr size_t kMaxCommandLine = 32767;  // what a DOS program reads of CMDLINE
inline constexpr uint8_t kLongTailLength = 0x7F;  // the length byte that sends to CMDLINE
inline constexpr std::string_view kCommandLineName = "CMDLINE";
CommandLine CommandLineFromWords(const std::vector<std::string>& words);

// Drives of the setting DOS_DRIVES ("C=/home/me/bbs;D=/tmp;E:ro=/mnt/cd"): items separated
// by ';', each a drive letter and '=' and a host directory; ":ro" after the letter makes the
// drive write-protected. Throws StartRefusal naming what is wrong.
std::vector<DriveMapping> ParseDriveSetting(std::string_view setting);

// The command tail that a machine passed as a program's one argument: the text exactly, at
// most 127 bytes (what the length byte at 80h counts), ended by CR.
std::vector<uint8_t> CommandTailFromArgument(std::string_view text);

// A process that a machine started (see machine_state.h) takes its tail from its one
// argument and the drives, current drive and directories from the state; any other process
// takes its arguments as its host words (Machine::TakeHostWords), builds its command line
// of them as they stand, and reads DOS_DRIVES. A CMDLINE of the environment, which was
// another program's, is left out. The machine's own programs are the caller's to add.
MachineConfig HostConfig(int argc, char** argv);
// The same with the words that follow the program's name (a host's words without its options).
MachineConfig HostConfig(const std::vector<std::string>& words);

// Whether a machine started this process (see machine_state.h): its one argument is a tail.
bool StartedByMachine();

}  // namespace machine
