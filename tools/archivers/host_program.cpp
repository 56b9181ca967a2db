#include "tools/archivers/host_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools {

int RunHostProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // Nothing of ours is read by it: input from the null device, output to standard error.
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0) _exit(127);
    dup2(2, 1);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tools
