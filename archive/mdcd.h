// The MDCD container: members back to back, each a 122-byte header and its data, with no
// archive header or directory. Methods 0 (stored) and 1 (the LZW of ZOO); CRC-16/XMODEM.
#pragma once

#include <cstdint>
#include <span>

#include "archive/byte_source.h"
#include "archive/member.h"

namespace archive {

// Reports the members in file order, each by its bare name: the drive and directory of the
// machine that packed it are not used. Bytes after the last member that do not start a
// member make the archive fail.
ReadResult ReadMdcd(ByteSource& archive, MemberSink& sink);
// The same over bytes in memory.
ReadResult ReadMdcd(std::span<const uint8_t> archive, MemberSink& sink);

}  // namespace archive
