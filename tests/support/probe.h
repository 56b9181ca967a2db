// The probe: a program for the tests of loading and running programs. It reports on standard
// output what it was given (its tail, its standard input, the current drive and directories,
// its environment) and ends with the value of PROBE_EXIT in its environment as its exit code.
// It runs as one of the machine's own programs (kProbe) and as a host program (exec_probe),
// which also reports its host working directory.
#pragma once

#include "machine/services/own_program.h"

namespace testing_support {

void ProbeReport(bool host_process);

inline constexpr machine::OwnProgram kProbe{"PROBE", [] { ProbeReport(false); }};

}  // namespace testing_support
