// The packing methods of ARC and PAK members, by method number.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_source.h"
#include "archive/member.h"

namespace archive {

// The method's name ("squeezed", "crushed", ...), or nullptr for a number no method has.
const char* ArcMethodName(int method);

// Decodes one member's packed bytes into `sink`, up to original_size bytes: the stated size
// ends the member, whatever its stream holds after it. Returns an empty string when it
// decoded to original_size bytes with the stated CRC, or else why not.
std::string DecodeArcMember(int method, ByteStream& packed, uint64_t original_size, uint16_t crc,
                            MemberSink& sink);

}  // namespace archive
