// The machine's own programs, as vort registers them: the command interpreter and the archiver
// commands, each run inside the machine when a program loads it.
#pragma once

#include <vector>

#include "machine/services/own_program.h"

namespace tools {

std::vector<machine::OwnProgram> OwnPrograms();

}  // namespace tools
