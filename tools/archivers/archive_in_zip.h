// Whether a ZIP holds every member of an archive, judged with our own readers of both: the
// member under the name that its conversion gives it, with the same size and the same
// CRC-32 of its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/archivers/unpack.h"
#include "tools/archivers/zip_directory.h"

namespace tools {

// nullopt when every member that the reader finds in the archive's bytes is among the
// entries of the ZIP (names without regard to case, as the zipper takes them); else what is
// wrong, naming the file by the name given ("C:\DL\X.ZIP lacks its member A.TXT (120 bytes,
// CRC-32 1A2B3C4D)", "C:\DL\X.ARC cannot be read: ...").
std::optional<std::string> ArchiveMissingFromZip(ArchiveReader reader, archive::ByteSource& archive,
                                                 const std::string& archive_name,
                                                 const std::vector<ZipEntry>& zip_entries,
                                                 const std::string& zip_name);

// The same verdict for the members as they decoded: each under its converted name, with its
// size and CRC-32.
std::optional<std::string> MembersMissingFromZip(const std::vector<ZipEntry>& members,
                                                 const std::vector<ZipEntry>& zip_entries,
                                                 const std::string& zip_name);

}  // namespace tools
