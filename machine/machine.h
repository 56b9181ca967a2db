// The MS-DOS machine that this host provides: the INT 21h services that vort and its tools
// use, each one function with DOS semantics (DOS paths as NUL-terminated bytes, DOS error
// codes, 16-bit handles, the disk transfer area as the caller's memory).
//
// One machine per process, reached through Dos(). Tests install their own with MachineScope:
// a machine over temporary directories, or a subclass that injects faults.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host/directory_hold.h"
#include "machine/host/kept_file.h"
#include "machine/host/machine_state.h"
#include "machine/screen/text_screen.h"
#include "machine/services/critical_error.h"
#include "machine/services/dos_types.h"
#include "machine/services/own_program.h"

namespace machine {

struct HostLaunch;
struct ProgramState;

class FileSystem;
class HandleTable;
class Descriptor;
struct FileIdentity;
struct Resolution;
enum class Device : uint8_t;

// How a program ended, as 4Dh gives it in its high byte.
namespace termination {
inline constexpr uint8_t kNormal = 0;
inline constexpr uint8_t kBreak = 1;  // Ctrl-C
}  // namespace termination

// Thrown by EndProcess (4Ch) and by a Break check; the run of the program catches it.
struct ProcessEnd {
  uint8_t code;
  uint8_t type = termination::kNormal;
};

// The exit code of a program of the machine's own that an error or exception ended.
inline constexpr uint8_t kAbnormalEndCode = 255;

struct MachineConfig {
  // Drive letters and the host directories they map to; empty: C: is host_cwd. With drives
  // listed and no current drive taken over, a host_cwd that no DOS path names refuses the
  // start (StartRefusal).
  std::vector<DriveMapping> drives;
  std::filesystem::path host_cwd;
  // Taken over from the machine that started this program: the current drive and each
  // drive's current directory (below its root). Unset, they follow from host_cwd.
  std::optional<char> current_drive;
  std::vector<std::pair<char, std::string>> current_dirs;
  // The command tail as it stands in the PSP from offset 80h: length byte, text, CR.
  std::vector<uint8_t> command_tail;
  // The words as the host gave them, which TakeHostWords turns into the command line; unset
  // for a program that a machine started, whose tail holds DOS words already.
  std::optional<std::vector<std::string>> host_words;
  // The environment, "NAME=value" entries in order.
  std::vector<std::string> environment;
  DosVersion version{5, 0};
  // The machine's own programs (the command interpreter, the archivers), which run inside it.
  std::vector<OwnProgram> own_programs;
  // The display; null: an 80-column screen in memory.
  std::shared_ptr<TextScreen> screen;
  // Host descriptors behind the standard handles 0, 1 and 2.
  std::array<int, 3> std_fds{0, 1, 2};
};

class Machine {
 public:
  explicit Machine(MachineConfig config);
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- The running program's own memory -----------------------------------------------
  // The program segment prefix: 256 bytes; the command tail stands at 80h.
  std::span<const uint8_t, 256> Psp() const;
  // The environment block: NUL-terminated "NAME=value" entries, ended by an empty one.
  std::span<const uint8_t> EnvironmentBlock() const;
  // The value of the block's first entry that begins with the name and "=", exactly as the
  // block holds it; nullopt when there is none.
  std::optional<std::string_view> EnvironmentValue(std::string_view name) const;
  const MachineConfig& config() const { return config_; }

