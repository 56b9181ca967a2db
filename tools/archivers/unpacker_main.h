// The unpacker commands PKUNPAK, PAK, ZOO and MDCD: their command lines and readers.
#pragma once

#include <string_view>

#include "tools/archivers/unpack.h"

namespace tools {

// The reader of the unpacker of that name (PKUNPAK, PAK, ZOO, MDCD, in any case); null for
// none.
ArchiveReader ReaderOfUnpacker(std::string_view name);

// The unpacker of that name as the running program of the machine; its exit code.
int UnpackerMain(std::string_view name);

}  // namespace tools
