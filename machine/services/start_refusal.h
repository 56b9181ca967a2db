// A run that does not start: what stands in its way, and what to do about it, in one line.
// Nothing has been touched when it is thrown; the process ends with kRefusedStatus.
#pragma once

#include <stdexcept>

namespace machine {

inline constexpr int kRefusedStatus = 2;

struct StartRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace machine
