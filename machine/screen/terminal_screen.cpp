#include "machine/screen/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "machine/screen/screen_glyph.h"

namespace machine {
namespace {

constexpr int kAnswerTimeoutMs = 300;
// How long after its question a late answer is still waited for before the program ends or
// reads a key; one that comes later still is the shell's to see.
constexpr int kLateAnswerMs = 1500;

bool SameTerminal(int a, int b) {
  struct stat first = {};
  struct stat second = {};
  return isatty(a) && isatty(b) && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

// The terminal's device, opened for reading its answers; -1 when it cannot be.
int OpenTerminalOf(int fd) {
  const char* device = ttyname(fd);
  return device == nullptr ? -1 : open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// A signal that ends the process while the terminal's echo is off puts its modes back first.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous_actions[std::size(kFatalSignals)];
int g_quiet_fd = -1;
termios g_quiet_modes = {};

void RestoreModesAndDie(int signal) {
  tcsetattr(g_quiet_fd, TCSANOW, &g_quiet_modes);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &g_previous_actions[i], nullptr);
  raise(signal);
}

void GuardModes(int fd, const termios& modes) {
  g_quiet_fd = fd;
  g_quiet_modes = modes;
  struct sigaction action = {};
  action.sa_handler = RestoreModesAndDie;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
}

void UnguardModes() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    sigaction(kFatalSignals[i], &g_previous_actions[i], nullptr);
  g_quiet_fd = -1;
}

}  // namespace

int TerminalColumns(int fd) {
  winsize size = {};
  if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int ScreenColumnsFor(int terminal_columns) { return terminal_columns >= 79 ? 80 : 40; }

TerminalScreen::TerminalScreen(int out, int in) : out_(out), in_(in) {
  winsize size = {};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    columns_ = ScreenColumnsFor(size.ws_col);
    width_ = size.ws_col;
    if (size.ws_row >= 2) rows_ = size.ws_row;
  }
}

TerminalScreen::~TerminalScreen() {
  if (started_ && !output_past_) Reach(cursor_);
  if (answer_owed_) Settle();
  Loud();
  if (owns_in_) close(in_);
}

void TerminalScreen::Start() {
  if (started_) return;
  started_ = true;
  ScreenPosition position;
  if (Ask(position)) {
    cursor_ = Clamped(position);
  } else {
    // Unknown: the cursor is taken to stand at the start of the scrolling area's last row.
    cursor_ = {std::max(rows_ - 2, 0), 0};
    if (output_past_ && past_line_open_) Emit("\r\n");
  }
  output_past_ = false;
  at_ = cursor_;
  line_ = 0;
  drawn_ = at_.column;
}

int TerminalScreen::AnswerSource() {
  if (!answer_source_checked_) {
    answer_source_checked_ = true;
    if (!SameTerminal(out_, in_)) {
      in_ = OpenTerminalOf(out_);
      owns_in_ = in_ >= 0;
    }
  }
  return in_;
}

bool TerminalScreen::Quiet() {
  if (quiet_) return true;
  if (tcgetattr(in_, &saved_modes_) != 0) return false;
  termios raw = saved_modes_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  GuardModes(in_, saved_modes_);
  if (tcsetattr(in_, TCSANOW, &raw) != 0) {
    UnguardModes();
    return false;
  }
  quiet_ = true;
  return true;
}

void TerminalScreen::Loud() {
  if (!quiet_) return;
  quiet_ = false;
  tcsetattr(in_, TCSANOW, &saved_modes_);
  UnguardModes();
}

bool TerminalScreen::Ask(ScreenPosition& position) {
  Swallow(0);
  if (slow_ || answer_owed_ || AnswerSource() < 0 || !Quiet()) return false;
  Emit("\x1b[6n");
  asked_at_ = std::chrono::steady_clock::now();
  answer_owed_ = true;
  if (ReadReport(kAnswerTimeoutMs, position)) {
    answer_owed_ = false;
    Loud();
    return true;
  }
  slow_ = true;  // echo stays off until the answer is in
  return false;
}

bool TerminalScreen::ReadReport(int timeout_ms, ScreenPosition& position) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeout_ms);
  bool complete = false;
  while (!complete) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready = {in_, POLLIN, 0};
    const int got = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (got < 0 && errno == EINTR && left.count() > 0) continue;
    if (got <= 0) return false;
    char chunk[64];
    const ssize_t count = read(in_, chunk, sizeof chunk);
    if (count <= 0) return false;
    // Keys typed meanwhile go with the answer: a report is ESC [ row ; column R.
    for (ssize_t i = 0; i < count; ++i) {
      const char ch = chunk[i];
      if (ch == '\x1b') {
        report_ = "\x1b";
        continue;
      }
      if (report_.empty()) continue;
      report_.push_back(ch);
      int row = 0;
      int column = 0;
      if (report_.size() == 2 && ch != '[') {
        report_.clear();
      } else if (ch == 'R') {
        if (std::sscanf(report_.c_str(), "\x1b[%d;%dR", &row, &column) == 2) {
          position = {row - 1, column - 1};
          complete = true;
        }
        report_.clear();
      } else if (report_.size() > 2 && ch != ';' && (ch < '0' || ch > '9')) {
        report_.clear();
      } else if (report_.size() > 16) {
        report_.clear();
      }
    }
  }
  return true;
}

