#include "tests/support/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

StartedProcess::StartedProcess(const ProcessRun& run, int gate) {
  out_path_ = capture_.path() / "out";
  err_path_ = capture_.path() / "err";

  std::vector<std::string> env_entries;
  for (const char* kept : {"PATH", "HOME", "TZ"})
    if (const char* value = std::getenv(kept); value && !run.environment.count(kept))
      env_entries.push_back(std::string(kept) + "=" + value);
  for (const auto& [name, value] : run.environment) env_entries.push_back(name + "=" + value);

  std::vector<std::string> argv_text{run.program.string()};
  argv_text.insert(argv_text.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env_entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // What the program leaves running when it ends comes to this process, so that the end of
  // its process group can be waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);  // a process group of its own, with everything it starts
    if (run.parent_death_signal != 0 &&
        (prctl(PR_SET_PDEATHSIG, run.parent_death_signal) != 0 || getppid() != parent))
      _exit(126);
    char byte = 0;
    if (gate >= 0 && read(gate, &byte, 1) != 1) _exit(126);  // the gate opens
    const int in = open(run.stdin_path.c_str(), O_RDONLY);
    const int out = run.stdout_path.empty()
                        ? open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : open(run.stdout_path.c_str(), O_WRONLY);
    const int err = run.stderr_path.empty()
                        ? open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                        : open(run.stderr_path.c_str(), O_WRONLY);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // as the child does, whichever comes first
}

StartedProcess::~StartedProcess() { EndGroup(); }

// The program, if it still runs, and every process that it started end here, and are reaped.
void StartedProcess::EndGroup() {
  if (pid_ <= 0 || group_ended_) return;
  group_ended_ = true;
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
  }
}

void StartedProcess::Kill(int signal) { kill(pid_, signal); }

ProcessResult StartedProcess::KillGroup() {
  kill(-pid_, SIGKILL);  // also what the program left running after it ended
  ProcessResult result = Wait();
  EndGroup();
  return result;
}

bool StartedProcess::Ended() {
  siginfo_t info = {};
  return group_ended_ ||
         (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_);
}

ProcessResult StartedProcess::Wait() {
  // The ended program is left unreaped until the destructor, so that its number names no
  // other process group meanwhile.
  siginfo_t info = {};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  ProcessResult result;
  result.exit_code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  result.out = ReadFile(out_path_);
  result.err = ReadFile(err_path_);
  return result;
}

ProcessResult RunHostProgram(const ProcessRun& run) { return StartedProcess(run).Wait(); }

std::vector<ProcessResult> RunHostProgramsTogether(const std::vector<ProcessRun>& runs) {
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::unique_ptr<StartedProcess>> started;
  for (const ProcessRun& run : runs) {
    started.push_back(std::make_unique<StartedProcess>(run, gate[0]));
  }
  // Every child is waiting for a byte: they all get theirs at once.
  const std::string bytes(runs.size(), 'x');
  const bool opened =
      write(gate[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(gate[1]);
  close(gate[0]);
  if (!opened) throw std::runtime_error("the gate did not open");
  std::vector<ProcessResult> results;
  for (auto& process : started) results.push_back(process->Wait());
  return results;
}

std::filesystem::path VortBinary() { return std::filesystem::path(VORT_BIN_DIR) / "vort"; }

}  // namespace testing_support
