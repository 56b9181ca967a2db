// The canonical path of a file name: drive, directory from the root, upper case, "." and
// ".." taken out, components longer than eight characters given their dot.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr size_t kMaxCanonicalPath = 129;

// Raises 64 for a character that no file name may hold, a wildcard, a ".." above the root,
// a component with two dots, or a path longer than 129 characters; 68 when the current
// directory of the drive cannot be read. The name must not be empty.
std::string CanonicalPath(std::string_view name);

}  // namespace runtime
