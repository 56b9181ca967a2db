#include "machine/host/host_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace machine {
namespace {

// The DOS error for an errno of chdir or execve.
ErrorCode DosErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return dos_error::kPathNotFound;
    case ENOEXEC:
    case ELIBBAD:
      return dos_error::kInvalidFormat;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return dos_error::kInsufficientMemory;
    default:
      return dos_error::kAccessDenied;
  }
}

// A descriptor at 3 or above, closed on exec, so that no standard descriptor is overwritten
// before it has been copied.
int HighCopy(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void CloseAll(const std::array<int, 3>& fds) {
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

// Writes the decimal number at the end of the buffer's text; only async-signal-safe steps.
void WriteDecimal(char* at, pid_t value) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

// Puts each standard descriptor to its source (-1: closed).
void PutStandardDescriptors(const std::array<int, 3>& sources) {
  for (int handle = 0; handle < 3; ++handle) {
    if (sources[handle] >= 0)
      dup2(sources[handle], handle);
    else
      close(handle);
  }
}

// In the child, which shares the parent's memory until it executes the program: never
// returns, and takes only async-signal-safe steps. The parent's handlers would run in the
// parent's memory, so they are put to the default before any signal can come.
// Why the program did not start goes to start_error, in the memory that the parent reads
// once the child has gone or executed the program.
[[noreturn]] void StartChild(const HostLaunch& launch, const std::array<int, 3>& sources,
                             volatile int* start_error, char* const* argv, char* const* envp,
                             char* pid_digits) {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action = {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
        action.sa_handler == SIG_DFL)
      continue;
    action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  PutStandardDescriptors(sources);
  WriteDecimal(pid_digits, getpid());
  int error = 0;
  if (chdir(launch.cwd.c_str()) != 0) {
    error = errno == ENOENT ? ENOTDIR : errno;
  } else {
    // Nothing else of this process reaches the program: only its standard handles.
    close_range(3, UINT_MAX, 0);
    execve(launch.program.c_str(), argv, envp);
    error = errno;
  }
  *start_error = error;
  _exit(127);
}

uint16_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status));
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const uint16_t type = signal == SIGINT ? 0x0100 : 0;
  return static_cast<uint16_t>(type | ((128 + signal) & 0xFF));
}

// argv and envp of a launch, the process entry left for its digits.
class LaunchArguments {
 public:
  explicit LaunchArguments(const HostLaunch& launch)
      : program_(launch.program.string()),
        argument_(launch.argument),
        environment_(launch.environment) {
    argv_ = {program_.data(), argument_.data(), nullptr};
    environment_.push_back(launch.pid_entry_name + "=" + std::string(16, '\0'));
    for (std::string& entry : environment_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    pid_digits_ = environment_.back().data() + launch.pid_entry_name.size() + 1;
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }
  char* pid_digits() { return pid_digits_; }

 private:
  std::string program_;
  std::string argument_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  char* pid_digits_ = nullptr;
};

}  // namespace

LaunchResult LaunchAndWait(const HostLaunch& launch) {
  // Everything the child needs is built before the fork.
  LaunchArguments arguments(launch);
  const std::array<int, 3> sources{HighCopy(launch.std_fds[0]), HighCopy(launch.std_fds[1]),
                                   HighCopy(launch.std_fds[2])};

  // vfork: the parent waits until the child has executed the program or given up, and its
  // memory is not copied for a child that only executes another program.
  volatile int start_error = 0;
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = vfork();
  if (pid == 0)
    StartChild(launch, sources, &start_error, arguments.argv(), arguments.envp(),
               arguments.pid_digits());
  const int fork_error = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  CloseAll(sources);
  if (pid < 0) return {DosErrorOf(fork_error), 0};

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (start_error != 0) return {DosErrorOf(start_error), 0};
  return {dos_error::kNone, ExitCodeOf(status)};
}

}  // namespace machine
