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
  // Names the host names that have no DOS name yet; gives every host name with its name.
  std::vector<NamedEntry> Name(std::vector<std::string> host_names);

  // The DOS name given to a host name; null when it has none.
  const std::string* DosNameOf(std::string_view host_name) const;
  // The host name that a DOS name was given to; null when none was.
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
    bool shows_itself = false;  // owns its upper-case form as its name part
    std::string alias_part;     // empty until a host name of the base needs one
    std::vector<std::string> more_parts;
    std::string_view first_member;  // whose case new host names of the base follow
  };
  struct Choice {
    std::string dos_name;
    std::string new_part;  // an alias part to claim first, when not empty
    std::string stem;      // and the stem whose number it takes
    unsigned number = 0;
  };
  template <typename T>
  using ByText = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

  Base& BaseOf(std::string_view key);
  Choice Choose(std::string_view key, const Base& base, std::string_view host_name) const;
  void Give(std::string_view key, Base& base, std::string_view host_name, std::string& dos_name,
            std::optional<std::string> chosen = std::nullopt);

  // Host name -> DOS name. Its keys are where the table keeps every host name; the views
  // below point into them.
  ByText<std::string> dos_names_;
  ByText<std::string_view> host_names_;               // DOS name -> host name
  std::unordered_map<std::string_view, Base> bases_;  // host base -> its parts
  ByText<std::string_view> owners_;                   // name part -> the base that owns it
  ByText<unsigned> next_numbers_;                     // stem -> the lowest number maybe free
};

}  // namespace machine
