// Reads ARC and PAK archives: a sequence of members, each a 1Ah marker, a method byte, a
// header and the packed data, up to the end marker (1Ah 00h).
#pragma once

#include <cstdint>
#include <span>

#include "archive/member.h"

namespace archive {

// Reports every member of `archive` to `sink`, in order, decoding the members that the
// sink begins. Subdirectory entries (method 30) arrive through Directory(); their members
// follow with `directory` set. Whatever follows the end marker (padding, PAK's extended
// records with comments, paths and security envelopes) is ignored, so members keep their
// plain names.
ReadResult ReadArc(std::span<const uint8_t> archive, MemberSink& sink);

}  // namespace archive
