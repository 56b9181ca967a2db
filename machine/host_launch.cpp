/*
 * Runs a host program with a given directory, environment, argument and standard handles, and
 * waits for it to end. LaunchAndWait prepares strings, pointers and descriptor copies, then forks;
 * StartChild arranges the child and calls execve. A close-on-exec pipe links the two: a failed
 * start sends its errno through it, while a successful execve closes it with nothing written. The
 * parent therefore reads the pipe first and collects the exit status afterwards.
 */
#include "machine/host_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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
  // Digits come out lowest first, so they are gathered here and copied backwards: 407 is stored as
  // 7, 0, 4.
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

void WriteAll(int fd, const void* bytes, size_t size) {
  while (write(fd, bytes, size) < 0 && errno == EINTR) {
  }
}

// In the child: never returns.
[[noreturn]] void StartChild(const HostLaunch& launch, const std::array<int, 3>& sources,
                             int report_fd, char* const* argv, char* const* envp,
                             char* pid_digits) {
  // A blocked-signal mask survives execve, so without this the program would start with whatever
  // signals the calling thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The sources stand at 3 or above, so no dup2 here overwrites one still to be copied. The copies
  // that dup2 makes lack close-on-exec and stay open in the program.
  for (int handle = 0; handle < 3; ++handle) {
    if (sources[handle] >= 0)
      dup2(sources[handle], handle);
    else
      close(handle);
  }
  WriteDecimal(pid_digits, getpid());
  int error = 0;
  if (chdir(launch.cwd.c_str()) != 0) {
    // DosErrorOf turns ENOENT into "file not found", which is meant for the program; a missing
    // directory must come out as "path not found".
    error = errno == ENOENT ? ENOTDIR : errno;
  } else {
    // Nothing else of this process reaches the program: only its standard handles.
    if (report_fd > 3) close_range(3, static_cast<unsigned>(report_fd - 1), 0);
    // The two ranges spare report_fd, which must stay open to report a failing execve.
    close_range(static_cast<unsigned>(report_fd + 1), UINT_MAX, 0);
    execve(launch.program.c_str(), argv, envp);
    error = errno;
  }
  WriteAll(report_fd, &error, sizeof error);
  _exit(127);
}

// The high byte is the termination type, the low byte the exit code. A normal exit with 3 gives
// 0003h, SIGINT (2) gives 0182h, and SIGKILL (9) gives 0089h.
uint16_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status));
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const uint16_t type = signal == SIGINT ? 0x0100 : 0;
  return static_cast<uint16_t>(type | ((128 + signal) & 0xFF));
}

}  // namespace

LaunchResult LaunchAndWait(const HostLaunch& launch) {
  // Everything the child needs is built before the fork.
  std::string program = launch.program.string();
  std::string argument = launch.argument;
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  std::vector<std::string> environment = launch.environment;
  // Sixteen NULs reserve room for the process number, which is known after the fork; the child
  // fills them in place without allocating.
  environment.push_back(launch.pid_entry_name + "=" + std::string(16, '\0'));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Points into the last string of environment, so neither the vector nor that string may change
  // from here on.
  char* pid_digits = environment.back().data() + launch.pid_entry_name.size() + 1;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {dos_error::kInsufficientMemory, 0};
  const int report_read = HighCopy(report[0]);
  const int report_write = HighCopy(report[1]);
  close(report[0]);
  close(report[1]);
  const std::array<int, 3> sources{HighCopy(launch.std_fds[0]), HighCopy(launch.std_fds[1]),
                                   HighCopy(launch.std_fds[2])};
  if (report_read < 0 || report_write < 0) {
    CloseAll(sources);
    CloseAll({report_read, report_write, -1});
    return {dos_error::kInsufficientMemory, 0};
  }

  const pid_t pid = fork();
  if (pid == 0) StartChild(launch, sources, report_write, argv.data(), envp.data(), pid_digits);
  CloseAll(sources);
  // While the parent held this end open, its read below would never see the end of the pipe after
  // a successful start.
  close(report_write);
  if (pid < 0) {
    close(report_read);
    return {DosErrorOf(errno), 0};
  }

  int start_error = 0;
  ssize_t got;
  do {
    got = read(report_read, &start_error, sizeof start_error);
  } while (got < 0 && errno == EINTR);
  close(report_read);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A complete errno means the program never ran, so the child's status 127 is not passed on as an
  // exit code. The child has been waited for in either case.
  if (got == static_cast<ssize_t>(sizeof start_error)) return {DosErrorOf(start_error), 0};
  return {dos_error::kNone, ExitCodeOf(status)};
}

}  // namespace machine
