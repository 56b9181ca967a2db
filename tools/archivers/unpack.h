// Unpacks an archive into a directory with one of our readers.
#pragma once

#include <filesystem>
#include <string>

#include "archive/byte_source.h"
#include "archive/member.h"

namespace tools {

using ArchiveReader = archive::ReadResult (*)(archive::ByteSource&, archive::MemberSink&);

// 0 when every member was written whole with a good CRC; otherwise 1, with a line on the
// running program's standard error for each problem ("TOOL: ARCHIVE: MEMBER: reason"), the
// archive shown as its DOS path was given ("C:\DL\OLD.ARC").
int Unpack(const char* tool, ArchiveReader reader, const std::string& shown,
           const std::filesystem::path& archive_path, const std::filesystem::path& target);

}  // namespace tools
