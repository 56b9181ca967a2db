/*
 * Gives host file names DOS 8.3 names and finds either from the other. Name takes a batch of host
 * names, NameNewEntry a DOS name that needs a host file; both enter the host name in dos_names_,
 * get its base from BaseOf and let Give record the result. Entries with one base share a part
 * where they can: "Dancing Queen.mod" and "Dancing Queen.txt" show as DANCIN~1.MOD and
 * DANCIN~1.TXT. The table owners_ says which base holds a part.
 */
#include "machine/alias_table.h"

#include <algorithm>

#include "machine/dos_name.h"

namespace machine {
namespace {

constexpr size_t kStemLength = 6;
constexpr size_t kNameLength = 8;
constexpr size_t kExtensionLength = 3;

struct HostNameParts {
  std::string_view base;       // leading dots included
  std::string_view extension;  // after the last dot that is not a leading one
};

HostNameParts SplitHostName(std::string_view host_name) {
  const size_t lead = std::min(host_name.find_first_not_of('.'), host_name.size());
  const size_t dot = host_name.rfind('.');
  // ".profile" is all base, as its one dot leads; "a.tar.gz" splits into "a.tar" and "gz".
  if (dot == std::string_view::npos || dot < lead) return {host_name, {}};
  return {host_name.substr(0, dot), host_name.substr(dot + 1)};
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Up to `most` characters of the text that a DOS name may hold, raised to upper case.
std::string ValidCharacters(std::string_view text, size_t most) {
  std::string kept;
  for (char c : text) {
    if (kept.size() == most) break;
    c = Upper(c);
    if (IsDosNameChar(static_cast<uint8_t>(c))) kept.push_back(c);
  }
  return kept;
}

// The upper-case form of a base, when a DOS name part can be that.
std::optional<std::string> ShownPart(std::string_view base) {
  if (base.size() > kNameLength) return std::nullopt;
  std::string part = UpperCase(base);
  // A dot inside the base would read as the start of a DOS extension, and a device name would mean
  // the device, so such bases get an alias.
  if (part.find('.') != std::string::npos || !IsShortName(part) || IsDeviceName(part))
    return std::nullopt;
  return part;
}

std::string StemOf(std::string_view base) {
  const size_t lead = std::min(base.find_first_not_of('.'), base.size());
  std::string stem = ValidCharacters(base.substr(lead), kStemLength);
  return stem.empty() ? "_" : stem;
}

std::string AliasPart(const std::string& stem, unsigned number) {
  const std::string tail = "~" + std::to_string(number);
  // The stem gives way as the number grows, so that the part stays within eight characters:
  // DANCIN~1, DANCI~10, DANC~100.
  return stem.substr(0, kNameLength - std::min(tail.size(), kNameLength)) + tail;
}

std::string WithExtension(std::string part, std::string_view extension) {
  if (!extension.empty()) part.append(".").append(extension);
  return part;
}

// Bases in the order that numbers their aliases: as their host names with an extension sort.
bool BaseBefore(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  if (const int order = a.substr(0, common).compare(b.substr(0, common)); order != 0)
    return order < 0;
  if (a.size() == b.size()) return false;
  // A base that ends here is compared as if a dot followed: "AB-C" comes before "AB", since "-"
  // sorts before ".". Unsigned, so that bytes above 127 come last.
  const auto next = [common](std::string_view text) {
    return static_cast<unsigned char>(text.size() == common ? '.' : text[common]);
  };
  if (next(a) != next(b)) return next(a) < next(b);
  return a.size() < b.size();  // one of them goes on with '.'
}

enum class LetterCase { kUpper, kLower, kCapitalized };

// How the letters of a text are written; nullopt without letters or for a mix.
std::optional<LetterCase> LetterCaseOf(std::string_view text) {
  size_t letters = 0, upper = 0;
  bool first_upper = false;
  for (char c : text) {
    const bool is_upper = c >= 'A' && c <= 'Z';
    if (!is_upper && !(c >= 'a' && c <= 'z')) continue;
    if (letters == 0) first_upper = is_upper;
    ++letters;
    upper += is_upper ? 1 : 0;
  }
  if (letters == 0) return std::nullopt;
  if (upper == letters) return LetterCase::kUpper;
  if (upper == 0) return LetterCase::kLower;
  if (upper == 1 && first_upper) return LetterCase::kCapitalized;
  return std::nullopt;
}

std::string InLetterCase(std::string_view upper_text, LetterCase letter_case) {
  std::string text(upper_text);
  bool first = true;
  for (char& c : text) {
    // Characters that are no letters leave `first` set: "3GP" capitalized becomes "3Gp".
    if (c < 'A' || c > 'Z') continue;
    if (letter_case == LetterCase::kLower || (letter_case == LetterCase::kCapitalized && !first))
      c = static_cast<char>(c - 'A' + 'a');
    first = false;
  }
  return text;
}

}  // namespace

std::string_view HostBaseOf(std::string_view host_name) { return SplitHostName(host_name).base; }

// Returns the entries in the order of the host names, duplicates included. A known name keeps its
// DOS name; the new ones are sorted before they are named, so their numbers do not depend on the
// order within the batch.
std::vector<NamedEntry> AliasTable::Name(std::vector<std::string> host_names) {
  struct Fresh {
    std::string_view host_name, base;
    std::string* dos_name;
  };
  std::vector<std::pair<std::string_view, const std::string*>> given;
  std::vector<Fresh> fresh;
  given.reserve(host_names.size());
  dos_names_.reserve(dos_names_.size() + host_names.size());
  for (std::string& host_name : host_names) {
    // The DOS name of a new entry is still empty here and is filled in by Give, hence the
    // pointers. They and the views into dos_names_ are used after later insertions, so the table
    // must be of a kind that leaves its elements in place.
    auto [entry, is_new] = dos_names_.try_emplace(std::move(host_name));
    given.emplace_back(entry->first, &entry->second);
    if (is_new) fresh.push_back({entry->first, SplitHostName(entry->first).base, &entry->second});
  }
  std::sort(fresh.begin(), fresh.end(), [](const Fresh& a, const Fresh& b) {
    return a.base != b.base ? BaseBefore(a.base, b.base) : a.host_name < b.host_name;
  });
  host_names_.reserve(host_names_.size() + fresh.size());
  bases_.reserve(bases_.size() + fresh.size());
  // The bases claim the parts that they show as themselves before any alias is numbered;
  // of bases that raise to the same part, the first in byte order comes first.
  for (const Fresh& f : fresh) BaseOf(f.base);
  // With "Dancing Queen.mod" and "dancin~1.mod" the first sorts earlier, yet DANCIN~1 already
  // belongs to the second, so the first becomes DANCIN~2.MOD.
  for (const Fresh& f : fresh) Give(f.base, bases_.find(f.base)->second, f.host_name, *f.dos_name);
  std::vector<NamedEntry> named;
  named.reserve(given.size());
  for (const auto& [host_name, dos_name] : given) named.push_back({host_name, *dos_name});
  return named;
}

const std::string* AliasTable::DosNameOf(std::string_view host_name) const {
  const auto found = dos_names_.find(host_name);
  return found != dos_names_.end() ? &found->second : nullptr;
}

std::optional<std::string_view> AliasTable::HostNameOf(std::string_view dos_name) const {
  const auto found = host_names_.find(dos_name);
  if (found == host_names_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> AliasTable::NameNewEntry(std::string_view dos_name) {
  if (const auto given = HostNameOf(dos_name)) return std::string(*given);
  const size_t dot = dos_name.find('.');
  const std::string_view part = dos_name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : dos_name.substr(dot + 1);
  std::vector<std::string> candidates;
  // The new file takes the spelling of the base that owns the part: DANCIN~1.ZIP beside "Dancing
  // Queen.mod" becomes "Dancing Queen.zip" on the host, its extension in the letter case of the
  // first member's. The DOS name itself is the second choice.
  if (const auto owner = owners_.find(part); owner != owners_.end() && owner->second != part) {
    const std::string_view base = owner->second;
    auto letter_case =
        LetterCaseOf(SplitHostName(bases_.find(base)->second.first_member).extension);
    if (!letter_case) letter_case = LetterCaseOf(base);
    candidates.push_back(WithExtension(
        std::string(base), InLetterCase(extension, letter_case.value_or(LetterCase::kUpper))));
  }
  candidates.emplace_back(dos_name);
  for (std::string& candidate : candidates) {
    auto [entry, is_new] = dos_names_.try_emplace(candidate);
    if (!is_new) continue;  // shown, or kept for, under another name
    const std::string_view key = SplitHostName(entry->first).base;
    // The requested DOS name is passed on, so that the entry shows under just that name and Choose
    // is not called.
    Give(key, BaseOf(key), entry->first, entry->second, std::string(dos_name));
    return std::move(candidate);
  }
  return std::nullopt;
}

// A base that comes now shows as itself when no other base owns its part.
AliasTable::Base& AliasTable::BaseOf(std::string_view key) {
  if (const auto found = bases_.find(key); found != bases_.end()) return found->second;
  Base base;
  // First come, first served: with "OLD" and "old" in one batch, "OLD" keeps its part and "old" is
  // later given OLD~1.
  if (auto part = ShownPart(key); part && !owners_.contains(*part)) {
    base.shows_itself = true;
    owners_.emplace(std::move(*part), key);
  }
  return bases_.emplace(key, std::move(base)).first->second;
}

AliasTable::Choice AliasTable::Choose(std::string_view key, const Base& base,
                                      std::string_view host_name) const {
  const auto is_free = [&](const std::string& name) { return !host_names_.contains(name); };
  // The length is tested first to spare the copy. "old.html" is no short name though its base
  // shows itself, and becomes OLD~1.HTM.
  if (base.shows_itself && host_name.size() <= kNameLength + 1 + kExtensionLength) {
    std::string itself = UpperCase(host_name);
    if (IsShortName(itself) && is_free(itself)) return {std::move(itself), {}, {}, 0};
  }
  const std::string extension =
      ValidCharacters(SplitHostName(host_name).extension, kExtensionLength);
  if (!base.alias_part.empty()) {
    std::string alias = WithExtension(base.alias_part, extension);
    if (is_free(alias)) return {std::move(alias), {}, {}, 0};
  }
  // More parts are needed when cut extensions collide: "Dancing Queen.mod1" and "Dancing
  // Queen.mod2" both end in MOD, so the second moves to DANCIN~2.
  for (const std::string& part : base.more_parts) {
    std::string alias = WithExtension(part, extension);
    if (is_free(alias)) return {std::move(alias), {}, {}, 0};
  }
  // A part of its own: no entry, of any extension, shows under it yet.
  std::string stem = StemOf(key);
  // Starts after the last number given to the stem; the owner test is still needed, since a host
  // base may itself be spelled like an alias.
  const auto next = next_numbers_.find(stem);
  for (unsigned number = next != next_numbers_.end() ? next->second : 1;; ++number) {
    std::string part = AliasPart(stem, number);
    if (!owners_.contains(part)) {
      std::string alias = WithExtension(part, extension);
      return {std::move(alias), std::move(part), std::move(stem), number};
    }
  }
}

void AliasTable::Give(std::string_view key, Base& base, std::string_view host_name,
                      std::string& dos_name, std::optional<std::string> chosen) {
  // A chosen name brings no new part, so the block below is skipped and no number is used up.
  Choice choice = chosen ? Choice{std::move(*chosen), {}, {}, 0} : Choose(key, base, host_name);
  if (!choice.new_part.empty()) {
    next_numbers_[std::move(choice.stem)] = choice.number + 1;
    owners_.emplace(choice.new_part, key);
    if (base.alias_part.empty())
      base.alias_part = std::move(choice.new_part);
    else
      base.more_parts.push_back(std::move(choice.new_part));
  }
  if (base.first_member.empty() || host_name < base.first_member) base.first_member = host_name;
  dos_name = std::move(choice.dos_name);
  // Entered after the assignment: the key is read from dos_name, as choice.dos_name has been moved
  // from.
  host_names_.emplace(dos_name, host_name);
}

}  // namespace machine
