// Host programs for the tests of program loading: the probe as a host program
// (tests/support/probe.h) placed under a name of the test's choosing, and its report read back.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Copies a program to a path (making its directories) with execute permission.
inline std::filesystem::path InstallProgram(const std::filesystem::path& program,
                                            const std::filesystem::path& as) {
  std::filesystem::create_directories(as.parent_path());
  std::filesystem::copy_file(program, as, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(as, std::filesystem::perms::owner_all |
                                       std::filesystem::perms::group_exec |
                                       std::filesystem::perms::others_exec);
  return as;
}

#ifdef EXEC_PROBE
inline std::filesystem::path InstallProbe(const std::filesystem::path& as) {
  return InstallProgram(EXEC_PROBE, as);
}
#endif

// The lines of the probe's report that start with a key ("tail=", "env="), joined by '\n'.
inline std::string ReportLines(const std::string& report, const std::string& key) {
  std::string lines;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    if (line.starts_with(key)) lines += line + "\n";
    at = end + 1;
  }
  return lines;
}

}  // namespace testing_support
