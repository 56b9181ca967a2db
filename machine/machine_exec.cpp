// Loading and running programs: the DOS path resolved to a host executable, started with
// the exact command tail as its one argument, a copy of the environment, the machine's state,
// and the current directory of the current drive as its working directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine/file_system.h"
#include "machine/handle_table.h"
#include "machine/host_launch.h"
#include "machine/machine.h"

namespace machine {
namespace {

// The machine's own command interpreter in its tools directory.
constexpr const char* kInterpreterFile = "command";
constexpr std::string_view kInterpreterDosName = "COMMAND.COM";

// The text of a command tail: the bytes that its length byte counts.
std::string TailText(std::span<const uint8_t> tail) {
  // Without a length byte there is no text, and tail.size() - 1 below would wrap round to a huge
  // limit.
  if (tail.empty()) return {};
  // The length byte is not followed beyond the bytes present: a length of 10 in a span of 5 bytes
  // gives 4 characters.
  const size_t length = std::min<size_t>(tail[0], tail.size() - 1);
  return std::string(tail.begin() + 1, tail.begin() + 1 + static_cast<std::ptrdiff_t>(length));
}

// The entries of an environment block.
std::vector<std::string> EntriesOf(std::span<const uint8_t> block) {
  // Each entry ends with a zero and an empty entry ends the block: A=1, 0, B=2, 0, 0 gives two
  // entries, and bytes after that are ignored.
  std::vector<std::string> entries;
  auto at = block.begin();
  while (at != block.end() && *at != 0) {
    const auto end = std::find(at, block.end(), uint8_t{0});
    entries.emplace_back(at, end);
    // A last entry without its zero runs to the end of the block; stepping past that end would be
    // invalid.
    at = end == block.end() ? end : end + 1;
  }
  return entries;
}

// Retries an open that a signal interrupted. The descriptor closes on exec, and the mode matters
// only when the flags ask for creation, where the umask still narrows it.
int OpenHostFile(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when no one has write permission; a file whose status cannot be read counts as not
// read-only.
bool IsReadOnlyFile(const std::filesystem::path& host) {
  struct stat info {};
  return stat(host.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

}  // namespace

StandardRedirections::~StandardRedirections() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

// Takes ownership of fd even when the handle is out of range, closing it then so that it does not
// leak. A second redirection of the same handle closes the first.
void StandardRedirections::Set(uint8_t handle, int fd) {
  if (handle >= fds_.size()) {
    if (fd >= 0) close(fd);
    return;
  }
  if (fds_[handle] >= 0) close(fds_[handle]);
  fds_[handle] = fd;
}

MachineState Machine::CurrentState() const {
  MachineState state;
  for (uint8_t drive = 0; drive < FileSystem::kDriveCount; ++drive) {
    if (!file_system_->IsDrive(drive)) continue;
    const char letter = static_cast<char>('A' + drive);
    // The root comes from the file system, but the read-only flag from the configuration; a drive
    // that is not configured there counts as writable.
    const auto configured =
        std::find_if(config_.drives.begin(), config_.drives.end(),
                     [&](const DriveMapping& mapping) { return mapping.letter == letter; });
    const bool read_only = configured != config_.drives.end() && configured->read_only;
    state.drives.push_back(
        DriveState{DriveMapping{letter, file_system_->HostRoot(drive), read_only},
                   file_system_->CurrentDirectory(drive)});
  }
  state.current_drive = static_cast<char>('A' + file_system_->current_drive());
  state.tools_dir = config_.tools_dir;
  return state;
}

ErrorCode Machine::Exec(const char* path, std::span<const uint8_t> tail) {
  const Resolution resolved = file_system_->Resolve(path);
  if (resolved.critical) return CriticalFailure(*resolved.critical);
  std::filesystem::path program;
  if (resolved.ok()) {
    if (resolved.is_directory || resolved.device != Device::kNone || resolved.outside_drive)
      return extended_error_ = dos_error::kAccessDenied;
    program = resolved.host;
  } else if (resolved.error == dos_error::kFileNotFound &&
             resolved.dos_path == kInterpreterDosName) {
    // The machine's interpreter stands in only when the lookup finds no file and the resolved DOS
    // path is exactly this bare name, so a COMMAND.COM that exists is run instead.
    program = config_.tools_dir / kInterpreterFile;
  } else {
    return extended_error_ = resolved.error;
  }
  return ExecHost(program, tail);
}

// Fills launch for both ExecHost and ReplaceWithHost. The descriptors put in it are borrowed from
// the redirections and the handle table, so they must stay open until the launch is done.
ErrorCode Machine::PrepareLaunch(const std::filesystem::path& program,
                                 std::span<const uint8_t> tail,
                                 const StandardRedirections* redirections, HostLaunch& launch) {
  const uint8_t drive = file_system_->current_drive();
  if (auto critical = file_system_->CheckReady(drive)) return CriticalFailure(*critical);
  launch.program = program;
  launch.argument = TailText(tail);
  launch.environment = EntriesOf(environment_block_);
  // State entries already in the environment go first, so that the program gets only those that
  // describe the state now.
  std::erase_if(launch.environment, [](const std::string& entry) { return IsStateEntry(entry); });
  for (std::string& entry : StateEntries(CurrentState())) launch.environment.push_back(entry);
  launch.pid_entry_name = std::string(kStartedPidName);
  launch.cwd = file_system_->HostCurrentDirectory(drive);
  if (launch.cwd.empty()) return extended_error_ = dos_error::kPathNotFound;
  for (uint8_t handle = 0; handle < 3; ++handle) {
    // A redirection wins over the machine's own handle; -1 marks a standard handle that has
    // neither.
    const int redirected = redirections != nullptr ? redirections->Fd(handle) : -1;
    const HandleTable::Entry* entry = handles_->Find(handle);
    launch.std_fds[handle] = redirected >= 0 ? redirected : entry != nullptr ? entry->fd : -1;
  }
  return dos_error::kNone;
}

ErrorCode Machine::ExecHost(const std::filesystem::path& program, std::span<const uint8_t> tail,
                            const StandardRedirections* redirections) {
  HostLaunch launch;
  if (const ErrorCode error = PrepareLaunch(program, tail, redirections, launch)) return error;
  const LaunchResult result = LaunchAndWait(launch);
  if (result.error != dos_error::kNone) return extended_error_ = result.error;
  // Set only after a launch that succeeded, so a failed one leaves the previous exit code for
  // ChildExitCode.
  child_exit_code_ = result.exit_code;
  Screen().Sync();  // the program may have moved the cursor
  return dos_error::kNone;
}

ErrorCode Machine::ReplaceWithHost(const std::filesystem::path& program,
                                   std::span<const uint8_t> tail,
                                   const StandardRedirections* redirections) {
  HostLaunch launch;
  if (const ErrorCode error = PrepareLaunch(program, tail, redirections, launch)) return error;
  return extended_error_ = ReplaceProcess(launch);
}

ErrorCode Machine::OpenRedirection(const Redirection& redirection, StandardRedirections& into) {
  const bool reading = redirection.mode == Redirection::Mode::kRead;
  const Resolution resolved = reading ? file_system_->Resolve(redirection.dos_path)
                                      : file_system_->ResolveNew(redirection.dos_path);
  if (resolved.critical) return CriticalFailure(*resolved.critical);
  if (!resolved.ok()) return extended_error_ = resolved.error;
  const int flags = reading                                          ? O_RDONLY
                    : redirection.mode == Redirection::Mode::kAppend ? O_WRONLY | O_CREAT | O_APPEND
                                                                     : O_WRONLY | O_CREAT | O_TRUNC;
  int fd = -1;
  if (resolved.device == Device::kNul) {
    fd = OpenHostFile("/dev/null", flags & ~(O_CREAT | O_TRUNC | O_APPEND));
  } else if (resolved.device == Device::kCon) {
    // The console: the terminal when there is one, else the machine's own standard handle.
    fd = OpenHostFile("/dev/tty", reading ? O_RDONLY : O_WRONLY);
    const HandleTable::Entry* own = handles_->Find(reading ? 0 : 1);
    // A duplicate, so that closing the redirection leaves the machine's own handle open; numbered
    // 3 or higher, it cannot take the place of a closed standard descriptor.
    if (fd < 0 && own != nullptr) fd = fcntl(own->fd, F_DUPFD_CLOEXEC, 3);
  } else {
    if (resolved.is_directory || resolved.outside_drive)
      return extended_error_ = dos_error::kAccessDenied;
    if (!reading) {
      // Checked here because a privileged process can open a file without write permission. Both
      // checks come before the open, which could already create or empty the file.
      if (resolved.exists && IsReadOnlyFile(resolved.host))
        return extended_error_ = dos_error::kAccessDenied;
      if (auto critical = file_system_->CheckWritable(resolved.drive))
        return CriticalFailure(*critical);
    }
    fd = OpenHostFile(resolved.host.c_str(), flags);
  }
  if (fd < 0)
    return extended_error_ = errno == ENOENT ? dos_error::kFileNotFound : dos_error::kAccessDenied;
  into.Set(redirection.handle, fd);
  return dos_error::kNone;
}

uint16_t Machine::ChildExitCode() { return child_exit_code_; }

}  // namespace machine
