// The packing methods of ARC and PAK members, by method number.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_source.h"
#include "archive/member.h"

namespace archive {

// The method's name ("squeezed", "crushed", ...), or nullptr for a number no method has.
const char* ArcMethodName(int method);

// Delivers one member (DeliverMember) whose packed bytes `packed` gives: the stated size
// ends it, whatever its stream holds after it. A failure is added to `result`.
void DeliverArcMember(int method, const MemberInfo& info, ByteStream& packed, uint16_t crc,
                      MemberSink& sink, ReadResult& result);

}  // namespace archive
