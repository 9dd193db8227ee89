#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "errors/source_location.h"
#include "fileio/file_claim.h"
#include "fileio/listed_files.h"
#include "fileio/record_file.h"

namespace badmark {

struct Options;
struct RunContext;

// A base held for its walk: the MSGBASES line that names it, the host
// paths of its two files, and both files open and locked.
struct HeldBase {
  std::int32_t lineNumber = 0;
  std::string path;
  std::string host;
  std::string indexHost;
  RecordFile messageFile;
  RecordFile indexFile;
  // Both paths name one file; only a check holds such a base.
  bool indexIsMessageFile = false;
};

// Finds the two list files, and holds the bases MSGBASES lists one at a
// time, each looked for once in the run. A file not found shows its
// missing-file line through `missing` (line 0 for a list file) and ends the
// run with 1, or, for a base with --keep-going, is passed over; a base locked
// by another is passed over with --keep-going and ends the run with 70 without
// it, and one whose index is its message file the same way with 75 (a check
// holds it, to report).
class BaseFinder {
 public:
  // `name` is a file of the base listed as `listed`; a list file is line 0,
  // listed as its name.
  using MissingLine =
      std::function<void(std::int32_t lineNumber, const std::string& listed,
                         const std::string& name)>;
  // A file of a base that --keep-going passes over as locked by another,
  // told the same way, after its line on standard error.
  using LockedFile = MissingLine;

  // Its warnings, diagnostics and results go to `run`.
  BaseFinder(const Options& options, RunContext& run, MissingLine missing,
             LockedFile locked = {});

  // The host path of list file `name`.
  std::string listFile(const std::string& name);
  // Opens both files of the base `listed`, looked for now unless the run
  // has already, into `base`, read-only with a dry run or a check. False
  // when the base is passed over; nothing is left open then.
  // A failure of the opens is reported at `where`.
  bool hold(ListedBase& listed, HeldBase& base,
            SourceLocation where = SourceLocation::current());
  // The run's exit status once every base is done: a base passed over as
  // locked, then one passed over as missing, win over `done`.
  int status(int done) const;

 private:
  bool find(std::int32_t lineNumber, const std::string& path,
            const Resolution& found, std::string& host);
  bool open(RecordFile& file, std::int32_t lineNumber, const std::string& path,
            const std::string& host, std::int16_t recordLength,
            const SourceLocation& where);
  void missingBase(std::int32_t lineNumber, const std::string& path);
  bool sameFileAt(const std::string& host, const std::string& indexHost) const;
  void refuseIndexAsMessageFile(std::int32_t lineNumber,
                                const std::string& path, const HeldBase& base,
                                const SourceLocation& where);

  const Options& options_;
  RunContext& run_;
  Platform& platform_;
  MissingLine missing_;
  LockedFile locked_;
  // Where a DOS name rooted without a drive letter starts; none known
  // leaves such names absent.
  const std::string cwd_;
  const LockWait wait_;
  const RecordAccess access_;
  // The MSGBASES line of the base being held, as listed.
  std::string listed_;
  bool skippedMissing_ = false;
  bool skippedLocked_ = false;
  bool skippedUnusable_ = false;
};

}  // namespace badmark
