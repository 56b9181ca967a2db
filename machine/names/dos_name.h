// MS-DOS file names: the characters a name may hold, the 8.3 form, the 11-character
// directory form that wildcards are matched in, and the cutting of longer components.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

// A name as the directory holds it: 8 characters of name and 3 of extension, blank-padded.
using DirectoryName = std::array<char, 11>;

// The bytes that no name holds beside the blank and the control characters.
inline constexpr std::string_view kForbiddenInNames = "\"*+,./:;<=>?[\\]|";

// Which bytes a name may hold: every name of a directory is looked at byte by byte.
inline constexpr std::array<bool, 256> kDosNameBytes = [] {
  std::array<bool, 256> allowed{};
  for (size_t c = 0; c < allowed.size(); ++c)
    allowed[c] = c > ' ' && (c >= 0x80 || kForbiddenInNames.find(static_cast<char>(c)) ==
                                              std::string_view::npos);
  return allowed;
}();

// Whether MS-DOS allows the byte in a name (lower-case letters are raised first).
inline bool IsDosNameChar(uint8_t c) { return kDosNameBytes[c]; }

// An ASCII letter raised to upper case; every other byte as it is, whatever the locale.
inline char UpperCaseChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII letters raised to upper case; every other byte as it is.
std::string UpperCase(std::string_view text);

// Whether the text is a valid 8.3 name as MS-DOS writes it: 1 to 8 name characters,
// then optionally a dot and 1 to 3 characters of extension; no wildcards.
bool IsShortName(std::string_view text);

// Whether the name (any extension) is a device that exists in every directory.
bool IsDeviceName(std::string_view upper_name);

// A path component as MS-DOS reads it: raised to upper case, the name cut to 8 characters
// and the extension to 3, then brought into directory form. With wildcards allowed, '*'
// fills the rest of its field with '?'. Empty when the component holds a character that
// no name may hold (or a wildcard where none is allowed), or has no name before the dot.
// "." and ".." come out as the directory's own entries.
std::optional<DirectoryName> ParseComponent(std::string_view component, bool wildcards);

// "OLD     ARC" -> "OLD.ARC".
std::string ShortNameOf(const DirectoryName& name);

// A name in directory form, from its 8.3 text (which must be a valid short name or "."/"..").
DirectoryName DirectoryNameOf(std::string_view short_name);

// Whether the name matches the pattern: '?' matches any character, a blank included, so at
// the end of a field it matches "none"; every other character matches only itself.
bool MatchesPattern(const DirectoryName& pattern, const DirectoryName& name);

}  // namespace machine
