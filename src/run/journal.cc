/*
 * Appends run and mark records to a journal file as JSON Lines, and ends the run when the system
 * refuses a step it depends on. Opening first looks at what the path already holds, then keeps one
 * append descriptor that writing and syncing share and that is also registered with the run's open
 * files. The output wrapper keeps the current base's names, puts them into a record for each
 * decided mark and syncs once for the batch. Other reports go straight to the inner output. A
 * base's names have to be set before its marks are decided, since each record takes them from the
 * last call.
 */
#include "run/journal.h"

#include <cerrno>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/errno_map.h"
#include "fileio/file_failure.h"
#include "fileio/path_resolution.h"
#include "fileio/quoted_text.h"
#include "platform/platform.h"
#include "run/cp437.h"

namespace badmark {
namespace {

// A refused journal call: a full disk is 61 whatever the call, a device
// fault its own number, anything else as the record files map it.
std::uint16_t journalNumber(int error, bool opening) {
  if (const std::uint16_t fault = deviceFaultNumber(error)) return fault;
  if (isMediumFull(error)) return ERR_DISK_FULL;
  return opening ? recordOpenNumber(error, RecordOpenStep::OPEN)
                 : transferNumber(error);
}

std::string dumped(const nlohmann::ordered_json& record) {
  // Indent -1 keeps the record on one line, and line ends inside strings come out escaped, so a
  // record cannot span two lines. With the default error handler dump would throw on bytes that
  // are not UTF-8.
  return record.dump(-1, ' ', false,
                     nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

Journal::~Journal() {
  // The closer registered in open sets fd_ to -1, so a descriptor it has closed is not closed
  // again. The entry is removed because its lambda holds this object's address.
  if (fd_ >= 0) {
    runContext().openFiles.remove(this);
    sys().close(fd_);
  }
}

void Journal::fail(std::uint16_t number, std::string operation,
                   std::string reason) {
  raiseFileFailure(number, path_, std::move(operation), std::move(reason),
                   SourceLocation::current());
}

void Journal::open(const std::string& path) {
  Platform& platform = sys();
  path_ = path;
  runContext().diagnosis.nameFile(escapedBytes(path),
                                  "journal " + escapedBytes(path));
  // The last byte of what is there: a record cut short has no line end.
  bool endLine = false;
  // A journal begins with a record, even one cut short; a list or a base
  // named by mistake must not have records appended to it.
  bool foreign = false;
  // A separate read-only look, because openAppend may create the file and a foreign one must be
  // refused before that. Failure here is no error: both flags stay false and openAppend decides.
  const SysResult<int> existing = platform.open(path, Access::READ_ONLY, true);
  if (existing.ok()) {
    const SysResult<FileStatus> status = platform.status(existing.value);
    // A size above 0 keeps the offset size - 1 valid below; an empty file passes as a new journal.
    if (status.ok() && status.value.kind == FileKind::REGULAR &&
        status.value.size > 0) {
      std::uint8_t last[1] = {0};
      const SysResult<std::size_t> got =
          platform.pread(existing.value, last, status.value.size - 1);
      endLine = got.ok() && got.value == 1 && last[0] != '\n';
      static constexpr std::string_view START = "{\"v\":";
      std::uint8_t first[START.size()] = {};
      const SysResult<std::size_t> head =
          platform.pread(existing.value, first, 0);
      // Only the bytes actually read are compared. A file holding just {"v is 3 bytes and equals
      // the first 3 of START, so it passes as a cut record; one holding BBS is refused.
      foreign = head.ok() &&
                START.substr(0, head.value) !=
                    std::string_view(reinterpret_cast<const char*>(first),
                                     head.value);
    }
    platform.close(existing.value);
  }
  if (foreign) {
    fail(ERR_PATH_FILE_ACCESS, "open",
         "holds something other than journal records");
  }

  const SysResult<int> opened = platform.openAppend(path);
  if (!opened.ok()) {
    fail(journalNumber(opened.error, true), "open", openReason(opened.error));
  }
  fd_ = opened.value;
  runContext().openFiles.add(this, [this] {
    // fd_ is cleared before the close, so a failure raised below leaves the destructor nothing to
    // close twice.
    const int fd = fd_;
    fd_ = -1;
    runContext().openFiles.remove(this);
    if (const int error = sys().close(fd).error) {
      fail(journalNumber(error, false), "close", transferReason(error));
    }
  });
  // Asked of the descriptor itself, so the answer is about the file the records will go to, even
  // when the earlier look could not open it.
  const SysResult<FileStatus> status = platform.status(fd_);
  if (!status.ok() || status.value.kind != FileKind::REGULAR) {
    fail(ERR_PATH_FILE_ACCESS, "open", "is not a regular file");
  }
  // Done only once the file is known to be regular. The next sync covers this byte along with the
  // records after it.
  if (endLine) {
    static constexpr std::uint8_t NEWLINE[] = {'\n'};
    const SysResult<std::size_t> put = platform.append(fd_, NEWLINE);
    if (!put.ok()) {
      fail(journalNumber(put.error, false), "write", transferReason(put.error));
    }
  }
}

void Journal::append(const nlohmann::ordered_json& record) {
  write(record);
  sync();
}

void Journal::write(const nlohmann::ordered_json& record) {
  const std::string line = dumped(record) + "\n";
  const std::span<const std::uint8_t> bytes = textBytes(line);
  flushOutput();
  const SysResult<std::size_t> put = sys().append(fd_, bytes);
  if (!put.ok()) {
    fail(journalNumber(put.error, false), "write", transferReason(put.error));
  }
  // A short append counts as a full disk: 120 of 300 bytes taken ends the run with 61. The part
  // written stays without a line end, which the next open supplies.
  if (put.value < bytes.size()) {
    fail(ERR_DISK_FULL, "write",
         "the disk took " + std::to_string(put.value) + " of " +
             std::to_string(bytes.size()) + " bytes");
  }
}

void Journal::sync() {
  if (const int error = sys().syncData(fd_).error) {
    fail(journalNumber(error, false), "sync", transferReason(error));
  }
}

nlohmann::ordered_json runRecord(std::span<const std::string> arguments) {
  nlohmann::ordered_json args = nlohmann::ordered_json::array();
  for (const std::string& argument : arguments) {
    args.push_back(hostText(argument));
  }
  const SysResult<std::string> time = sys().utcTime();
  const SysResult<std::string> cwd = sys().currentDirectory();
  // ordered_json keeps the keys in this order. "v" must stay first, because open accepts an
  // existing file only if it begins with {"v":. A clock or working directory that cannot be read
  // gives an empty string and does not stop the run.
  return {{"v", JOURNAL_VERSION},
          {"type", "run"},
          {"time", time.ok() ? time.value : ""},
          {"version", BADMARK_VERSION},
          {"cwd", cwd.ok() ? hostText(cwd.value) : ""},
          {"args", args}};
}

std::string cp437Text(std::string_view bytes) {
  std::string out;
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (const char c : bytes) appendCp437(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    // High half first, always two digits: 0xE2 gives "e2" and 0x0A gives "0a".
    out.push_back(DIGITS[byte >> 4]);
    out.push_back(DIGITS[byte & 0xF]);
  }
  return out;
}

std::string hexBytes(std::string_view bytes) {
  return hexBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            bytes.size()));
}

// The string returned still holds the raw bytes; U+FFFD appears only when dumped writes the
// record.
std::string hostText(std::string_view bytes) {
  // The serializer's replacement handles any byte that is not UTF-8.
  return std::string(bytes);
}

std::string absolutePath(const std::string& hostPath, const std::string& cwd) {
  if (!hostPath.empty() && hostPath.front() == '/') return hostPath;
  if (cwd.empty()) return hostPath;
  // A working directory on a drive (C:/BBS) is Windows': there a name with
  // a drive, or rooted at a backslash, does not start from it either.
  if (hasDriveLetter(cwd) &&
      (hasDriveLetter(hostPath) ||
       (!hostPath.empty() && hostPath.front() == '\\'))) {
    return hostPath;
  }
  // "/bbs" and "MSGS/A" give "/bbs/MSGS/A", while "/" gives "/MSGS/A" with no doubled slash.
  // cwd.back() relies on the empty case having returned above.
  return cwd + (cwd.back() == '/' ? "" : "/") + hostPath;
}

void JournalingOutput::setBase(const std::string& listed,
                               const std::string& hostPath,
                               const std::string& indexHostPath,
                               const std::string& cwd) {
  listed_ = listed;
  host_ = absolutePath(hostPath, cwd);
  indexHost_ = absolutePath(indexHostPath, cwd);
}

void JournalingOutput::figure(std::string_view label, std::int32_t value) {
  inner_.figure(label, value);
}

void JournalingOutput::entryRead(std::int32_t indexPosition) {
  inner_.entryRead(indexPosition);
}

void JournalingOutput::mark(const MarkInHand& message) { inner_.mark(message); }

// A sync that fails does not return, so the caller cannot go on to write marks whose records may
// not be on the disk.
void JournalingOutput::marksDecided() { journal_.sync(); }

// Names and paths go in twice, readable and as hex, since the readable form of a host path can
// lose bytes that are not UTF-8. "v" comes first here too, for open's check. The "pattern" key is
// left out, not set false, for a plain name.
void JournalingOutput::markDecided(const MarkInHand& message) {
  nlohmann::ordered_json record = {
      {"v", JOURNAL_VERSION},
      {"type", "mark"},
      {"base", hostText(listed_)},
      {"base_hex", hexBytes(listed_)},
      {"host", hostText(host_)},
      {"host_hex", hexBytes(host_)},
      {"index_host", hostText(indexHost_)},
      {"index_host_hex", hexBytes(indexHost_)},
      {"index", message.indexPosition},
      {"record", message.recordNumber},
      {"message", message.messageNumber},
      {"name", cp437Text(message.listedName)},
      {"name_hex", hexBytes(message.listedName)},
      {"field", message.inFieldA ? "A" : "B"},
      {"field_a", cp437Text(message.fieldA)},
      {"field_a_hex", hexBytes(message.fieldA)},
      {"field_b", cp437Text(message.fieldB)},
      {"field_b_hex", hexBytes(message.fieldB)},
      {"status_before", message.statusBefore},
      {"status_after", message.statusAfter},
      {"entry_before", hexBytes(message.entryBefore)},
      {"entry_after", hexBytes(message.entryAfter)}};
  // "name" is the NITS line that matched; a pattern says so.
  if (message.listedPattern) record["pattern"] = true;
  // Written without a sync; marksDecided waits for the whole batch.
  journal_.write(record);
}

}  // namespace badmark
