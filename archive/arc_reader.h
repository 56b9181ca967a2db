// Reads ARC and PAK archives: a sequence of members, each a 1Ah marker, a method byte, a
// header and the packed data, up to the end marker (1Ah 00h).
#pragma once

#include <cstdint>
#include <span>

#include "archive/byte_source.h"
#include "archive/member.h"

namespace archive {

// Reports every member of `archive` to `sink`, in order, decoding the members that the
// sink begins. Subdirectory entries (method 30) arrive through Directory(); their members
// follow with `directory` set, up to the subdirectory's end (1Ah 1Fh) at the end of its
// data. ARC 6's information items (20 to 29) are passed over when they have its shape;
// every other header is a member, and one that cannot be read fails the archive.
// Whatever follows the end marker (padding, PAK's extended records with comments, paths
// and security envelopes) is ignored, so members keep their plain names, unless it reads
// as a member header (a damaged method byte).
ReadResult ReadArc(ByteSource& archive, MemberSink& sink);
// The same over bytes in memory.
ReadResult ReadArc(std::span<const uint8_t> archive, MemberSink& sink);

}  // namespace archive
