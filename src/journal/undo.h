#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/file_claim.h"
#include "fileio/listed_files.h"

namespace badmark {

// Where each mark of an undo went; they add up to `marks`.
struct UndoFigures {
  std::size_t marks = 0;
  std::size_t restored = 0;
  std::size_t alreadyUndone = 0;
  std::size_t leftAlone = 0;
  std::size_t kept = 0;
  bool damaged = false;
  // A file a mark made longer stays longer.
  bool leftLonger = false;

  // The summary line, ending with the run's exit status.
  std::string line(int status) const;
};

// What an undo is asked to do, and where it shows what it does.
struct UndoRequest {
  bool dryRun = false;
  // Only the marks made for these NITS lines, when any are given.
  std::vector<std::string> names;
  LockWait wait;
  // The arguments after the program name, for the journal's run record.
  std::span<const std::string> arguments;
  // The lists and bases the run would use now, found once the journal is
  // read.
  std::function<RunFiles()> findFiles;
  // A message written back, or that a dry run would write back.
  std::function<void(std::string_view base, std::int32_t message)> restored;
};

// Takes back the marks recorded in the journal at `path`, newest first,
// each only in a base that the current MSGBASES lists and only where that
// base still holds exactly what the mark wrote. Each mark taken back gets
// an undo record in the journal, so a second undo restores nothing more. A
// mark that cannot be taken back is left alone with the reason among the
// run's results, and the undo goes on.
void undoJournal(const std::string& path, const UndoRequest& request,
                 UndoFigures& figures);

}  // namespace badmark
