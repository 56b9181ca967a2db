/*
 * Copies the arguments into a null-terminated pointer array, spawns the child with its directory
 * and standard streams set by file actions, and blocks until it is reaped, turning the wait status
 * into one exit code.
 */
#include "tools/archivers/host_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tools {

int RunHostProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Nothing of ours is read by it: input from the null device, output to standard error.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t child = 0;
  const int error = posix_spawnp(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return 127;
  int status = 0;
  // A signal that interrupts the wait only restarts it, so the child is still reaped.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  // A child killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tools
