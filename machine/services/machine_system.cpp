// Console and system services of the machine.
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>

#include "machine/drives/file_system.h"
#include "machine/machine.h"
#include "machine/screen/teletype.h"
#include "machine/services/break_signal.h"
#include "machine/services/handle_table.h"
#include "machine/services/start_refusal.h"

namespace machine {

void Machine::DirectConsoleOutput(uint8_t ch) {
  ShowStartLines();
  uint16_t info = 0;
  GetDeviceInfo(1, info);
  const bool console = (info & device_info::kIsDevice) &&
                       (info & (device_info::kConsoleInput | device_info::kConsoleOutput));
  if (!console) {
    uint16_t written = 0;
    Write(1, std::span<const uint8_t>(&ch, 1), written);
    return;
  }
  Teletype(Screen(), ch);
}

uint8_t Machine::FlushAndWaitKey() {
  const int fd = config_.std_fds[0];
  Screen().Settle();  // an answer of the display's is no key
  tcflush(fd, TCIFLUSH);
  termios saved{};
  const bool terminal = tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
  }
  uint8_t key = 0;
  if (read(fd, &key, 1) != 1) key = 0;
  if (terminal) tcsetattr(fd, TCSANOW, &saved);
  return key;
}

// The machine keeps no disk buffers: every write is with the host when the service returns.
// What it knows of the disks is asked again.
void Machine::ResetDisks() { file_system_->ForgetHostStates(); }

void Machine::GetDate(DosDate& date) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.weekday = static_cast<uint8_t>(local.tm_wday);
}

void Machine::GetTime(DosTime& time) {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  time.hour = static_cast<uint8_t>(local.tm_hour);
  time.minute = static_cast<uint8_t>(local.tm_min);
  time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time.hundredths = static_cast<uint8_t>(now.tv_usec / 10000);
}

DosVersion Machine::Version() { return config_.version; }

bool Machine::GetBreak() { return break_on_; }

void Machine::SetBreak(bool on) { break_on_ = on; }

bool Machine::TakeBreakKey() { return TakeBreakSignal(); }

bool Machine::BreakPending() { return BreakSignalled(); }

void Machine::CheckBreak() {
  if (BreakPending()) throw ProcessEnd{kBreakExitStatus, termination::kBreak};
}

InterruptHandler Machine::GetVector(uint8_t number) { return vectors_[number]; }

void Machine::SetVector(uint8_t number, InterruptHandler handler) { vectors_[number] = handler; }

ErrorCode Machine::ResizeMemory(uint16_t /*paragraphs*/, uint16_t& most) {
  most = 0xFFFF;
  return dos_error::kNone;
}

void Machine::EndProcess(uint8_t code) { throw ProcessEnd{code}; }

void Machine::RefuseStart(std::string_view reason) { throw StartRefusal(std::string(reason)); }

uint16_t Machine::ExtendedError() { return extended_error_; }

ErrorCode Machine::CriticalFailure(const CriticalError& error) {
  // While the handler runs, 59h tells the extended error of the failing call: the critical
  // codes 00h to 0Ch stand for the extended errors 13h to 1Fh.
  extended_error_ = static_cast<uint16_t>(dos_error::kWriteProtect + error.code);
  const InterruptHandler handler = vectors_[vector::kCriticalError];
  if (handler != nullptr && handler(error) == CriticalAction::kIgnore) return dos_error::kNone;
  extended_error_ = dos_error::kFailOnInt24;
  return dos_error::kFailOnInt24;
}

}  // namespace machine
