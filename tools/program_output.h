// What a program of the machine writes goes through its DOS handles, so that redirections and
// the screen stay right: messages on standard output (handle 1) or standard error (handle 2).
#pragma once

#include <cstdint>
#include <string_view>

namespace tools {

inline constexpr uint16_t kStandardOutput = 1;
inline constexpr uint16_t kStandardError = 2;

// The text and CR LF, on the handle of the running program.
void WriteLine(uint16_t handle, std::string_view text);

// A line on standard error: "PROGRAM: what failed: why".
inline void ErrorLine(std::string_view text) { WriteLine(kStandardError, text); }

}  // namespace tools
