// A number that the environment may set for a test, such as its count of trials or its seed.
#pragma once

#include <cstdlib>

namespace testing_support {

inline int Setting(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : otherwise;
}

}  // namespace testing_support
