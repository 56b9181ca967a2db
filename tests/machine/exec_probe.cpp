// The probe (tests/support/probe.h) as a host program: it builds its machine from its process,
// as a host program of the user's that knows the machine does.
#include "machine/host/host_config.h"
#include "tests/support/probe.h"

int main(int argc, char** argv) {
  machine::Machine machine(machine::HostConfig(argc, argv));
  return machine::RunProgram(machine, [] { testing_support::ProbeReport(true); });
}
