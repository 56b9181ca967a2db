#include "machine/names/directory_cache.h"

#include <sys/inotify.h>

#include <algorithm>
#include <map>
#include <string>

#include "machine/drives/host_watch.h"

namespace machine {
namespace {

// Events that end what is known of the directory itself.
constexpr uint32_t kDirectoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr size_t kMostKept = 16;

// The alias table of every directory that this process has named. Like the cache, it lives
// until the process ends and is never taken apart.
std::map<DirectoryIdentity, std::shared_ptr<AliasTable>>& AliasTables() {
  static auto* tables = new std::map<DirectoryIdentity, std::shared_ptr<AliasTable>>;
  return *tables;
}

std::shared_ptr<AliasTable> AliasTableOf(const DirectoryIdentity& dir) {
  auto& table = AliasTables()[dir];
  if (!table) table = std::make_shared<AliasTable>();
  return table;
}

class DirectoryCache;
DirectoryCache& Cache();

class DirectoryCache {
 public:
  DirectoryCache() : watch_(HostWatch::Get()) {
    watch_.SetListener([](const inotify_event& event) { Cache().Apply(event); });
  }
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;

  std::shared_ptr<DirectoryNames> Kept(const std::filesystem::path& dir) {
    if (!watch_.ok()) return nullptr;
    watch_.TakeReports();
    const auto found = kept_.find(dir.native());
    if (found == kept_.end()) return nullptr;
    // While its guard stands, the path leads where it led; else it is looked at again.
    const auto& guard = found->second.guard;
    if (!guard || !watch_.Stands(*guard)) {
      const auto now = LookAtDirectory(dir);
      if (!now || now->identity != found->second.identity) {
        Drop(found);  // the path leads elsewhere now
        return nullptr;
      }
      if (guard) watch_.Renew(*guard);
    }
    found->second.used = ++uses_;
    return found->second.names;
  }

  void Apply(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      while (!kept_.empty()) Drop(kept_.begin());
      return;
    }
    const auto entry = std::find_if(kept_.begin(), kept_.end(),
                                    [&](const auto& k) { return k.second.wd == event.wd; });
    if (entry == kept_.end()) return;
    const bool about_itself = event.len == 0;
    if ((event.mask & kDirectoryGone) || (about_itself && (event.mask & IN_ATTRIB))) {
      if (event.mask & IN_DELETE_SELF) AliasTables().erase(entry->second.identity);
      Drop(entry);  // an ended watch is let go of once more to no effect
      return;
    }
    if (about_itself) return;
    const std::string_view name = event.name;
    if (event.mask & (IN_CREATE | IN_MOVED_TO))
      entry->second.names->Add(
          name, (event.mask & IN_ISDIR) ? ListedKind::kDirectory : ListedKind::kOther);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM)) entry->second.names->Remove(name);
  }

  bool Stands(const std::filesystem::path& dir) {
    if (!watch_.ok()) return false;
    watch_.TakeReports();
    const auto found = kept_.find(dir.native());
    return found != kept_.end() && found->second.guard && watch_.Stands(*found->second.guard);
  }

  std::shared_ptr<DirectoryNames> Current(const std::filesystem::path& dir) {
    if (auto names = Kept(dir)) return names;
    // The watches come first, so that no change after the reading goes unseen.
    const int wd = watch_.Add(dir);
    const bool shared = wd >= 0 && std::any_of(kept_.begin(), kept_.end(),
                                               [&](const auto& k) { return k.second.wd == wd; });
    const auto guard = wd >= 0 && !shared ? watch_.Guard(dir) : std::nullopt;
    const auto let_go = [&] {
      if (wd >= 0) watch_.Remove(wd);
      if (guard) watch_.Release(*guard);
    };
    const auto before = LookAtDirectory(dir);
    auto names = before ? ReadHostListing(dir) : std::nullopt;
    const auto after = names ? LookAtDirectory(dir) : std::nullopt;
    if (!names) {
      let_go();
      return nullptr;
    }
    // A reading during which the path came to lead elsewhere belongs to no one directory.
    const bool same = after && before->identity == after->identity;
    auto current = std::make_shared<DirectoryNames>(
        *names, same ? AliasTableOf(after->identity) : std::make_shared<AliasTable>());
    if (wd < 0 || shared || !same) {
      let_go();
      return current;
    }
    if (kept_.size() >= kMostKept)
      Drop(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
        return a.second.used < b.second.used;
      }));
    kept_[dir.native()] = Kept_{wd, guard, after->identity, current, ++uses_};
    return current;
  }

  void Forget(const DirectoryIdentity& dir) {
    for (auto entry = kept_.begin(); entry != kept_.end();) {
      const auto next = std::next(entry);
      if (entry->second.identity == dir) Drop(entry);
      entry = next;
    }
    AliasTables().erase(dir);
  }

 private:
  struct Kept_ {
    int wd;
    std::optional<HostWatch::GuardId> guard;  // none: the path is looked at on every use
    DirectoryIdentity identity;
    std::shared_ptr<DirectoryNames> names;
    uint64_t used;
  };
  using Entry = std::map<std::string, Kept_>::iterator;

  void Drop(Entry entry) {
    watch_.Remove(entry->second.wd);
    if (entry->second.guard) watch_.Release(*entry->second.guard);
    kept_.erase(entry);
  }

  HostWatch& watch_;
  std::map<std::string, Kept_> kept_;
  uint64_t uses_ = 0;
};

DirectoryCache& Cache() {
  static auto* cache = new DirectoryCache;
  return *cache;
}

}  // namespace

std::shared_ptr<const DirectoryNames> CurrentNames(const std::filesystem::path& dir) {
  return Cache().Current(dir);
}

std::shared_ptr<const DirectoryNames> KeptNames(const std::filesystem::path& dir) {
  return Cache().Kept(dir);
}

bool KeptDirectoryStands(const std::filesystem::path& dir) { return Cache().Stands(dir); }

bool NamedBefore(const DirectoryIdentity& dir) { return AliasTables().contains(dir); }

void ForgetDirectory(const DirectoryIdentity& dir) { Cache().Forget(dir); }

}  // namespace machine
