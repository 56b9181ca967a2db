// Texts: length-counted byte strings of 0 to 32767 bytes, every byte value allowed. Texts are
// values; positions count from 1. The operations raise run-time errors at their edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr int16_t kMaxTextLength = 32767;

class Text {
 public:
  Text() = default;
  Text(std::string_view bytes);  // NOLINT: texts are built from literals everywhere
  Text(const char* bytes) : Text(std::string_view(bytes)) {}         // NOLINT
  Text(const std::string& bytes) : Text(std::string_view(bytes)) {}  // NOLINT

  int16_t size() const { return static_cast<int16_t>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  // The bytes, for services that overwrite a text in place without lengthening it.
  std::string& bytes() { return bytes_; }
  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }

  friend bool operator==(const Text&, const Text&) = default;

 private:
  std::string bytes_;
};

Text Concat(const Text& a, const Text& b);
bool TextEquals(const Text& a, const Text& b);
int16_t TextLength(const Text& s);
Text LeftPart(const Text& s, int16_t n);
Text RightPart(const Text& s, int16_t n);
Text MidPart(const Text& s, int16_t start, int16_t n);
int16_t FindText(const Text& s, const Text& pattern);
Text CharText(int16_t code);
Text Blanks(int16_t n);
Text RepeatChar(int16_t n, int16_t code);

// The value of the environment variable of that name; the empty text when there is none.
Text EnvValue(const Text& name);

Text operator+(const Text& a, const Text& b);

}  // namespace runtime
