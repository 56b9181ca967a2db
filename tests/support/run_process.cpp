#include "tests/support/run_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace testing_support {

ProcessResult RunHostProgram(const ProcessRun& run) {
  TempDir capture;
  const std::filesystem::path out_path = capture.path() / "out";
  const std::filesystem::path err_path = capture.path() / "err";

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

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = open(run.stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  ProcessResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

std::filesystem::path VortBinary() { return std::filesystem::path(VORT_BIN_DIR) / "vort"; }

}  // namespace testing_support