  // --- Console and system services ----------------------------------------------------
  virtual void DirectConsoleOutput(uint8_t ch);                         // 06h
  virtual uint8_t FlushAndWaitKey();                                    // 0Ch with 07h
  virtual void ResetDisks();                                            // 0Dh
  virtual void GetDate(DosDate& date);                                  // 2Ah
  virtual void GetTime(DosTime& time);                                  // 2Ch
  virtual DosVersion Version();                                         // 30h
  virtual bool GetBreak();                                              // 3300h
  virtual void SetBreak(bool on);                                       // 3301h
  virtual InterruptHandler GetVector(uint8_t number);                   // 35h
  virtual void SetVector(uint8_t number, InterruptHandler handler);     // 25h
  virtual ErrorCode ResizeMemory(uint16_t paragraphs, uint16_t& most);  // 4Ah
  [[noreturn]] virtual void EndProcess(uint8_t code);                   // 4Ch
  virtual uint16_t ExtendedError();                                     // 59h
  // Not of MS-DOS: ends a program that has touched nothing yet, throwing StartRefusal with
  // the reason; the host prints it as one line and ends with kRefusedStatus.
  [[noreturn]] virtual void RefuseStart(std::string_view reason);
  // Not of MS-DOS: before the first program runs, takes its words and VORT as a Linux user
  // writes them (host_paths.h): a word that names an existing host file or directory, and a
  // VORT that names an existing absolute host directory, become the DOS forms that name them;
  // one on no drive gets a drive of its own (the first free letter from C: on, then A: and
  // B:), which a line names ahead of the programs' first output. The words' command line
  // (CommandLineFromWords) goes into the PSP and the environment. A drive that the run uses
  // (the current drive, VORT's, a word's) whose directory is not there refuses the start.
  // Throws StartRefusal.
  void TakeHostWords();

  // Whether Ctrl-C was typed since the last call (SIGINT on the host, see break_signal.h),
  // as MS-DOS finds it in the keyboard buffer; clears it.
  virtual bool TakeBreakKey();
  // Whether Ctrl-C was typed and is not taken yet; leaves it.
  virtual bool BreakPending();
  // A safe point of the running program: after a Ctrl-C, ends it as the system's Ctrl-C handler
  // does (termination type 1, exit code 130). The Ctrl-C stays pending, so that the programs
  // that started this one end at their next checks too, until one takes it (TakeBreakKey). A
  // program checks only where it may be stopped.
  void CheckBreak();

  // --- Drives and directories ---------------------------------------------------------
  virtual uint8_t SelectDrive(uint8_t drive);  // 0Eh; drive 0 is A:, returns the drive count
  virtual uint8_t CurrentDrive();              // 19h
  // 47h; drive 0 is the current drive, 1 is A:. Writes at most 63 characters and a NUL.
  virtual ErrorCode GetCurrentDirectory(uint8_t drive, std::span<uint8_t, 64> out);
  virtual ErrorCode MakeDirectory(const char* path);    // 39h
  virtual ErrorCode RemoveDirectory(const char* path);  // 3Ah
  virtual ErrorCode ChangeDirectory(const char* path);  // 3Bh
  // 60h: the canonical form of an existing entry's path, "C:\DL\OLD.ARC", and a NUL.
  virtual ErrorCode Truename(const char* path, std::span<uint8_t, 128> out);
  // Not of MS-DOS: the host path of the existing file or directory that the DOS path names,
  // as the drive's mapping reaches it; nullopt when there is none (or it is a device).
  std::optional<std::filesystem::path> HostPathOf(const char* path) const;
  // Not of MS-DOS: holds the directory for this process until it ends, against every other
  // process (a host lock, see directory_hold.h). 0 when held, also when held already; 3 when
  // there is no such directory, 32 when another process holds it.
  virtual ErrorCode HoldDirectory(const char* path);

  // --- Keeping what a path names while programs run (not of MS-DOS) -----------------
  // Keeps what the path names as it stands now, a plain file or nothing (see kept_file.h),
  // until ReleaseKeptFile or the end of the process: 0 and the keep's number; 3 when there
  // is no such directory, 5 when the entry is no plain file of the drive or cannot be read,
  // with the reason as a phrase that follows the file's name ("is a link that leads out of
  // the drive").
  virtual ErrorCode KeepFile(const char* path, uint16_t& keep, std::string& why);
  ErrorCode KeepFile(const char* path, uint16_t& keep) {
    std::string why;
    return KeepFile(path, keep, why);
  }
  // Once the programs that were to change it have run: brings the path back to what was
  // kept where they changed it, the kept file put back whole with its mode, owner and date
  // in one step, or a file that took a path that named nothing removed. 0 when nothing of
  // theirs stands in its way any longer, and also when what stands there is another
  // writer's, which is left alone (a file of the machine's own programs is theirs; a program
  // of the host may have written anything, so with one among them nothing is another
  // writer's). 5 when it cannot be brought back, with the reason as a phrase that follows
  // the file's name ("was rewritten in place"); 6 for no such keep.
  virtual ErrorCode PutBackKeptFile(uint16_t keep, std::string& why);
  virtual ErrorCode ReleaseKeptFile(uint16_t keep);  // 6 for no such keep
  // Whether the path still names the kept file as it was at the keep, unwritten, not renamed
  // and not linked: 0 when it does; 2 when it names nothing; 5 when it names another file or
  // the kept one changed, with the reason as a phrase that follows the file's name ("was
  // replaced by another file"); 6 for no such keep.
  virtual ErrorCode KeptFileStands(uint16_t keep, std::string& why);
  // Deletes what the path names when it is the kept file as it was, under the rules of 41h
  // (a read-only file is refused with 5 and "is read-only"); else as KeptFileStands.
  virtual ErrorCode DeleteKeptFile(uint16_t keep, std::string& why);

