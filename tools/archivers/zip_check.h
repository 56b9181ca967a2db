// Testing a ZIP file that the zipper built, before it replaces anything: every new member is
// decoded and its CRC-32 and size compared with what the central directory states, and the
// older ZIP's records compared with those that it had; and whether a member holds given
// bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tools {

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
// Why the member cannot be decoded here ("it is encrypted"); nullopt when it can.
std::optional<std::string> Undecodable(const ZipEntry& entry);

}  // namespace tools
