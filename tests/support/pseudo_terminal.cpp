/*
 * Plays the screen side of a pseudo-terminal while a program runs on the other side. Play starts
 * the program and a thread that calls Serve, which collects the program's bytes in received_ and
 * sends the answers. Text and Lines work from those collected bytes afterwards, so they belong
 * after Play has returned. Unread and EchoesAndEdits look at the program's side, which stays open
 * for the object's whole life.
 */
#include "tests/support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

constexpr int kRows = 25;
// Counts from 0, so it must stay one less than the row in kCursorAnswer.
constexpr size_t kStartRow = 2;  // where the answer says the cursor stands
constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorAnswer = "\x1b[3;1R";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr auto kLateBy = std::chrono::milliseconds(500);

size_t Occurrences(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void Send(int fd, std::string_view bytes) {
  // A partial write counts as a failure too, since half an answer would be misread as keys.
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("the terminal's answer was not sent");
}

}  // namespace

PseudoTerminal::PseudoTerminal(int columns, Answer answer) : columns_(columns), answer_(answer) {
  winsize size = {};
  size.ws_row = kRows;
  size.ws_col = static_cast<unsigned short>(columns);
  char name[256] = {};
  if (openpty(&screen_side_, &program_side_, name, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  device_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  // Held open until now so that the terminal outlives the program: its unread input and its modes
  // can still be examined after Play.
  close(program_side_);
  close(screen_side_);
}

bool PseudoTerminal::Serve(int timeout_ms) {
  pollfd ready = {screen_side_, POLLIN, 0};
  ssize_t got = 0;
  if (poll(&ready, 1, timeout_ms) > 0) {
    char chunk[4096];
    got = read(screen_side_, chunk, sizeof chunk);
    if (got > 0) received_.append(chunk, static_cast<size_t>(got));
  }
  const auto now = std::chrono::steady_clock::now();
  // Counting over everything received finds a query that was split between two reads.
  // queries_seen_ keeps it from being answered twice, and it also advances when the answer is
  // kNever.
  for (const size_t queries = Occurrences(received_, kCursorQuery); queries_seen_ < queries;
       ++queries_seen_) {
    if (answer_ == Answer::kAtOnce) Send(screen_side_, kCursorAnswer);
    if (answer_ == Answer::kLate) answers_due_.push_back(now + kLateBy);
  }
  // Due times are added in rising order, so the front one is the earliest.
  while (!answers_due_.empty() && answers_due_.front() <= now) {
    Send(screen_side_, kCursorAnswer);
    answers_due_.erase(answers_due_.begin());
  }
  if (received_.find(kKeyPrompt) != std::string::npos) Send(screen_side_, "k");
  return got > 0;
}

ProcessResult PseudoTerminal::Play(const ProcessRun& run, int signal, std::string_view cue) {
  StartedProcess process(run);
  std::atomic<bool> ended = false;
  std::thread screen([&] {
    // Without a signal to send, the work counts as done from the start.
    bool signalled = signal == 0;
    while (!ended) {
      // The short wait lets the loop notice soon that the program has ended, even when it sends
      // nothing.
      Serve(20);
      if (!signalled && received_.find(cue) != std::string::npos) {
        process.Kill(signal);
        signalled = true;
      }
    }
  });
  ProcessResult result = process.Wait();
  ended = true;
  // The thread must be finished before this one touches received_ and answers_due_, which have no
  // lock.
  screen.join();
  answers_due_.clear();  // nobody is left to read them
  while (Serve(0)) {
  }  // what is left
  return result;
}

std::string PseudoTerminal::Text() const {
  static const std::regex kControl("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(received_, kControl, "");
}

// Replays the received bytes on a grid of cells. Rows that scroll off stay in the vector, and the
// last 25 are the screen on which the cursor moves.
std::vector<std::string> PseudoTerminal::Lines() const {
  struct Row {
    std::vector<std::string> cells;
    bool continued = false;  // the terminal wrapped the row before onto it
  };
  const auto columns = static_cast<size_t>(columns_);
  const Row blank = {std::vector<std::string>(columns, " "), false};
  std::vector<Row> rows(kRows, blank);
  size_t row = kStartRow;
  size_t column = 0;
  // Wrapping waits for the next character: 80 characters on 80 columns followed by CR LF move down
  // one row, not two.
  bool pending = false;  // a character stands in the last column: the next one wraps
  auto top = [&] { return rows.size() - kRows; };
  auto next_row = [&] {
    if (++row == rows.size()) rows.push_back(blank);  // the screen scrolls
  };
  const std::string& in = received_;
  for (size_t i = 0; i < in.size();) {
    const auto ch = static_cast<unsigned char>(in[i]);
    if (ch == 0x1b && i + 1 < in.size() && in[i + 1] == '[') {
      size_t end = i + 2;
      while (end < in.size() && (std::isdigit(static_cast<unsigned char>(in[end])) ||
                                 in[end] == ';' || in[end] == '?'))
        ++end;
      // The sequence was cut off at the end of the input, so nothing more can be drawn.
      if (end == in.size()) break;
      // "3;1" becomes {3, 1}; a missing number stays 0 and is raised to 1 below.
      std::vector<int> numbers = {0};
      for (size_t k = i + 2; k < end; ++k) {
        if (in[k] == ';') numbers.push_back(0);
        if (std::isdigit(static_cast<unsigned char>(in[k])))
          numbers.back() = numbers.back() * 10 + (in[k] - '0');
      }
      const auto n = static_cast<size_t>(std::max(numbers[0], 1));
      const auto second = static_cast<size_t>(numbers.size() > 1 ? std::max(numbers[1], 1) : 1);
      switch (in[end]) {
        case 'A':
          // The comparison keeps the unsigned subtraction from wrapping round, and top() keeps the
          // cursor off rows that have scrolled away.
          row = std::max(top(), row >= n ? row - n : 0);
          break;
        case 'B':
          row = std::min(rows.size() - 1, row + n);
          break;
        case 'C':
          column = std::min(columns - 1, column + n);
          break;
        case 'D':
          column = column >= n ? column - n : 0;
          break;
        case 'G':
          column = std::min(columns, n) - 1;
          break;
        case 'H':
          // Numbers count from 1 within the screen: "5;10H" goes to row top() + 4, column 9.
          row = top() + std::min<size_t>(kRows, n) - 1;
          column = std::min(columns, second) - 1;
          break;
        default:
          break;  // clearing, modes, queries: no cell changes here
      }
      pending = false;
      i = end + 1;
    } else if (ch == 0x1b) {
      // Other escapes are taken as two bytes and skipped.
      i += 2;
    } else if (ch == '\r') {
      column = 0;
      pending = false;
      ++i;
    } else if (ch == '\n') {
      // The column stays as it is; only CR returns it to 0.
      next_row();
      pending = false;
      ++i;
    } else if (ch < 0x20) {
      ++i;
    } else {
      // One character of UTF-8, one cell.
      const size_t length = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : ch >= 0xC0 ? 2 : 1;
      if (pending) {
        next_row();
        rows[row].continued = true;
        column = 0;
        pending = false;
      }
      rows[row].cells[column] = in.substr(i, length);
      i += length;
      if (column + 1 == columns) {
        pending = true;
      } else {
        ++column;
      }
    }
  }
  std::vector<std::string> lines;
  for (size_t r = kStartRow; r < rows.size(); ++r) {
    std::string text;
    for (const std::string& cell : rows[r].cells) text += cell;
    // The first row has no line before it to join.
    if (rows[r].continued && r > kStartRow) {
      // The row before is joined at full width, so blanks at the wrap survive; trimming waits
      // until the lines are whole.
      lines.back() += text;
    } else {
      lines.push_back(text);
    }
  }
  // For a blank line the search gives npos, and npos + 1 is 0, so the whole line is erased.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string PseudoTerminal::Unread() {
  // Without line editing whatever waits is there to be read, a line or not.
  termios modes = {};
  tcgetattr(program_side_, &modes);
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both values 0, a read returns at once when nothing waits, which ends the loop below.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(program_side_, TCSANOW, &raw);
  std::string unread;
  char chunk[256];
  for (ssize_t got; (got = read(program_side_, chunk, sizeof chunk)) > 0;)
    unread.append(chunk, static_cast<size_t>(got));
  // The program's modes are put back, so EchoesAndEdits still sees what the program left. The
  // bytes read are gone, though: a second call does not return them again.
  tcsetattr(program_side_, TCSANOW, &modes);
  return unread;
}

bool PseudoTerminal::EchoesAndEdits() const {
  termios modes = {};
  return tcgetattr(program_side_, &modes) == 0 && (modes.c_lflag & ECHO) &&
         (modes.c_lflag & ICANON);
}

}  // namespace testing_support
