// Testing a ZIP file that the zipper built, before it replaces anything: every new member is
// decoded and its CRC-32 and size compared with what the central directory states, and the
// older ZIP's records, copied as they were, by the CRC-32 of what was read of them; and
// whether a member holds given bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tools/archivers/zip_io.h"

namespace tools {

// The older ZIP's part of a new one: its member records from the start, and its central
// records behind the new members' records, with the CRC-32 of each as it was read.
struct OlderRecords {
  uint64_t records = 0;
  uint64_t directory_size = 0;
  size_t entries = 0;
  uint32_t records_crc = 0;
  uint32_t directory_crc = 0;
};

// What is wrong with the ZIP file of the source; nullopt when every member after the older
// ones (all, without older records) decodes to its CRC-32 and size, and the older records
// stand unchanged at their places.
std::optional<std::string> ZipFault(const ByteSource& bytes, const OlderRecords* older = nullptr);

// What is wrong with the ZIP file of these bytes; nullopt when every member decodes to its
// CRC-32 and size. Built from an older ZIP's bytes: when that ZIP's member records and
// central records stand in it unchanged at their places (those members are not decoded:
// their methods may be any), and every other member decodes.
std::optional<std::string> ZipFault(std::span<const uint8_t> bytes,
                                    std::span<const uint8_t> older = {});
// The same for the ZIP file at path.
std::optional<std::string> ZipFault(const std::filesystem::path& path);

struct ZipEntry;

// Whether the member of the ZIP file of these bytes decodes to exactly the contents: one
// that is encrypted, or of a method other than stored and deflated, never does.
bool MemberHolds(std::span<const uint8_t> zip, const ZipEntry& entry,
                 std::span<const uint8_t> contents);
bool MemberHolds(const ByteSource& zip, const ZipEntry& entry, const ByteSource& contents);
// Why the member cannot be decoded here ("it is encrypted"); nullopt when it can.
std::optional<std::string> Undecodable(const ZipEntry& entry);

}  // namespace tools
