#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/path_resolution.h"
#include "platform/platform.h"

namespace badmark {

// The two lists a run reads, in the directory it runs in.
inline constexpr char NAME_LIST_FILE[] = "NITS";
inline constexpr char BASE_LIST_FILE[] = "MSGBASES";

// How reports name the base that line `lineNumber` of MSGBASES lists:
// "MSGBASES line 2".
std::string baseLineLabel(std::int32_t lineNumber);

// A file of the run as the lists name it, and which file it is now.
struct RunFile {
  std::string label;  // "NITS", "MSGBASES line 2 (far.ndx)"
  std::string hostPath;
  FileStatus status;
};

// A base as MSGBASES lists it, with its two files where they are found.
struct ListedBase {
  std::int32_t lineNumber = 0;
  std::string line;
  std::optional<RunFile> messageFile;
  std::optional<RunFile> indexFile;
  // Why a file of the base was not found: its path and the system's
  // refusal (0 when the name is simply unknown).
  std::string missingPath;
  int refusal = 0;
  // How each name was read, for the walk that holds the base and for the
  // warnings of a file not found; both once looked for.
  bool lookedFor = false;
  Resolution messageFound;
  Resolution indexFound;
};

// The run's two lists and every base MSGBASES names, with the files found
// for them; one that is missing is left out.
struct RunFiles {
  std::optional<RunFile> names;
  std::optional<RunFile> bases;
  std::vector<ListedBase> listed;
};

// The label of the file of `files` that `status` is, or nothing.
std::optional<std::string> runFileLabel(const RunFiles& files,
                                        const FileStatus& status);

}  // namespace badmark
