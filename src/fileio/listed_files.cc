/*
 * Labels a base's line, and finds which of the run's files a status belongs to.
 */
#include "fileio/listed_files.h"

namespace badmark {

std::string baseLineLabel(std::int32_t lineNumber) {
  return std::string(BASE_LIST_FILE) + " line " + std::to_string(lineNumber);
}

std::optional<std::string> runFileLabel(const RunFiles& files,
                                        const FileStatus& status) {
  // Files are compared by status, not by path, and the first match wins: if two entries are the
  // same file, the earlier one's label is returned.
  for (const std::optional<RunFile>* file : {&files.names, &files.bases}) {
    if (*file && sameFile((*file)->status, status)) return (*file)->label;
  }
  for (const ListedBase& base : files.listed) {
    for (const std::optional<RunFile>* file :
         {&base.messageFile, &base.indexFile}) {
      if (*file && sameFile((*file)->status, status)) return (*file)->label;
    }
  }
  return std::nullopt;
}

}  // namespace badmark
