// ARC 6's information items (header types 20 to 29): a standard header whose data is a
// sequence of records (a 16-bit length that counts the record's own 3 header bytes, a
// type byte, the data), about the archive or the file that follows; no member.
#pragma once

#include <cstdint>
#include <string>

#include "archive/byte_source.h"

namespace archive {

// Why the data of a header (what is left of `data`) of type `type` is not an information item as
// ARC 6 writes it (its records fill the data exactly, every record type is one ARC gives that item,
// the header's CRC is that of the data), or an empty string when it is one.
std::string InfoItemProblem(int type, ByteStream& data, uint16_t crc);

}  // namespace archive
