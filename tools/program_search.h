// Where the interpreter finds a program: among the machine's own programs, then in the
// directories of the host's PATH, by name without regard to case, with or without .COM or
// .EXE. Never in the current directory: relative and empty PATH entries are passed over, so
// that a directory of unpacked files can never supply a program.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "machine/services/own_program.h"

namespace tools {

struct FoundProgram {
  const machine::OwnProgram* own = nullptr;  // one of the machine's own; else:
  std::filesystem::path host;                // a host program on the PATH
};

std::optional<FoundProgram> FindProgram(std::string_view name,
                                        std::span<const machine::OwnProgram> own_programs,
                                        std::string_view path_setting);

}  // namespace tools
