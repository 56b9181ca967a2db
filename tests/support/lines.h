// The lines of a program's output, for tests that compare listings whatever their order.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The lines of the text, sorted.
inline std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace testing_support
