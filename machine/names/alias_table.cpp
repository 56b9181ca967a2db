#include "machine/names/alias_table.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <span>
#include <tuple>

#include "machine/names/chunk_sort.h"
#include "machine/names/dos_name.h"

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
  if (dot == std::string_view::npos || dot < lead) return {host_name, {}};
  return {host_name.substr(0, dot), host_name.substr(dot + 1)};
}

// Up to `most` (at most 8) characters of the text that a DOS name may hold, raised to upper
// case.
std::string ValidCharacters(std::string_view text, size_t most) {
  char kept[kNameLength];
  size_t size = 0;
  for (size_t i = 0; i < text.size() && size < most; ++i) {
    const char c = UpperCaseChar(text[i]);
    if (IsDosNameChar(static_cast<uint8_t>(c))) kept[size++] = c;
  }
  return std::string(kept, size);
}

// The upper-case form of a base, when a DOS name part can be that.
std::optional<std::string> ShownPart(std::string_view base) {
  if (base.size() > kNameLength) return std::nullopt;
  std::string part = UpperCase(base);
  if (part.find('.') != std::string::npos || !IsShortName(part) || IsDeviceName(part))
    return std::nullopt;
  return part;
}

std::string StemOf(std::string_view base) {
  const size_t lead = std::min(base.find_first_not_of('.'), base.size());
  std::string stem = ValidCharacters(base.substr(lead), kStemLength);
  return stem.empty() ? "_" : stem;
}

std::string AliasPart(std::string_view stem, unsigned number) {
  char tail[16] = {'~'};
  const size_t tail_size =
      static_cast<size_t>(std::to_chars(tail + 1, std::end(tail), number).ptr - tail);
  std::string part(stem.substr(0, kNameLength - std::min(tail_size, kNameLength)));
  return part.append(tail, tail_size);
}

std::string WithExtension(std::string part, std::string_view extension) {
  if (!extension.empty()) part.append(".").append(extension);
  return part;
}

// A host name to be named.
struct Fresh {
  std::string_view host_name;
  size_t base_size;
  size_t at;  // where the names to be named gave it

  std::string_view base() const { return host_name.substr(0, base_size); }
  // The byte at `at` of the base followed by its dot; 0 past them.
  unsigned char BaseByte(size_t at_byte) const {
    if (at_byte < base_size) return static_cast<unsigned char>(host_name[at_byte]);
    return at_byte == base_size ? '.' : 0;
  }
};

// The names in the order that numbers the aliases of their bases: as the bases sort when
// each is followed by a dot (as their host names with an extension sort), host names of the
// same base by themselves.
std::vector<ChunkKey> InBaseOrder(const std::vector<Fresh>& fresh) {
  std::vector<ChunkKey> order(fresh.size());
  for (size_t i = 0; i < order.size(); ++i) order[i].index = i;
  SortByChunks(
      order, [&](size_t i, size_t at) { return fresh[i].BaseByte(at); },
      [&](std::span<ChunkKey> one_base) {
        std::sort(one_base.begin(), one_base.end(), [&](const ChunkKey& a, const ChunkKey& b) {
          return fresh[a.index].host_name < fresh[b.index].host_name;
        });
      });
  return order;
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
    if (c < 'A' || c > 'Z') continue;
    if (letter_case == LetterCase::kLower || (letter_case == LetterCase::kCapitalized && !first))
      c = static_cast<char>(c - 'A' + 'a');
    first = false;
  }
  return text;
}

}  // namespace

std::string_view HostBaseOf(std::string_view host_name) { return SplitHostName(host_name).base; }

AliasTable::AliasTable()
    : dos_names_(&texts_),
      host_names_(&texts_),
      bases_(&texts_),
      owners_(&texts_),
      next_numbers_(&texts_) {}

std::string_view AliasTable::Keep(std::string_view text) {
  char* kept = static_cast<char*>(texts_.allocate(text.size() + 1, 1));
  std::copy(text.begin(), text.end(), kept);
  kept[text.size()] = '\0';
  return {kept, text.size()};
}

