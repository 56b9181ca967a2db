// Paths as the driver hands them to DOS services. The helpers are inlined, so that a failure
// report names the step itself.
#pragma once

#include "dos/dos.h"
#include "runtime/text.h"

namespace driver {

// The path followed by the NUL that DOS services take.
[[gnu::always_inline]] inline runtime::Text PathText(const runtime::Text& path) {
  return path + runtime::CharText(0);
}

// The canonical form of an existing entry's path; empty when there is none or it is longer
// than a DOS path holds.
[[gnu::always_inline]] inline runtime::Text TrueName(const runtime::Text& path) {
  runtime::Text canonical = runtime::RepeatChar(128, 0);
  int16_t length = 0;
  int16_t result = 0;
  dos::TrueName(PathText(path).bytes(), canonical.bytes(), length, result);
  return result == 0 ? runtime::LeftPart(canonical, length) : runtime::Text();
}

}  // namespace driver