void TerminalScreen::Swallow(int timeout_ms) {
  if (!answer_owed_) return;
  ScreenPosition dropped;
  if (!ReadReport(timeout_ms, dropped)) return;
  answer_owed_ = false;
  Loud();
}

void TerminalScreen::Settle() {
  if (!answer_owed_) return;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked_at_);
  Swallow(static_cast<int>(std::max<int64_t>(kLateAnswerMs - waited.count(), 0)));
}

ScreenPosition TerminalScreen::Clamped(ScreenPosition position) const {
  position.row = std::clamp(position.row, 0, rows_ - 1);
  position.column = std::clamp(position.column, 0, columns_ - 1);
  return position;
}

ScreenPosition TerminalScreen::Cursor() {
  Start();
  return cursor_;
}

void TerminalScreen::Sync() {
  if (!started_) return;  // nothing of ours is on the screen yet: Start reads it then
  ReadWidth();
  ScreenPosition position;
  if (Ask(position)) {
    cursor_ = Clamped(position);
    at_ = cursor_;
    line_ = 0;
    drawn_ = at_.column;
    output_past_ = false;
    return;
  }
  if (output_past_) {
    Rebase();
    cursor_ = at_;
  }
}

void TerminalScreen::BeforeOutputPast(int fd, std::span<const uint8_t> bytes) {
  if (bytes.empty() || !SameTerminal(out_, fd)) return;
  if (started_ && !output_past_ && (drawn_ > 0 || at_.column > 0)) {
    // The row being drawn is open: the other text starts on a line of its own.
    NextLines(1);
  }
  output_past_ = true;
  past_line_open_ = bytes.back() != '\n';
}

void TerminalScreen::Rebase() {
  output_past_ = false;
  if (past_line_open_) Emit("\r\n");
  at_.column = 0;
  line_ = 0;
  drawn_ = 0;
}

void TerminalScreen::SetCursor(ScreenPosition position) {
  Start();
  Swallow(0);
  cursor_ = position;
  Reach(position);
}

void TerminalScreen::Put(ScreenPosition position, uint8_t ch, uint8_t /*attribute*/) {
  Start();
  if (position.row < 0 || position.row >= rows_ || position.column < 0 ||
      position.column >= columns_)
    return;
  Reach(position);
  Emit(ScreenGlyph(ch));
  // Behind the last column of a terminal line the cursor waits there until the next
  // character wraps it onto the next line.
  line_ = position.column / Wrap();
  at_.column = position.column + 1;
  drawn_ = std::max(drawn_, at_.column);
}

void TerminalScreen::ScrollUp(int /*top*/, int /*bottom*/, uint8_t /*attribute*/) {
  Start();
  if (output_past_) Rebase();
  // The terminal scrolls its own lines: the row being drawn goes on to a new line.
  NextLines(1);
}

int TerminalScreen::DrawnLines() const { return drawn_ == 0 ? 1 : (drawn_ - 1) / Wrap() + 1; }

void TerminalScreen::ReadWidth() {
  winsize size = {};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width_ = size.ws_col;
}

void TerminalScreen::Reach(ScreenPosition position) {
  if (output_past_) Rebase();
  if (position.row > at_.row) {
    NextLines(position.row - at_.row);
    at_.row = position.row;
  } else if (position.row < at_.row) {
    at_.row = position.row;  // a stream goes on where it stands: that row is this line
  }
  ReachColumn(position.column);
}

void TerminalScreen::ReachColumn(int column) {
  if (column == at_.column) return;
  const int wrap = Wrap();
  const int lines = DrawnLines();
  int line = column / wrap;
  if (line >= lines) {
    // Beyond the lines the row covers: new lines, so that nothing drawn is overwritten.
    if (line_ < lines - 1) Csi(lines - 1 - line_, 'B');
    for (int i = lines; i <= line; ++i) Emit("\r\n");
    drawn_ = line * wrap + 1;
  } else if (line > line_) {
    Csi(line - line_, 'B');
  } else if (line < line_) {
    Csi(line_ - line, 'A');
  }
  line_ = line;
  Csi(column % wrap + 1, 'G');
  at_.column = column;
}

void TerminalScreen::NextLines(int count) {
  const int lines = DrawnLines();
  if (line_ < lines - 1) Csi(lines - 1 - line_, 'B');
  for (int i = 0; i < count; ++i) Emit("\r\n");
  at_.column = 0;
  line_ = 0;
  drawn_ = 0;
  ReadWidth();
}

void TerminalScreen::Csi(int count, char command) {
  char sequence[24];
  std::snprintf(sequence, sizeof sequence, "\x1b[%d%c", count, command);
  Emit(sequence);
}

void TerminalScreen::Emit(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(out_, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace machine
