#include "machine/drives/host_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace machine {
namespace {

// Set by the signal, cleared before the reports are read.
std::atomic<bool> g_reported{true};
// The watch's descriptor and its status flags without O_ASYNC, for the handler.
std::atomic<int> g_fd{-1};
std::atomic<int> g_quiet_flags{0};

// Signals since the reports were last taken, and whether the handler turned them off.
std::atomic<int> g_signals{0};
std::atomic<bool> g_quiet{false};

// One signal is enough until the reports are taken: at the second, the handler turns the
// signals off (so a lone report costs no more than its signal, and a burst of them two
// signals), and TakeReports turns them on again before it reads. g_reported is set last,
// so that a reading that takes it (on another thread) finds g_quiet set too.
void NoteReport(int) {
  const int saved = errno;
  const int fd = g_fd.load();
  if (g_signals.fetch_add(1) >= 1 && fd >= 0 && !g_quiet.load()) {
    g_quiet.store(true);
    fcntl(fd, F_SETFL, g_quiet_flags.load());
  }
  g_reported.store(true);
  errno = saved;
}

struct Link {
  int wd;
  std::string next;  // the name on the way below that directory; empty at the path's end
};

struct GuardState {
  std::vector<Link> links;
  bool stands = true;
  bool ended = false;  // the host ended one of its watches: it never stands again
};

// Watches by descriptor with their users, and the guards; they live as long as the process.
std::map<int, uint32_t>& Users() {
  static auto* users = new std::map<int, uint32_t>;
  return *users;
}

std::map<HostWatch::GuardId, GuardState>& Guards() {
  static auto* guards = new std::map<HostWatch::GuardId, GuardState>;
  return *guards;
}

}  // namespace

HostWatch& HostWatch::Get() {
  static auto* watch = new HostWatch;
  return *watch;
}

HostWatch::HostWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) return;
  struct sigaction action = {};
  action.sa_handler = NoteReport;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous = {};
  // Another user of SIGIO in the process keeps it; reports are then read on every use.
  if (sigaction(SIGIO, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) return;
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return;
  g_quiet_flags.store(flags & ~O_ASYNC, std::memory_order_relaxed);
  g_fd.store(fd_, std::memory_order_relaxed);
  if (sigaction(SIGIO, &action, nullptr) != 0) return;
  signalled_ = fcntl(fd_, F_SETOWN, getpid()) == 0 && Arm();
}

bool HostWatch::Arm() { return fcntl(fd_, F_SETFL, g_quiet_flags.load() | O_ASYNC) == 0; }

int HostWatch::Add(const std::filesystem::path& dir, uint32_t mask) {
  if (fd_ < 0) return -1;
  const int wd = inotify_add_watch(fd_, dir.c_str(), mask);
  if (wd >= 0) ++Users()[wd];
  return wd;
}

void HostWatch::Remove(int wd) {
  const auto found = Users().find(wd);
  if (found == Users().end()) return;  // the host ended it
  if (--found->second > 0) return;
  Users().erase(found);
  inotify_rm_watch(fd_, wd);
}

void HostWatch::TakeReports() {
  if (fd_ < 0) return;
  if (signalled_ && !g_reported.exchange(false)) return;
  // Armed before the reading: a report queued after it signals again. Where it cannot be
  // armed, every call reads.
  g_signals.store(0);
  if (signalled_ && g_quiet.exchange(false) && !Arm()) signalled_ = false;
  alignas(inotify_event) char buffer[16384];
  while (true) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      return;  // EAGAIN: nothing more
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      Apply(*event);
    }
    // Room for one more report of the longest name: every one queued has been read, and one
    // that comes later signals again.
    if (signalled_ &&
        static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
      return;
  }
}

void HostWatch::Apply(const inotify_event& event) {
  const bool overflow = (event.mask & IN_Q_OVERFLOW) != 0;
  const std::string_view name = event.len > 0 ? std::string_view(event.name) : "";
  for (auto& [id, guard] : Guards()) {
    if ((event.mask & IN_IGNORED) &&
        std::any_of(guard.links.begin(), guard.links.end(),
                    [&](const Link& link) { return link.wd == event.wd; }))
      guard.ended = true;
    if (!guard.stands) continue;
    guard.stands =
        overflow || std::none_of(guard.links.begin(), guard.links.end(), [&](const Link& link) {
          // A change of the directory itself, or of the
          // next name on the way.
          return link.wd == event.wd && (name.empty() || name == link.next);
        });
  }
  if (event.mask & IN_IGNORED) Users().erase(event.wd);  // the host ended the watch
  if (listener_ != nullptr) listener_(event);
}

std::optional<HostWatch::GuardId> HostWatch::Guard(const std::filesystem::path& path) {
  if (fd_ < 0 || !path.is_absolute()) return std::nullopt;
  std::error_code error;
  if (std::filesystem::canonical(path, error) != path || error) return std::nullopt;
  GuardState guard;
  std::filesystem::path at = path.root_path();
  const auto undo = [&] {
    for (const Link& link : guard.links) Remove(link.wd);
  };
  const std::filesystem::path below_root = path.relative_path();
  for (auto part = below_root.begin();; ++part) {
    const bool end = part == below_root.end();
    // The parent is watched for its names too: a directory that is open somewhere is removed
    // with no report about itself until it is closed.
    const bool parent = !end && std::next(part) == below_root.end();
    const uint32_t mask = end ? kGuardedChanges : parent ? kParentChanges : kAncestorChanges;
    const int wd = Add(at, mask | IN_MASK_ADD);
    if (wd < 0) {
      undo();
      return std::nullopt;
    }
    guard.links.push_back({wd, end ? std::string() : part->string()});
    if (end) break;
    at /= *part;
  }
  static GuardId next_id = 0;
  const GuardId id = ++next_id;
  Guards()[id] = std::move(guard);
  return id;
}

bool HostWatch::Stands(GuardId guard) {
  TakeReports();
  const auto found = Guards().find(guard);
  return found != Guards().end() && found->second.stands;
}

void HostWatch::Renew(GuardId guard) {
  const auto found = Guards().find(guard);
  if (found != Guards().end()) found->second.stands = !found->second.ended;
}

void HostWatch::Release(GuardId guard) {
  const auto found = Guards().find(guard);
  if (found == Guards().end()) return;
  for (const Link& link : found->second.links) Remove(link.wd);
  Guards().erase(found);
}

}  // namespace machine
