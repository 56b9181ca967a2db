#include "driver/command_words.h"

#include <algorithm>
#include <string_view>

#include "runtime/command_tail.h"
#include "runtime/text.h"

namespace driver {
namespace {

// A byte of a word as the run reads it: a to z raised, and "/" taken for the backslash that
// separates directories, so that a word written as a Linux shell writes paths names the
// same file in the search, in the path prefix and on the command lines.
char WordByte(char ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch & ~0x20);
  return ch == '/' ? '\\' : ch;
}

// The length byte that says the tail holds only the words that fit it, and CMDLINE all.
constexpr int16_t kLongTail = 0x7F;

// The tail from 81h, or with the length byte 7Fh what CMDLINE holds behind the program's
// name: leading blanks skipped, up to the first CR or NUL, each byte as above.
std::string DeriveTail() {
  runtime::Text area = runtime::CommandTailArea();
  if (runtime::CommandTailLength() == kLongTail) {
    const runtime::Text line = runtime::EnvValue("CMDLINE");
    const std::string_view whole = line.view();
    if (!whole.empty()) area = runtime::Text(whole.substr(std::min(whole.find(' '), whole.size())));
  }
  std::string tail;
  bool leading = true;
  for (char ch : area.view()) {
    if (ch == '\r' || ch == '\0') break;
    if (leading && ch == ' ') continue;
    leading = false;
    tail.push_back(WordByte(ch));
  }
  return tail;
}

}  // namespace

runtime::Text CommandWord(const int16_t& n) {
  const std::string tail = DeriveTail();
  if (n < 1 || tail.empty()) return runtime::Text();
  size_t at = 0;
  for (int16_t word = 1; word < n; ++word) {
    at = tail.find(' ', at);
    if (at != std::string::npos) at = tail.find_first_not_of(' ', at);
    if (at == std::string::npos) return runtime::Text();
  }
  return runtime::Text(std::string_view(tail).substr(at, tail.find(' ', at) - at));
}

}  // namespace driver
