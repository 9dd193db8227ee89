/*
 * Records what a run's file calls do to a board folder and works out from that record what a power
 * cut could leave behind. The overridden calls go through TestPlatform first and then log their
 * effect, while a hook on each call keeps the count that ties an effect to its call. statesAt
 * replays the effects logged before a chosen call, splitting each file into synced bytes and
 * cached writes, and then drops cached writes in different patterns. forEachPowerCut puts each
 * resulting state into the folder and runs the caller's check there.
 */
#include "support/power_cut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>

#include "support/files.h"

namespace badmark::testing {

// Canonical here because nameOf canonicalizes its paths too: lexically_relative compares text
// alone, so a board reached through a symbolic link would otherwise get names full of dots.
PowerCutPlatform::PowerCutPlatform(const std::string& boardDir)
    : board_(std::filesystem::weakly_canonical(boardDir).generic_string()) {
  onCall(
      [this](Call call, const std::string& path) { onCallMade(call, path); });
}

// `nth` counts from 1 and from this registration on, as `seen` starts at 0: matching calls made
// earlier do not count.
void PowerCutPlatform::otherWriteBefore(Call call, std::string on, int nth,
                                        std::string file, std::uint64_t offset,
                                        std::string bytes) {
  others_.push_back(
      {call, std::move(on), nth, std::move(file), offset, std::move(bytes)});
}

void PowerCutPlatform::onCallMade(Call call, const std::string& path) {
  // Counted before anything is logged, since log() files an effect under calls_ - 1. The first
  // call thus has index 0.
  ++calls_;
  for (OtherWrite& other : others_) {
    // The order of the tests matters: `seen` goes up only when both the kind and the path's ending
    // match. It passes `nth` once, so each registered write happens once.
    if (call != other.call || !path.ends_with(other.on) ||
        ++other.seen != other.nth) {
      continue;
    }
    const std::string full = board_ + "/" + other.file;
    std::string bytes = readFile(full);
    // The replaced range is clipped at the file's end, so a write across it lengthens the file:
    // "XY" at 3 in "0000" gives "000XY". An offset past the end makes replace throw.
    bytes.replace(static_cast<std::size_t>(other.offset), other.bytes.size(),
                  other.bytes);
    writeFile(full, bytes);
    log(Kind::WRITE, other.file, other.offset, other.bytes);
    // The sync puts the write on the model's disk at once, together with whatever was still cached
    // for the same file. Both effects carry the index of the call about to be made, so a cut just
    // before that call does not show them yet.
    log(Kind::SYNC, other.file);
  }
}

// A relative path is resolved against the working directory of the moment. The board folder itself
// comes out as ".", which syncDirectory relies on.
std::string PowerCutPlatform::nameOf(const std::string& path) const {
  const std::filesystem::path full =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path));
  return full.lexically_relative(board_).generic_string();
}

// Each effect belongs to the call being made, counted already by the hook.
void PowerCutPlatform::log(Kind kind, std::string file, std::uint64_t offset,
                           std::string bytes) {
  // With calls_ at 1 the effect gets index 0, so it first shows at cut 1, the cut after that call.
  effects_.push_back(
      {calls_ - 1, kind, std::move(file), offset, std::move(bytes)});
}

SysResult<int> PowerCutPlatform::open(const std::string& path, Access access,
                                      bool nonBlocking) {
  const SysResult<int> opened = TestPlatform::open(path, access, nonBlocking);
  // Later calls bring only the descriptor, so its name is kept here. A descriptor number used
  // again simply takes the new name.
  if (opened.ok()) names_[opened.value] = nameOf(path);
  return opened;
}

SysResult<int> PowerCutPlatform::openAppend(const std::string& path) {
  // Asked before the open, because afterwards the file is there either way and a creation could
  // not be told from a plain open.
  const bool existed = pathExists(path);
  const SysResult<int> opened = TestPlatform::openAppend(path);
  if (!opened.ok()) return opened;
  names_[opened.value] = nameOf(path);
  if (!existed) log(Kind::CREATE, names_[opened.value]);
  return opened;
}

SysResult<void> PowerCutPlatform::close(int fd) {
  names_.erase(fd);
  return TestPlatform::close(fd);
}