  // --- Bringing files onto the disk (not of MS-DOS) ----------------------------------
  // Brings each file's data and its directory entry onto the disk, as 68h does for an open
  // file, with the disk's cost shared among them all: for each path 0, or the MS-DOS error
  // code (2 or 3 when it is not there, 5 when the host cannot commit it).
  virtual void CommitFiles(std::span<const std::string> paths, std::vector<ErrorCode>& results);

  // --- Directory search ---------------------------------------------------------------
  virtual void SetDta(uint8_t* dta);  // 1Ah; the area must hold 43 bytes
  virtual uint8_t* GetDta();          // 2Fh
  virtual ErrorCode FindFirst(const char* spec, uint16_t attributes);  // 4Eh
  virtual ErrorCode FindNext();                                        // 4Fh

  // --- Files and handles --------------------------------------------------------------
  // 3Fh and 40h move at most 65,535 bytes in one call, as CX counts them: of a longer span
  // only the first 65,535 bytes, and the count says how many moved.
  virtual ErrorCode Create(const char* path, uint16_t attributes, uint16_t& handle);    // 3Ch
  virtual ErrorCode Open(const char* path, uint8_t mode, uint16_t& handle);             // 3Dh
  virtual ErrorCode Close(uint16_t handle);                                             // 3Eh
  virtual ErrorCode Read(uint16_t handle, std::span<uint8_t> buffer, uint16_t& count);  // 3Fh
  virtual ErrorCode Write(uint16_t handle, std::span<const uint8_t> bytes,
                          uint16_t& count);    // 40h
  virtual ErrorCode Delete(const char* path);  // 41h
  virtual ErrorCode Seek(uint16_t handle, uint8_t origin, int32_t offset,
                         uint32_t& position);                                          // 42h
  virtual ErrorCode GetDeviceInfo(uint16_t handle, uint16_t& info);                    // 4400h
  virtual ErrorCode SetDeviceInfo(uint16_t handle, uint16_t info);                     // 4401h
  virtual ErrorCode Duplicate(uint16_t handle, uint16_t& copy);                        // 45h
  virtual ErrorCode ForceDuplicate(uint16_t handle, uint16_t target);                  // 46h
  virtual ErrorCode Rename(const char* old_path, const char* new_path);                // 56h
  virtual ErrorCode GetFileDateTime(uint16_t handle, uint16_t& date, uint16_t& time);  // 5700h
  virtual ErrorCode SetFileDateTime(uint16_t handle, uint16_t date, uint16_t time);    // 5701h

  // --- Programs -----------------------------------------------------------------------
  // 4B00h: load and run the program that the DOS path names with the given command tail
  // (length byte, text, CR) and a copy of this environment; waits for it. \COMMAND.COM in
  // the root of a drive that holds no such file is the machine's own interpreter.
  virtual ErrorCode Exec(const char* path, std::span<const uint8_t> tail);
  // 4Dh: the termination type (see `termination`) in the high byte, the exit code low.
  virtual uint16_t ChildExitCode();
  // Not of MS-DOS, counted over the machine's life, for a caller to compare around a program
  // that it runs: the bytes that programs wrote to the host's standard error through their
  // handles, and the host programs started (what these write is never seen).
  uint64_t StandardErrorBytes() const { return standard_error_bytes_; }
  uint64_t HostProgramsStarted() const { return host_programs_started_; }

