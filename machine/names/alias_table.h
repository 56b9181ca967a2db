// The DOS names of the entries of one host directory, given once and kept for the whole
// process. A host name splits into its base (before the last dot that is not a leading one)
// and its extension; the base is what gets a DOS name part, and every host name of a base
// shows under that part: `dancing tunes.arc` and `dancing tunes.zip` are DANCIN~2.ARC and
// DANCIN~2.ZIP. A base whose upper-case form is a valid name part shows as itself (of bases
// that differ in case only, the first in byte order, so an upper-case one); every other base
// gets an alias part, the stem of up to six of its characters, '~' and the lowest number
// not yet taken for that stem. A host name that its base's part does not fit (a long
// extension, a case twin in its extension) gets an alias part of its own.
//
// The names given first depend on the names alone, so every process that reads the same
// directory shows the same aliases; a host name that comes later is named beside them, and
// nothing named is ever named again: a deleted entry keeps its DOS name reserved.
#pragma once

#include <cstddef>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace machine {

// Hashes text of any string type alike, for lookups by string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The base of a host name: what stands before its last dot that is not a leading one.
std::string_view HostBaseOf(std::string_view host_name);

// A host name and its DOS name, as the table holds them for as long as it lives.
struct NamedEntry {
  std::string_view host_name;
  std::string_view dos_name;
};

class AliasTable {
 public:
  AliasTable();
  AliasTable(const AliasTable&) = delete;
  AliasTable& operator=(const AliasTable&) = delete;

  // Names the host names that have no DOS name yet; gives every host name with its name,
  // in the order given.
  std::vector<NamedEntry> Name(const std::vector<std::string_view>& host_names);

  // The DOS name given to a host name; nullopt when it has none.
  std::optional<std::string_view> DosNameOf(std::string_view host_name) const;
  // The host name that a DOS name was given to; nullopt when none was.
  std::optional<std::string_view> HostNameOf(std::string_view dos_name) const;

  // The host name for a new entry of the DOS name (8.3, upper case, shown by no entry that
  // is there now), given that DOS name from now on: the host name it was given to before;
  // else, where its name part is the alias or the case variant of a base, that base with the
  // extension in the case of the base's host names (DANCIN~1.ZIP beside `dancing to
  // chips.arc` is `dancing to chips.zip`, CPM.ZIP beside `cpm.arc` is `cpm.zip`); else the
  // DOS name itself. Nullopt when those host names have other DOS names.
  std::optional<std::string> NameNewEntry(std::string_view dos_name);

 private:
  struct Base {
    bool shows_itself = false;    // owns its upper-case form as its name part
    std::string_view alias_part;  // empty until a host name of the base needs one
    std::vector<std::string_view> more_parts;
    std::string_view first_member;  // whose case new host names of the base follow
  };
  template <typename T>
  using ByText = std::pmr::unordered_map<std::string_view, T, TextHash, std::equal_to<>>;

  // A copy of the text that lasts as long as the table, ended by a NUL.
  std::string_view Keep(std::string_view text);
  Base& BaseOf(std::string_view key);
  // The DOS name that a host name of the base takes under a part that the base has; nullopt
  // when every such name is taken.
  std::optional<std::string> ShownAmongParts(const Base& base, std::string_view host_name,
                                             const std::string& extension) const;
  // The lowest alias part of the base's stem that no base owns, owned by it from now on.
  std::string_view ClaimAliasPart(std::string_view key);
  // Gives the host name its DOS name: `chosen`, or the one its base's parts give.
  void Give(std::string_view key, Base& base, std::string_view host_name,
            std::string_view& dos_name, std::optional<std::string> chosen = std::nullopt);

  // Where every text of the table lives; nothing in it is ever given back before the table
  // goes, as nothing named is ever named again.
  std::pmr::monotonic_buffer_resource texts_;
  ByText<std::string_view> dos_names_;   // host name -> DOS name
  ByText<std::string_view> host_names_;  // DOS name -> host name
  ByText<Base> bases_;                   // host base -> its parts
  ByText<std::string_view> owners_;      // name part -> the base that owns it
  ByText<unsigned> next_numbers_;        // stem -> the lowest number maybe free
  // The stem claimed last and its number: names in base order mostly share their stem.
  std::string_view next_stem_;
  unsigned* next_number_ = nullptr;
};

}  // namespace machine
