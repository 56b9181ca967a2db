// The unpacker commands PKUNPAK, PAK, ZOO and MDCD: their command lines and readers.
#pragma once

#include <string_view>

namespace tools {

// The unpacker of that name as the running program of the machine; its exit code.
int UnpackerMain(std::string_view name);

}  // namespace tools
