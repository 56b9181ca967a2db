// Runs a host program found on PATH, without a shell, and waits for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

// The program's exit code; 127 when it could not be started, 128 + signal when killed.
// It reads nothing (standard input is the null device), and its standard output goes to
// standard error, so that ours stays the caller's.
int RunHostProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

}  // namespace tools