SysResult<std::size_t> PowerCutPlatform::pwrite(
    int fd, std::span<const std::uint8_t> buffer, std::uint64_t offset) {
  const SysResult<std::size_t> put = TestPlatform::pwrite(fd, buffer, offset);
  // A short write logs just the bytes that went in: 3 taken of 8 are logged as 3.
  if (put.value > 0) {
    log(Kind::WRITE, names_[fd], offset,
        std::string(buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(put.value)));
  }
  return put;
}

SysResult<std::size_t> PowerCutPlatform::append(
    int fd, std::span<const std::uint8_t> bytes) {
  // The size before the append is the offset where its bytes land; read afterwards it would
  // already include them.
  const SysResult<FileStatus> was = status(fd);
  const SysResult<std::size_t> put = TestPlatform::append(fd, bytes);
  if (put.value > 0) {
    log(Kind::APPEND, names_[fd], was.value.size,
        std::string(bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(put.value)));
  }
  return put;
}

SysResult<void> PowerCutPlatform::truncate(int fd, std::uint64_t length) {
  const SysResult<void> cut = TestPlatform::truncate(fd, length);
  if (cut.ok()) log(Kind::TRUNCATE, names_[fd], length);
  return cut;
}

SysResult<void> PowerCutPlatform::syncData(int fd) {
  const SysResult<void> synced = TestPlatform::syncData(fd);
  // A failed sync logs nothing, so the file's writes stay in the cache and can still be lost.
  if (synced.ok()) log(Kind::SYNC, names_[fd]);
  return synced;
}

SysResult<void> PowerCutPlatform::syncDirectory(const std::string& dir) {
  const SysResult<void> synced = TestPlatform::syncDirectory(dir);
  // Only a sync of the board folder itself settles its new files; one of another folder is passed
  // on but not logged.
  if (synced.ok() && nameOf(dir) == ".") log(Kind::SYNC_FOLDER, "");
  return synced;
}

namespace {

// Fills a gap before `offset` with zero bytes: "X" at 4 in "ab" gives "ab", two zeros, "X". Such
// gaps arise when an earlier write that lengthened the file is lost and a later one kept.
void put(std::string& file, std::uint64_t offset, std::string_view bytes) {
  const auto at = static_cast<std::size_t>(offset);
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
  file.replace(at, bytes.size(), bytes);
}

}  // namespace

