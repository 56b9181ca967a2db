/*
 * Implements the text operations, which leave their arguments unchanged and return new texts. An
 * operation that can refuse its arguments does so through Require before it builds the result
 * through NewText, which turns a failed allocation into a run-time error. Those operations first
 * open a CallSite with the address they return to in their caller.
 */
#include "runtime/text.h"

#include <new>

#include "machine/machine.h"
#include "machine/services/call_site.h"
#include "runtime/run_time_error.h"

namespace runtime {
namespace {

void Require(bool condition) {
  if (!condition) RaiseError(error::kIllegalFunctionCall);
}

// Builds a text; running out of memory is "Out of string space".
template <typename Build>
Text NewText(Build build) {
  try {
    Text text;
    // The builder writes straight into the bytes, past the constructor's cut, so each builder has
    // to keep to kMaxTextLength itself.
    build(text.bytes());
    return text;
  } catch (const std::bad_alloc&) {
    RaiseError(error::kOutOfStringSpace);
  }
}

}  // namespace

// Longer input is cut without an error, which keeps size() within int16_t.
Text::Text(std::string_view bytes) : bytes_(bytes.substr(0, kMaxTextLength)) {}

Text Concat(const Text& a, const Text& b) {
  const machine::CallSite site(__builtin_return_address(0));
  // The sum is taken in size_t, so 32767 + 1 is compared as 32768 and refused instead of wrapping.
  Require(a.bytes().size() + b.bytes().size() <= static_cast<size_t>(kMaxTextLength));
  return NewText([&](std::string& out) {
    out.reserve(a.bytes().size() + b.bytes().size());
    out += a.bytes();
    out += b.bytes();
  });
}

bool TextEquals(const Text& a, const Text& b) { return a.bytes() == b.bytes(); }

int16_t TextLength(const Text& s) { return s.size(); }

Text LeftPart(const Text& s, int16_t n) {
  const machine::CallSite site(__builtin_return_address(0));
  Require(n >= 0);
  return NewText([&](std::string& out) { out = s.view().substr(0, static_cast<size_t>(n)); });
}

Text RightPart(const Text& s, int16_t n) {
  const machine::CallSite site(__builtin_return_address(0));
  Require(n >= 0);
  // Capping the count keeps the subtraction below from passing zero: "ABC" with n = 5 gives count
  // 3 and offset 0.
  const size_t count = std::min(static_cast<size_t>(n), s.bytes().size());
  return NewText([&](std::string& out) { out = s.view().substr(s.bytes().size() - count); });
}

Text MidPart(const Text& s, int16_t start, int16_t n) {
  const machine::CallSite site(__builtin_return_address(0));
  Require(start >= 1 && n >= 0);
  const size_t from = static_cast<size_t>(start - 1);
  return NewText([&](std::string& out) {
    // substr throws when its offset lies past the end, so such a start leaves the text empty.
    // "ABCDE" from 4 for 9 gives "DE".
    if (from < s.bytes().size()) out = s.view().substr(from, static_cast<size_t>(n));
  });
}

int16_t FindText(const Text& s, const Text& pattern) {
  // An empty s gives 0 even for an empty pattern, while an empty pattern in any other text is
  // found at 1.
  if (s.empty() || pattern.size() > s.size()) return 0;
  const size_t at = s.view().find(pattern.view());
  return at == std::string_view::npos ? 0 : static_cast<int16_t>(at + 1);
}

Text CharText(int16_t code) {
  const machine::CallSite site(__builtin_return_address(0));
  Require(code >= 0 && code <= 255);
  return NewText([&](std::string& out) { out.assign(1, static_cast<char>(code)); });
}

Text Blanks(int16_t n) {
  const machine::CallSite site(__builtin_return_address(0));
  return RepeatChar(n, ' ');
}

Text operator+(const Text& a, const Text& b) {
  const machine::CallSite site(__builtin_return_address(0));
  return Concat(a, b);
}

Text RepeatChar(int16_t n, int16_t code) {
  const machine::CallSite site(__builtin_return_address(0));
  Require(n >= 0 && code >= 0 && code <= 255);
  return NewText(
      [&](std::string& out) { out.assign(static_cast<size_t>(n), static_cast<char>(code)); });
}

Text EnvValue(const Text& name) {
  const machine::CallSite site(__builtin_return_address(0));
  Require(!name.empty() && name.view().find_first_of(" =") == std::string_view::npos);
  if (const auto value = machine::Dos().EnvironmentValue(name.view()))
    return NewText([&](std::string& out) { out = value->substr(0, kMaxTextLength); });
  return Text();
}

}  // namespace runtime
