// Unpacks an archive into a directory with one of our readers.
#pragma once

#include <filesystem>
#include <string>

#include "archive/byte_source.h"
#include "archive/member.h"
#include "machine/host/host_entry.h"

namespace tools {

using ArchiveReader = archive::ReadResult (*)(archive::ByteSource&, archive::MemberSink&);

// 0 when every member was written whole with a good CRC; otherwise 1, with a line on the
// running program's standard error for each problem ("TOOL: ARCHIVE: MEMBER: reason"), the
// archive shown as its DOS path was given ("C:\DL\OLD.ARC"). `opened`: the archive opened
// for reading already, or null.
int Unpack(const char* tool, ArchiveReader reader, const std::string& shown,
           const std::filesystem::path& archive_path, machine::OpenedEntry* opened,
           const std::filesystem::path& target);

}  // namespace tools
