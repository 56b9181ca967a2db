/*
 * Ties each command name to the function that runs it. The archiver mains return their exit code,
 * which EndWith passes to DOS, whereas CommandInterpreter ends its process itself.
 */
#include "tools/own_programs.h"

#include "machine/machine.h"
#include "tools/archivers/chkzip_main.h"
#include "tools/archivers/pkzip_main.h"
#include "tools/archivers/unpacker_main.h"
#include "tools/interpreter.h"

namespace tools {
namespace {

// The cast keeps the low eight bits, so 256 would end as 0.
void EndWith(int exit_code) { machine::Dos().EndProcess(static_cast<uint8_t>(exit_code)); }

}  // namespace

std::vector<machine::OwnProgram> OwnPrograms() {
  return {
      {"COMMAND", CommandInterpreter},
      {"PKUNPAK", [] { EndWith(UnpackerMain("PKUNPAK")); }},
      {"PAK", [] { EndWith(UnpackerMain("PAK")); }},
      {"ZOO", [] { EndWith(UnpackerMain("ZOO")); }},
      {"MDCD", [] { EndWith(UnpackerMain("MDCD")); }},
      {"PKZIP", [] { EndWith(PkzipMain()); }},
      {"CHKZIP", [] { EndWith(ChkzipMain()); }},
  };
}

}  // namespace tools
