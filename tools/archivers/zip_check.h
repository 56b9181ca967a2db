// Testing a ZIP file that the zipper built, before it replaces anything: every member is
// decoded and its CRC-32 and size compared with what the central directory states; and
// whether a member holds given bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tools {

// What is wrong with the ZIP file of these bytes; nullopt when every member decodes to its
// CRC-32 and size.
std::optional<std::string> ZipFault(std::span<const uint8_t> bytes);
// The same for the ZIP file at path.
std::optional<std::string> ZipFault(const std::filesystem::path& path);

struct ZipEntry;

// Whether the member of the ZIP file of these bytes decodes to exactly the contents: one
// that is encrypted, or of a method other than stored and deflated, never does.
bool MemberHolds(std::span<const uint8_t> zip, const ZipEntry& entry,
                 std::span<const uint8_t> contents);

}  // namespace tools
