// What the machine's own unpackers unpacked, kept in process memory for CHKZIP: the
// archive's identity as the unpacker's descriptor showed it, whether every member was
// written whole with a good CRC, and each member as it was written. CHKZIP trusts a record
// only for a file that has exactly that identity when it opens it, and takes it away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/host/file_at.h"
#include "tools/archivers/unpack.h"
#include "tools/archivers/zip_directory.h"

namespace tools {

using machine::FileIdentity;

struct UnpackRecord {
  FileIdentity archive;
  ArchiveReader reader = nullptr;
  // Every member written whole with a good CRC, and nothing else went wrong.
  bool complete = false;
  // Each member under its name as written below the target, with its size and CRC-32.
  std::vector<ZipEntry> members;
};

// Keeps the record, in place of an older one of the same archive; only the last few are
// kept.
void LeaveUnpackRecord(UnpackRecord record);
// The complete record of an archive of this identity read with this reader, taken away;
// nullopt when there is none. A record of the archive that does not qualify goes too.
std::optional<UnpackRecord> TakeUnpackRecord(const FileIdentity& archive, ArchiveReader reader);
// How many records are kept now.
size_t UnpackRecordCount();

}  // namespace tools
