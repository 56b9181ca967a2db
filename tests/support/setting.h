// A number that the environment may set for a test, such as its count of trials or its seed.
#pragma once

#include <cstdlib>

namespace testing_support {

// The variable's decimal value, or `otherwise` when it is unset or empty.
template <typename Number>
Number Setting(const char* name, Number otherwise) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return otherwise;
  return static_cast<Number>(std::strtoll(value, nullptr, 10));
}

}  // namespace testing_support
