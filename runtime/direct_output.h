// Output through MS-DOS direct console output (06h), one character at a time: it follows a
// redirection of standard output and makes no Break check.
#pragma once

#include <string_view>

namespace runtime {

void PrintDirect(std::string_view text);

}  // namespace runtime
