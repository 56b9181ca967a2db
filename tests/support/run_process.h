// Runs a host program as a user would: arguments, environment, working directory, and
// standard output captured as bytes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testing_support {

struct ProcessRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path cwd;
  // Replaces the environment when set; PATH, HOME and TZ are kept from the test's own.
  std::map<std::string, std::string> environment;
  // Standard input: a file, /dev/null by default.
  std::filesystem::path stdin_path = "/dev/null";
  // Standard output: a file of the run's own, read back into `out`, unless a path (a
  // terminal's device) is given.
  std::filesystem::path stdout_path;
  // Standard error likewise, read back into `err` unless a path is given.
  std::filesystem::path stderr_path;
  // A signal that the program gets when the thread that started it ends (PR_SET_PDEATHSIG):
  // for a server that must not outlive the test.
  int parent_death_signal = 0;
};

struct ProcessResult {
  int exit_code = -1;  // 128 + signal when it was killed
  std::string out;
  std::string err;
};

// A host program started in a process group of its own. When it goes out of scope, the
// program (unless it has ended) and whatever it started are killed, and all of them reaped.
class StartedProcess {
 public:
  // gate: a pipe's read end from which the child takes one byte before it starts the
  // program; -1 to start at once.
  explicit StartedProcess(const ProcessRun& run, int gate = -1);
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Kill(int signal);
  // SIGKILL to the whole process group, and waits until none of it is left: the programs
  // that it started come to this process as it dies (PR_SET_CHILD_SUBREAPER).
  ProcessResult KillGroup();
  // Whether the program has ended, without waiting; Wait then gives its result.
  bool Ended();
  ProcessResult Wait();

 private:
  void EndGroup();

  TempDir capture_;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
  bool group_ended_ = false;
};

ProcessResult RunHostProgram(const ProcessRun& run);

// Starts every program, then lets them all go at the same moment, and waits for each.
std::vector<ProcessResult> RunHostProgramsTogether(const std::vector<ProcessRun>& runs);

// The vort binary of this build.
std::filesystem::path VortBinary();

}  // namespace testing_support