// Works in two passes: the log up to `cut` is replayed into `disk`, then `add` builds one
// candidate state per pattern of loss. The cached lists point into effects_, which nothing changes
// meanwhile.
std::vector<CutState> PowerCutPlatform::statesAt(const DiskFiles& before,
                                                 std::size_t cut) const {
  // What the disk holds of each file, and what only the cache holds.
  struct OnDisk {
    std::string bytes;
    bool unsyncedNew = false;  // created, its folder not synced since
    std::vector<const Effect*> cached;
  };
  std::map<std::string, OnDisk> disk;
  for (const auto& [name, bytes] : before) disk[name].bytes = bytes;
  for (const Effect& e : effects_) {
    // Effects are logged in call order, so the first one at or past the cut ends the replay. Cut 0
    // leaves the files as in `before`.
    if (e.call >= cut) break;
    switch (e.kind) {
      case Kind::CREATE:
        disk[e.file] = OnDisk{};
        disk[e.file].unsyncedNew = true;
        break;
      case Kind::WRITE:
      case Kind::APPEND:
      case Kind::TRUNCATE:
        disk[e.file].cached.push_back(&e);
        break;
      case Kind::SYNC:
        // Applied in the order made, since writes may overlap or follow a truncation. unsyncedNew
        // stays as it is: a synced file whose folder is not synced can still vanish whole.
        for (const Effect* w : disk[e.file].cached) {
          if (w->kind == Kind::TRUNCATE) {
            disk[e.file].bytes.resize(static_cast<std::size_t>(w->offset));
          } else {
            put(disk[e.file].bytes, w->offset, w->bytes);
          }
        }
        disk[e.file].cached.clear();
        break;
      case Kind::SYNC_FOLDER:
        // Settles the names only; cached bytes stay cached.
        for (auto& [name, file] : disk) file.unsyncedNew = false;
        break;
    }
  }

  // How much of a cached write of a file stays: all, none or a part.
  using Kept = std::function<std::size_t(const std::string&, std::size_t,
                                         const Effect&)>;
  std::vector<CutState> states;
  std::set<DiskFiles> seen;
  // Builds the state in which `kept` tells, for each cached effect, how many of its leading bytes
  // survive. With `newGone`, files whose creation was not synced are left out whole.
  const auto add = [&](std::string lost, const Kept& kept, bool newGone) {
    DiskFiles files;
    for (const auto& [name, file] : disk) {
      if (file.unsyncedNew && newGone) continue;
      std::string bytes = file.bytes;
      for (std::size_t i = 0; i < file.cached.size(); ++i) {
        if (file.cached[i]->kind == Kind::TRUNCATE) {
          // A cut is kept whole or lost whole.
          if (kept(name, i, *file.cached[i]) > 0) {
            bytes.resize(static_cast<std::size_t>(file.cached[i]->offset));
          }
          continue;
        }
        const std::string& taken = file.cached[i]->bytes;
        // The minimum turns ALL into the full length of the write.
        const std::size_t n =
            std::min(kept(name, i, *file.cached[i]), taken.size());
        if (n > 0) put(bytes, file.cached[i]->offset, taken.substr(0, n));
      }
      files[name] = std::move(bytes);
    }
    // Different losses can give the same files; the first description wins and later ones are
    // dropped.
    if (seen.insert(files).second) states.push_back({lost, std::move(files)});
  };
  static constexpr std::size_t ALL = std::string::npos;
  add(
      "nothing", [](const auto&...) { return ALL; }, false);
  add(
      "every unsynced write and new file",
      [](const auto&...) -> std::size_t { return 0; }, true);
  add(
      "every new file", [](const auto&...) { return ALL; }, true);
  // Named, not bound, so that the lambdas below may capture it.
  for (const auto& entry : disk) {
    const std::string& name = entry.first;
    const auto& file = entry.second;
    const std::size_t count = file.cached.size();
    const std::string of =
        " of the " + std::to_string(count) + " unsynced writes of " + name;
    // With three cached writes, k = 0 loses all three and k = 2 only the third. Other files keep
    // everything meanwhile.
    for (std::size_t k = 0; k < count; ++k) {
      add(
          "the last " + std::to_string(count - k) + of,
          [&, k](const std::string& f, std::size_t i, const Effect&) {
            return f == name && i >= k ? 0 : ALL;
          },
          false);
      // A write in place or a truncation may be lost alone with later ones kept. Appends get tears
      // instead.
      if (file.cached[k]->kind != Kind::APPEND) {
        add(
            "write " + std::to_string(k + 1) + of,
            [&, k](const std::string& f, std::size_t i, const Effect&) {
              return f == name && i == k ? 0 : ALL;
            },
            false);
      } else {
        // An append torn at its half, and right after each line end in it:
        // a line end kept alone turns a cut line into a whole one.
        const std::string& bytes = file.cached[k]->bytes;
        std::set<std::size_t> tears = {bytes.size() / 2};
        // The bound leaves out a line end that closes the append, as a tear there would lose
        // nothing of it. "line1\n" is therefore torn only at its half, 3, which keeps "lin".
        for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
          if (bytes[at] == '\n') tears.insert(at + 1);
        }
        for (const std::size_t tear : tears) {
          add(
              "write " + std::to_string(k + 1) + of + " from byte " +
                  std::to_string(tear + 1) + " and those after it",
              [&, k, tear](const std::string& f, std::size_t i, const Effect&) {
                if (f != name || i < k) return ALL;
                return i == k ? tear : 0;
              },
              false);
        }
      }
    }
  }
  return states;
}

// Only the entries go, not `dir` itself, so a process working in it keeps its directory.
void writeState(const std::string& dir, const DiskFiles& files) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

void forEachPowerCut(const std::string& dir, const DiskFiles& before,
                     const PowerCutPlatform& recorded,
                     const std::function<void()>& check) {
  // The bound is inclusive: a run of 5 calls has 6 cuts, the last one after everything.
  for (std::size_t cut = 0; cut <= recorded.calls(); ++cut) {
    for (const CutState& state : recorded.statesAt(before, cut)) {
      const std::string at = cut == recorded.calls()
                                 ? "after the last"
                                 : "before call " + std::to_string(cut + 1);
      SCOPED_TRACE("power cut " + at + " of " +
                   std::to_string(recorded.calls()) + ", lost " + state.lost);
      // Rebuilt for each state, because `check` may change the files.
      writeState(dir, state.files);
      check();
    }
  }
}

}  // namespace badmark::testing
