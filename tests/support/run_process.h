// Runs a host program as a user would: arguments, environment, working directory, and
// standard output captured as bytes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path cwd;
  // Replaces the environment when set; PATH, HOME and TZ are kept from the test's own.
  std::map<std::string, std::string> environment;
  // Standard input: a file, /dev/null by default.
  std::filesystem::path stdin_path = "/dev/null";
};

struct ProcessResult {
  int exit_code = -1;  // 128 + signal when it was killed
  std::string out;
  std::string err;
};

ProcessResult RunHostProgram(const ProcessRun& run);

// The vort binary of this build.
std::filesystem::path VortBinary();

}  // namespace testing_support