  // The machine's own program that a typed name stands for (see own_program.h); null for none.
  const OwnProgram* FindOwnProgram(std::string_view name) const;
  // Runs one of the machine's own programs as 4B00h does, inside the machine: it gets its own
  // PSP with the tail, a copy of the environment, a handle table that inherits this program's
  // handles, and the DTA at its PSP; it shares the drives and current directories. At its end
  // what it left open (handles, searches) is closed, its INT 22h to 24h vectors are put back and
  // this program's state is back. An error or exception that leaves it ends it with
  // kAbnormalEndCode and a line on its standard error.
  virtual ErrorCode ExecOwn(const OwnProgram& program, std::span<const uint8_t> tail);
  // Runs a host program (the user's) as 4B00h runs one: its standard handles are this
  // program's, its command tail its one argument.
  virtual ErrorCode ExecHost(const std::filesystem::path& program, std::span<const uint8_t> tail);
  // The drives, current drive and current directories, as started host programs receive them.
  MachineState CurrentState() const;

  // --- The display (INT 10h and the text memory) --------------------------------------
  TextScreen& Screen() { return *screen_; }

  // The drives as host directories: the bridge through which the machine's own programs
  // (the archivers) reach the host files that their DOS arguments name.
  FileSystem& file_system() { return *file_system_; }

 protected:
  // A condition that MS-DOS reports through INT 24h: calls the installed handler. The
  // program's own handler does not return; the system's fails the call with error 83.
  ErrorCode CriticalFailure(const CriticalError& error);

 private:
  // Notes a failing call's code for 59h (or the extended error given) and returns the code.
  ErrorCode Failed(ErrorCode error, uint16_t extended_error = 0);
  ErrorCode OpenDevice(Device device, uint8_t access, uint16_t& handle);
  ErrorCode OpenHost(const Resolution& file, uint8_t mode, int extra_flags, uint32_t permissions,
                     uint16_t& handle);
  ErrorCode WriteCritical(uint16_t handle, const CriticalError& error);
  void TakeOverDirectories();
  // Writes what TakeHostWords left for standard output, once, before anything else goes there.
  void ShowStartLines();
  // What a host program that ExecHost starts receives.
  ErrorCode PrepareLaunch(const std::filesystem::path& program, std::span<const uint8_t> tail,
                          HostLaunch& launch);

  // The running program, and its handles.
  ProgramState& Running() const { return *programs_.back(); }
  HandleTable& Handles() const;
  // Whether the open handles of every program let a file be opened so; whether any holds it.
  bool SharingAllows(const FileIdentity& file, uint8_t access, uint8_t sharing) const;
  bool IsOpen(const FileIdentity& file) const;
  // Runs the entry as the running program; gives what 4Dh is to give for it.
  uint16_t RunEntry(const OwnProgram& program);
  // Closes what the running program left open and brings its parent's state back.
  void EndRunningProgram();

  MachineConfig config_;
  std::shared_ptr<TextScreen> screen_;
  std::array<InterruptHandler, 256> vectors_{};
  bool break_on_ = true;
  uint16_t child_exit_code_ = 0;
  uint16_t extended_error_ = 0;
  // A program wrote to the terminal past the screen, which then no longer knows the cursor.
  bool wrote_past_screen_ = false;
  std::unique_ptr<FileSystem> file_system_;
  // The programs that run, each started by the one before it; the last one is running.
  std::vector<std::unique_ptr<ProgramState>> programs_;
  uint32_t next_program_id_ = 1;
  std::vector<DirectoryHold> holds_;
  struct Kept {
    KeptFile file;
    uint8_t drive;
    uint64_t host_programs_at_keep;
  };
  std::vector<std::optional<Kept>> kept_files_;  // by keep number
  // The keep of that number; null for none.
  const Kept* KeptAt(uint16_t keep) const;
  uint64_t host_programs_started_ = 0;
  uint64_t standard_error_bytes_ = 0;
  std::string start_lines_;  // the lines that name the drives of their own
  // The descriptor of every handle on NUL, opened once.
  std::shared_ptr<const Descriptor> nul_;
};

// The machine of this process.
Machine& Dos();

// Installs a machine for the lifetime of the scope and puts the previous one back after.
class MachineScope {
 public:
  explicit MachineScope(Machine& machine);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// Runs a program on the machine as its first program and returns its exit code (from
// EndProcess, or 0 when the program returns).
int RunProgram(Machine& machine, const std::function<void()>& program);

}  // namespace machine
