// The DOS services on a kept file that say why they failed, as a phrase that follows the
// file's name ("was rewritten in place").
#pragma once

#include <cstdint>
#include <string>

#include "runtime/text.h"

namespace driver {

using KeepService = void (*)(const int16_t& keep, std::string& why, int16_t& length,
                             int16_t& result);

// Calls the service on the keep: its result, and the reason into `why` ("" for none).
// Inlined, so that a failure report names the step itself.
[[gnu::always_inline]] inline int16_t CallOnKeep(KeepService service, int16_t keep,
                                                 runtime::Text& why) {
  runtime::Text reason = runtime::RepeatChar(128, 0);
  int16_t length = 0;
  int16_t result = 0;
  service(keep, reason.bytes(), length, result);
  why = runtime::LeftPart(reason, length);
  return result;
}

}  // namespace driver
