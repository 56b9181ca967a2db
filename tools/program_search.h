// Where the interpreter finds a program: in the machine's tools directory, then in the
// directories of the host's PATH, by name without regard to case, with or without .COM or
// .EXE. Never in the current directory: relative and empty PATH entries are passed over, so
// that a directory of unpacked files can never supply a program.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tools {

std::optional<std::filesystem::path> FindProgram(std::string_view name,
                                                 const std::filesystem::path& tools_dir,
                                                 std::string_view path_setting);

}  // namespace tools
