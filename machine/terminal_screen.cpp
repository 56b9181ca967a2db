/*
 * Draws a text screen by writing control sequences to a terminal, and asks that terminal where its
 * cursor is. Two positions are kept apart: cursor_ is the program's cursor, terminal_cursor_ is
 * where the terminal's own cursor is believed to be, and MoveTo writes nothing when the latter is
 * already right. Drawing calls go through Start, which reads the position on first use. Whatever
 * leaves the terminal's cursor in doubt sets terminal_cursor_ to unknown, so that the next move is
 * written.
 */
#include "machine/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace machine {
namespace {

constexpr int kAnswerTimeoutMs = 300;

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

}  // namespace

int TerminalColumns(int fd) {
  winsize size{};
  if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

TerminalScreen::TerminalScreen(int out, int in) : out_(out), in_(in) {
  winsize size{};
  // A terminal of 60 columns is used as 40, one of 120 as 80; without a size the defaults of 80 by
  // 25 stay.
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    columns_ = size.ws_col < 80 ? 40 : 80;
    if (size.ws_row >= 2) rows_ = size.ws_row;
  }
}

void TerminalScreen::Start() {
  if (started_) return;
  started_ = true;
  if (!QueryCursor(cursor_)) {
    // No answer: start from a clean screen, so that the program knows where it writes.
    Emit("\x1b[2J\x1b[H");
    cursor_ = {0, 0};
  }
  terminal_cursor_ = cursor_;
}

TerminalScreen::~TerminalScreen() {
  if (owns_in_) close(in_);
  if (!started_) return;
  // Leave the terminal as a shell expects it: whole-screen scrolling, cursor where we stopped.
  Emit("\x1b[r");
  // Resetting the scroll region moves the terminal's cursor, so the position is forgotten to make
  // MoveTo write.
  terminal_cursor_ = {-1, -1};
  MoveTo(cursor_);
}

int TerminalScreen::AnswerSource() {
  // The source is looked for once; a failure leaves in_ negative, and later queries return false
  // at once.
  if (!answer_source_checked_) {
    answer_source_checked_ = true;
    if (!SameTerminal(out_, in_)) {
      in_ = OpenTerminalOf(out_);
      owns_in_ = in_ >= 0;
    }
  }
  return in_;
}

bool TerminalScreen::QueryCursor(ScreenPosition& position) {
  if (AnswerSource() < 0) return false;
  termios saved{};
  if (tcgetattr(in_, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both zero a read never waits; poll below does the waiting, up to 300 ms for each byte.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(in_, TCSANOW, &raw);
  Emit("\x1b[6n");
  std::string answer;
  bool done = false;
  while (!done) {
    pollfd ready{in_, POLLIN, 0};
    int got = 0;
    do {
      got = poll(&ready, 1, kAnswerTimeoutMs);  // a signal (a host report) is no timeout
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    char ch = 0;
    if (read(in_, &ch, 1) != 1) break;
    answer.push_back(ch);
    done = ch == 'R';
  }
  tcsetattr(in_, TCSANOW, &saved);
  int row = 0;
  int column = 0;
  // The last ESC [ is taken, so keys typed ahead of the answer are skipped. ESC [5;12R gives row
  // 4, column 11.
  const size_t start = answer.rfind("\x1b[");
  if (!done || start == std::string::npos ||
      std::sscanf(answer.c_str() + start, "\x1b[%d;%dR", &row, &column) != 2)
    return false;
  position = {row - 1, column - 1};
  if (position.column >= columns_) position.column = columns_ - 1;
  return true;
}

ScreenPosition TerminalScreen::Cursor() {
  Start();
  return cursor_;
}

void TerminalScreen::Sync() {
  if (!started_) return;  // nothing of ours is on the screen yet: Start reads it then
  ScreenPosition position;
  if (QueryCursor(position)) cursor_ = position;
  // Even without an answer the other program may have moved the cursor, so the next MoveTo must
  // write.
  terminal_cursor_ = {-1, -1};
}

void TerminalScreen::SetCursor(ScreenPosition position) {
  Start();
  cursor_ = position;
  MoveTo(position);
}

// Leaves cursor_ alone: moving it is the caller's part, with SetCursor. A position off the screen
// is ignored.
void TerminalScreen::Put(ScreenPosition position, uint8_t ch, uint8_t /*attribute*/) {
  Start();
  if (position.row < 0 || position.row >= rows_ || position.column < 0 ||
      position.column >= columns_)
    return;
  MoveTo(position);
  Emit(std::string(1, static_cast<char>(ch)));
  terminal_cursor_.column++;
  // A character in the terminal's last column leaves its cursor in a pending wrap.
  if (terminal_cursor_.column >= columns_) terminal_cursor_ = {-1, -1};
}

void TerminalScreen::ScrollUp(int top, int bottom, uint8_t /*attribute*/) {
  Start();
  char region[48];
  std::snprintf(region, sizeof region, "\x1b[%d;%dr\x1b[%d;1H\n\x1b[r", top + 1, bottom + 1,
                bottom + 1);
  Emit(region);
  terminal_cursor_ = {-1, -1};
}

void TerminalScreen::MoveTo(ScreenPosition position) {
  if (position.row == terminal_cursor_.row && position.column == terminal_cursor_.column) return;
  char move[32];
  std::snprintf(move, sizeof move, "\x1b[%d;%dH", position.row + 1, position.column + 1);
  Emit(move);
  terminal_cursor_ = position;
}

void TerminalScreen::Emit(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the rest is offered again.
    const ssize_t put = write(out_, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace machine
