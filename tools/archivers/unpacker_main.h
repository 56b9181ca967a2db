// The unpacker commands PKUNPAK, PAK, ZOO and MDCD: their command lines and readers.
#pragma once

#include <string_view>

namespace tools {

// Runs the unpacker of that name inside this process's machine; the exit code.
int UnpackerMain(std::string_view name, int argc, char** argv);

}  // namespace tools
