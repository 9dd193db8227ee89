#pragma once

#include <optional>
#include <string>

#include "fileio/file_claim.h"
#include "fileio/listed_files.h"

namespace badmark {

class LineSource;
struct Options;

// The lists and every base they name, found as a run finds them (after
// -C and --drive); a list or a base that is missing is left out, and
// nothing is printed or ended.
RunFiles findRunFiles(const Options& options, const std::string& cwd);

// Every line of MSGBASES, read from `list`; no base is looked for yet.
std::vector<ListedBase> readBaseList(LineSource& list);
// Finds the two files of `base` as a run finds them, once: a base already
// looked for is left as it was found.
void lookForBase(ListedBase& base, const Options& options,
                 const std::string& cwd);
// The host paths at which a run found its two lists.
struct ListHosts {
  std::string names;
  std::string bases;
};

// Gives `files` the two lists found at `lists` and the files of every base,
// for what must know them all before the first base is walked.
void lookForEveryFile(RunFiles& files, const ListHosts& lists,
                      const Options& options, const std::string& cwd);

// The label of the list or base file of `files` that a file made at `path`
// would be to a later run, when `path` does not exist: made where a
// symbolic link leads, or as a name that a list file or a listed base not
// found as written would find (the DOS reading takes any case). Nothing
// when `path` exists or no name would find it.
std::optional<std::string> madeRunFileLabel(const std::string& path,
                                            const RunFiles& files,
                                            const Options& options,
                                            const std::string& cwd);

}  // namespace badmark
