// command: the machine's command interpreter, \COMMAND.COM on every drive that has none.
#include <cstdio>
#include <exception>

#include "machine/host_config.h"
#include "tools/interpreter.h"

int main(int argc, char** argv) {
  try {
    machine::Machine machine(machine::HostConfig(argc, argv));
    return machine::RunProgram(machine, tools::CommandInterpreter);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "command: %s\n", failure.what());
    return 1;
  }
}
