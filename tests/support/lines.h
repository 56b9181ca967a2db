// The lines of a program's output, in order or sorted for listings whatever their order.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// The lines of the text, in order, without their LF.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines of the text, sorted.
inline std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace testing_support
