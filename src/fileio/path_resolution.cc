#include "fileio/path_resolution.h"

#include <algorithm>
#include <filesystem>

#include "errors/run_context.h"
#include "fileio/ascii_case.h"
#include "fileio/errno_map.h"
#include "platform/platform.h"

namespace badmark {
namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Byte for byte, except that a to z equal A to Z; no locale takes part.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

// With the separator the directory is written with, or the host's, so
// that a path found is written one way ("C:\BBS\MSGS", "C:/BBS/MSGS").
std::string joined(const std::string& dir, const std::string& entry) {
  if (dir.empty()) return entry;
  if (dir.back() == '/' || dir.back() == HOST_SEPARATOR) return dir + entry;
  const bool slashesOnly = dir.find('/') != std::string::npos &&
                           dir.find(HOST_SEPARATOR) == std::string::npos;
  return dir + (slashesOnly ? '/' : HOST_SEPARATOR) + entry;
}

// The name as written stands whenever the system knows it, so that a file
// present but refused is never replaced by a twin in another case.
bool existsAsWritten(const std::string& name) {
  return !isNameUnknown(sys().pathStatus(name).error);
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    if (i > start) out.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

}  // namespace

bool hasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && isLetter(path[0]);
}

std::optional<std::string> DriveMap::add(std::string_view mapping) {
  if (mapping.size() < 2 || !isLetter(mapping[0]) || mapping[1] != '=') {
    return "a drive mapping is X=DIR, with X a letter from A to Z";
  }
  const char letter = upperAscii(mapping[0]);
  if (mapping.size() == 2) {
    return std::string("drive ") + letter + ": is mapped to no directory";
  }
  std::string& slot = directories_[static_cast<std::size_t>(letter - 'A')];
  // A second mapping could send a line to another board's files.
  if (!slot.empty())
    return std::string("drive ") + letter + ": is mapped twice";
  slot = mapping.substr(2);
  return std::nullopt;
}

bool DriveMap::any() const {
  for (const std::string& dir : directories_) {
    if (!dir.empty()) return true;
  }
  return false;
}

const std::string* DriveMap::directoryOf(char letter) const {
  if (!isLetter(letter)) return nullptr;
  const std::string& dir =
      directories_[static_cast<std::size_t>(upperAscii(letter) - 'A')];
  return dir.empty() ? nullptr : &dir;
}

const std::string* DriveMap::directoryHolding(
    const std::string& workingDirectory) const {
  if (workingDirectory.empty() || workingDirectory.front() != '/') {
    return nullptr;
  }
  // By name only: a mapping reached through a symbolic link is not seen
  // to hold the working directory the system reports.
  const auto folded = [&](const std::string& dir) {
    std::string out = (std::filesystem::path(workingDirectory) / dir)
                          .lexically_normal()
                          .string();
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
  };
  const std::string cwd = folded(".");
  const std::string* best = nullptr;
  std::size_t bestLength = 0;
  for (const std::string& dir : directories_) {
    if (dir.empty()) continue;
    const std::string root = folded(dir);
    const bool holds = cwd == root || root == "/" ||
                       (cwd.starts_with(root) && cwd[root.size()] == '/');
    if (holds && (best == nullptr || root.size() > bestLength)) {
      best = &dir;
      bestLength = root.size();
    }
  }
  return best;
}

namespace {

// Where a DOS reading of a name starts: the directory its first component
// is looked up in (empty for the current one), and whether that is a root
// ".." may not climb out of.
struct Start {
  std::string path;
  bool rooted = false;
  std::string_view rest;  // the name after a drive letter
};

// The reading's start, or none when the name's drive or root has no
// mapping (noted in `out` where the host has no drives of its own, which
// would have found the name as written).
std::optional<Start> startOf(std::string_view name, const DriveMap& drives,
                             const std::string& workingDirectory,
                             Resolution& out) {
  Start start{"", false, name};
  if (hasDriveLetter(name)) {
    const std::string* dir = drives.directoryOf(name[0]);
    if (dir == nullptr) {
      if (!HOST_HAS_DRIVES) out.unmappedDrive = upperAscii(name[0]);
      return std::nullopt;
    }
    // The mapped directory is the drive's root and its current directory.
    start = {*dir, true, name.substr(2)};
  } else if (name.front() == '\\') {
    // The root of the current drive, which DOS keeps for the process.
    const std::string* dir = drives.directoryHolding(workingDirectory);
    if (dir == nullptr) {
      if (!HOST_HAS_DRIVES) out.unmappedWorkingDirectory = workingDirectory;
      return std::nullopt;
    }
    start = {*dir, true, name};
  } else if (name.front() == '/') {
    start = {"/", true, name};
  }
  return start;
}

// Matches each component against its directory's entries without regard
// to case, from `start`; the path found, or in `out` why there is none.
std::optional<std::string> followComponents(const std::string& name,
                                            Start start, Resolution& out) {
  std::string& path = start.path;
  const std::vector<std::string> parts = components(start.rest);
  // What the reading found so far, and the rest as written.
  const auto readingFrom = [&](std::size_t next) {
    std::string reading = path;
    for (std::size_t i = next; i < parts.size(); ++i) {
      reading = joined(reading, parts[i]);
    }
    if (reading != name) out.dosReading = reading;
  };
  int depth = 0;
  for (std::size_t at = 0; at < parts.size(); ++at) {
    const std::string& component = parts[at];
    if (component == "." || component == "..") {
      if (component == ".." && start.rooted && --depth < 0) return std::nullopt;
      path = joined(path, component);
      continue;
    }
    ++depth;
    const std::string dir = path.empty() ? "." : path;
    const SysResult<std::vector<std::string>> entries =
        sys().listDirectory(dir);
    if (!entries.ok()) {
      readingFrom(at);
      if (!isNameUnknown(entries.error)) {
        out.refusedPath = dir;
        out.refusal = entries.error;
      }
      return std::nullopt;
    }
    std::vector<std::string> matches;
    for (const std::string& entry : entries.value) {
      if (sameIgnoringCase(entry, component)) matches.push_back(entry);
    }
    if (matches.empty()) {
      readingFrom(at);
      return std::nullopt;
    }
    if (matches.size() > 1) {
      std::sort(matches.begin(), matches.end());
      out.component = component;
      for (const std::string& match : matches) {
        out.candidates.push_back(joined(path, match));
      }
      return std::nullopt;
    }
    path = joined(path, matches.front());
  }
  return path;
}

}  // namespace

Resolution resolveName(const std::string& name, const DriveMap& drives,
                       const std::string& workingDirectory) {
  Resolution out;
  if (name.empty()) return out;
  if (existsAsWritten(name)) {
    out.hostPath = name;
    return out;
  }
  const std::optional<Start> start =
      startOf(name, drives, workingDirectory, out);
  if (!start) return out;
  // A name ending in a separator, or holding no component, is a directory.
  if (start->rest.empty() || isSeparator(start->rest.back())) return out;
  out.hostPath = followComponents(name, *start, out);
  return out;
}

}  // namespace badmark
