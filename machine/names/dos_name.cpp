/*
 * Checks DOS names and converts them between text such as OLD.ARC and a blank-padded field of 11
 * characters without the dot. Parsing cuts, raises and checks a component and spreads '*' into
 * '?', so that matching only has to compare two fields place by place. Everything works on single
 * bytes, so a UTF-8 letter of two bytes takes two places.
 */
#include "machine/names/dos_name.h"

#include <algorithm>

namespace machine {
namespace {

constexpr std::string_view kDevices[] = {"NUL", "CON"};
constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;

// One field of a component brought into directory form; false on a character no name holds.
bool FillField(std::string_view text, bool wildcards, char* field, size_t width) {
  std::fill_n(field, width, ' ');
  // Characters past the width are not even checked: the extension of "A.TXT.C" is cut to TXT
  // before its second dot is seen, while "A.B.C" is refused.
  for (size_t i = 0; i < text.size() && i < width; ++i) {
    const char c = UpperCaseChar(text[i]);
    if (wildcards && c == '*') {
      std::fill(field + i, field + width, '?');
      return true;
    }
    if (wildcards && c == '?') {
      field[i] = '?';
      continue;
    }
    // Where wildcards are not allowed, '*' and '?' arrive here and are refused as forbidden
    // characters.
    if (!IsDosNameChar(static_cast<uint8_t>(c))) return false;
    field[i] = c;
  }
  return true;
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperCaseChar);
  return upper;
}

bool IsShortName(std::string_view text) {
  const size_t dot = text.find('.');
  const std::string_view name = text.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto valid = [](std::string_view field, size_t most) {
    return field.size() <= most && std::all_of(field.begin(), field.end(), [](char c) {
             return IsDosNameChar(static_cast<uint8_t>(c));
           });
  };
  if (name.empty() || !valid(name, kNameLength)) return false;
  if (dot == std::string_view::npos) return true;
  // "A." fails for its empty extension, and a second dot fails as a character that no name holds.
  return !extension.empty() && valid(extension, kExtensionLength);
}

bool IsDeviceName(std::string_view upper_name) {
  // The extension does not count: NUL.TXT is a device too.
  const std::string_view name = upper_name.substr(0, upper_name.find('.'));
  return std::find(std::begin(kDevices), std::end(kDevices), name) != std::end(kDevices);
}

std::optional<DirectoryName> ParseComponent(std::string_view component, bool wildcards) {
  // Handled first, because the dot split would leave these two without a name and refuse them.
  if (component == "." || component == "..") return DirectoryNameOf(component);
  const size_t dot = component.find('.');
  const std::string_view name = component.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  if (name.empty()) return std::nullopt;
  // MS-DOS reads the name up to the dot and ignores what stands past the 8th character;
  // the extension likewise past its 3rd.
  DirectoryName result;
  if (!FillField(name, wildcards, result.data(), kNameLength)) return std::nullopt;
  // Without a dot the extension comes out blank, so "*" matches only names that have no extension,
  // while "*.*" matches every name.
  if (!FillField(extension, wildcards, result.data() + kNameLength, kExtensionLength))
    return std::nullopt;
  return result;
}

std::string ShortNameOf(const DirectoryName& name) {
  const std::string_view text(name.data(), name.size());
  std::string_view base = text.substr(0, kNameLength);
  std::string_view extension = text.substr(kNameLength);
  // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves the
  // field empty.
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  extension = extension.substr(0, extension.find_last_not_of(' ') + 1);
  std::string result(base);
  if (!extension.empty()) result.append(".").append(extension);
  return result;
}

DirectoryName DirectoryNameOf(std::string_view short_name) {
  DirectoryName result;
  result.fill(' ');
  // The dots of these two are the name itself, not a separator.
  const bool own_entry = short_name == "." || short_name == "..";
  const size_t dot = own_entry ? std::string_view::npos : short_name.find('.');
  const std::string_view name = short_name.substr(0, std::min(dot, short_name.size()));
  // Nothing is raised or checked here; the text must already be valid and in the wanted case.
  std::copy_n(name.begin(), std::min(name.size(), kNameLength), result.begin());
  if (dot != std::string_view::npos) {
    const std::string_view extension = short_name.substr(dot + 1);
    std::copy_n(extension.begin(), std::min(extension.size(), kExtensionLength),
                result.begin() + kNameLength);
  }
  return result;
}

bool MatchesPattern(const DirectoryName& pattern, const DirectoryName& name) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

}  // namespace machine
