#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace badmark {

// Whether `path` begins with a drive: a letter and a colon ("C:").
bool hasDriveLetter(std::string_view path);

// Host directories standing for DOS drive letters, as "C=/srv/board" maps
// C: (in either case) to /srv/board. A directory is used as written.
class DriveMap {
 public:
  // Adds one "X=DIR" mapping. Returns why it is refused, ready to print:
  // X not a single letter, no "=", an empty DIR, or X already mapped.
  std::optional<std::string> add(std::string_view mapping);
  // The directory of drive `letter` (either case), or nullptr.
  const std::string* directoryOf(char letter) const;
  // Whether any drive is mapped.
  bool any() const;
  // The directory, as mapped, of the drive that holds `workingDirectory`
  // (an absolute host path): the deepest mapping that is that directory or
  // one of its parents, compared by name after "." and ".." are folded,
  // relative mappings taken from `workingDirectory`. nullptr when none is.
  const std::string* directoryHolding(
      const std::string& workingDirectory) const;

 private:
  std::array<std::string, 26> directories_;
};

// Where a name leads on this host. `hostPath` is set when the name leads to
// exactly one entry. When a component matched several entries, `component`
// is that component as written and `candidates` their host paths, sorted.
// `unmappedDrive` is the drive letter, upper case, of a name whose drive
// has no mapping.
struct Resolution {
  std::optional<std::string> hostPath;
  std::string component;
  std::vector<std::string> candidates;
  char unmappedDrive = 0;
  // Set for a name rooted on the current drive ("\BBS\MAIN") when no
  // mapping holds the working directory: that directory, empty when it was
  // not known.
  std::optional<std::string> unmappedWorkingDirectory;
  // Where the DOS reading of a name not found as written led: the entries
  // it matched, then the rest as written. Empty when it was not tried, or
  // led where the name as written does.
  std::string dosReading;
  // Set when the search was refused rather than finding nothing: the path
  // refused (a directory that cannot be read, a file that cannot be
  // opened) and the errno.
  std::string refusedPath;
  int refusal = 0;
};

// Resolves a name from a list file. The name as written wins when the
// system knows it. Only when it does not exist is it read as a DOS path:
// "\" and "/" separate components, "X:" goes through `drives`, and each
// component is matched against its directory's entries without regard to
// the case of a to z. A name that starts with "\" starts at the root of
// the current drive: the mapped directory that holds `workingDirectory`
// (an absolute path; the deepest such mapping), or none, and the name is
// absent. A name that starts with "/" is a host path. "." and ".." are
// kept as written, and ".." never leaves a drive's directory or the root.
// Creates and changes nothing; the entry found may be of any kind. An index
// is named by the line as read plus ".ndx" and resolved whole, so
// "MSGS\MAIN.ndx" finds msgs/main.NDX.
Resolution resolveName(const std::string& name, const DriveMap& drives,
                       const std::string& workingDirectory);

}  // namespace badmark