std::vector<NamedEntry> AliasTable::Name(const std::vector<std::string_view>& host_names) {
  std::vector<std::pair<std::string_view, std::string_view*>> given;
  std::vector<Fresh> fresh;
  given.reserve(host_names.size());
  dos_names_.reserve(dos_names_.size() + host_names.size());
  // A directory's first reading names all of its names (a name given twice costs a copy).
  const bool first_reading = dos_names_.empty();
  for (const std::string_view host_name : host_names) {
    auto entry = first_reading ? dos_names_.end() : dos_names_.find(host_name);
    if (entry == dos_names_.end()) {
      bool is_new = false;
      std::tie(entry, is_new) = dos_names_.try_emplace(Keep(host_name));
      if (is_new)
        fresh.push_back({entry->first, SplitHostName(entry->first).base.size(), given.size()});
    }
    given.emplace_back(entry->first, &entry->second);
  }
  const std::vector<ChunkKey> order = InBaseOrder(fresh);
  host_names_.reserve(host_names_.size() + fresh.size());
  bases_.reserve(bases_.size() + fresh.size());
  owners_.reserve(owners_.size() + fresh.size());
  // The bases claim the parts that they show as themselves before any alias is numbered;
  // of bases that raise to the same part, the first in byte order comes first.
  std::vector<Base*> bases;
  bases.reserve(fresh.size());
  for (const ChunkKey& key : order) bases.push_back(&BaseOf(fresh[key.index].base()));
  for (size_t i = 0; i < order.size(); ++i) {
    const Fresh& f = fresh[order[i].index];
    Give(f.base(), *bases[i], f.host_name, *given[f.at].second);
  }
  std::vector<NamedEntry> named;
  named.reserve(given.size());
  for (const auto& [host_name, dos_name] : given) named.push_back({host_name, *dos_name});
  return named;
}

std::optional<std::string_view> AliasTable::DosNameOf(std::string_view host_name) const {
  const auto found = dos_names_.find(host_name);
  if (found == dos_names_.end()) return std::nullopt;
  return found->second;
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
    if (dos_names_.contains(candidate)) continue;  // shown, or kept for, under another name
    const auto entry = dos_names_.emplace(Keep(candidate), std::string_view()).first;
    const std::string_view key = SplitHostName(entry->first).base;
    Give(key, BaseOf(key), entry->first, entry->second, std::string(dos_name));
    return std::move(candidate);
  }
  return std::nullopt;
}

// A base that comes now shows as itself when no other base owns its part.
AliasTable::Base& AliasTable::BaseOf(std::string_view key) {
  const auto [found, is_new] = bases_.try_emplace(key);
  Base& base = found->second;
  if (!is_new) return base;
  if (const auto part = ShownPart(key); part && !owners_.contains(*part)) {
    base.shows_itself = true;
    owners_.emplace(Keep(*part), key);
  }
  return base;
}

std::optional<std::string> AliasTable::ShownAmongParts(const Base& base, std::string_view host_name,
                                                       const std::string& extension) const {
  const auto is_free = [&](const std::string& name) { return !host_names_.contains(name); };
  if (base.shows_itself && host_name.size() <= kNameLength + 1 + kExtensionLength) {
    std::string itself = UpperCase(host_name);
    if (IsShortName(itself) && is_free(itself)) return itself;
  }
  if (!base.alias_part.empty()) {
    std::string alias = WithExtension(std::string(base.alias_part), extension);
    if (is_free(alias)) return alias;
  }
  for (const std::string_view part : base.more_parts) {
    std::string alias = WithExtension(std::string(part), extension);
    if (is_free(alias)) return alias;
  }
  return std::nullopt;
}

std::string_view AliasTable::ClaimAliasPart(std::string_view key) {
  const std::string stem = StemOf(key);
  if (next_number_ == nullptr || stem != next_stem_) {
    auto next = next_numbers_.find(stem);
    if (next == next_numbers_.end()) next = next_numbers_.emplace(Keep(stem), 1).first;
    next_stem_ = next->first;
    next_number_ = &next->second;
  }
  for (unsigned number = *next_number_;; ++number) {
    const std::string part = AliasPart(stem, number);
    if (owners_.contains(part)) continue;
    *next_number_ = number + 1;
    const std::string_view claimed = Keep(part);
    owners_.emplace(claimed, key);
    return claimed;
  }
}

void AliasTable::Give(std::string_view key, Base& base, std::string_view host_name,
                      std::string_view& dos_name, std::optional<std::string> chosen) {
  if (!chosen) {
    const std::string extension =
        ValidCharacters(SplitHostName(host_name).extension, kExtensionLength);
    chosen = ShownAmongParts(base, host_name, extension);
    if (!chosen) {
      // A part of its own: no entry, of any extension, shows under it yet.
      const std::string_view part = ClaimAliasPart(key);
      if (base.alias_part.empty())
        base.alias_part = part;
      else
        base.more_parts.push_back(part);
      chosen = WithExtension(std::string(part), extension);
    }
  }
  if (base.first_member.empty() || host_name < base.first_member) base.first_member = host_name;
  dos_name = Keep(*chosen);
  host_names_.emplace(dos_name, host_name);
}

}  // namespace machine
