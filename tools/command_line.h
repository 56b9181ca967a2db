// A command line as the interpreter takes it apart: the redirections ("> NUL", ">>LOG",
// "< IN", with or without a blank before the target) come out wherever they stand, then the
// first word is the program and the rest, exactly, its command tail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/redirection.h"

namespace tools {

struct CommandLine {
  std::string program;  // empty for a line of blanks
  std::string tail;     // what follows the program name, blanks included
  std::vector<machine::Redirection> redirections;
};

// Nothing when a redirection names no target.
std::optional<CommandLine> ParseCommandLine(std::string_view line);

}  // namespace tools
