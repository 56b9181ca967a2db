// The ZOO container: an archive header, then a chain of directory entries, each pointing
// at its member's data. Methods 0 (stored), 1 (LZW) and 2 (LZH); CRC-16/ARC.
#pragma once

#include <cstdint>
#include <span>

#include "archive/byte_source.h"
#include "archive/member.h"

namespace archive {

// Reports every member that is not marked deleted, in chain order; of several generations
// of one name (an archive with generations on) only the latest, as `zoo x` extracts them.
// Names are the archive's own (the long name where there is one), directories as stored
// with '/' separators.
ReadResult ReadZoo(ByteSource& archive, MemberSink& sink);
// The same over bytes in memory.
ReadResult ReadZoo(std::span<const uint8_t> archive, MemberSink& sink);

}  // namespace archive
