// A command line as the interpreter takes it apart: the redirections ("> NUL", ">>LOG",
// "< IN", with or without a blank before the target) come out wherever they stand, then the
// first word is the program and the rest, exactly, its command tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Where a standard handle of the program goes: a DOS path, NUL and CON included.
struct Redirection {
  enum class Mode : uint8_t { kRead, kWrite, kAppend };  // <, >, >>
  uint8_t handle = 1;                                    // 0, 1 or 2
  Mode mode = Mode::kWrite;
  std::string dos_path;
};

struct CommandLine {
  std::string program;  // empty for a line of blanks
  std::string tail;     // what follows the program name, blanks included
  std::vector<Redirection> redirections;
};

// Nothing when a redirection names no target.
std::optional<CommandLine> ParseCommandLine(std::string_view line);

}  // namespace tools
