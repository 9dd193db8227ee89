#include "fileio/line_source.h"

#include <span>
#include <string_view>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/errno_map.h"
#include "fileio/file_claim.h"
#include "fileio/file_failure.h"
#include "platform/platform.h"

namespace badmark {
namespace {

constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t NUL = 0x00;
constexpr std::uint8_t CTRL_Z = 0x1A;

// Text memory for one line. Far beyond any name or path, it keeps a list
// without line ends from exhausting the machine before the run can say so.
constexpr std::size_t MAX_LINE_BYTES = std::size_t{16} << 20;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// A byte order mark says it; without one, a block in which every other
// byte is NUL and none of the rest is can only be UTF-16 of Latin text.
// Anything else is bytes: a stray NUL, which the line rules drop, never
// makes a list UTF-16.
ListEncoding encodingOf(std::span<const std::uint8_t> block) {
  const std::string_view text(reinterpret_cast<const char*>(block.data()),
                              block.size());
  if (text.starts_with(UTF8_BOM)) return ListEncoding::UTF8_BOM;
  if (text.starts_with("\xFF\xFE")) return ListEncoding::UTF16_LE;
  if (text.starts_with("\xFE\xFF")) return ListEncoding::UTF16_BE;
  if (block.size() < 4 || block.size() % 2 != 0) return ListEncoding::BYTES;
  bool lowFirst = true;   // little-endian: text byte, then NUL
  bool highFirst = true;  // big-endian: NUL, then text byte
  for (std::size_t i = 0; i < block.size(); i += 2) {
    lowFirst = lowFirst && block[i] != NUL && block[i + 1] == NUL;
    highFirst = highFirst && block[i] == NUL && block[i + 1] != NUL;
  }
  if (lowFirst) return ListEncoding::UTF16_LE;
  if (highFirst) return ListEncoding::UTF16_BE;
  return ListEncoding::BYTES;
}

}  // namespace

void LineSource::open(const std::string& path, LockWait wait,
                      SourceLocation where) {
  if (file_.isOpen()) close(where);
  Platform& platform = sys();
  // Non-blocking, so that a FIFO named as a list cannot stall the run.
  const SysResult<int> opened = platform.open(path, Access::READ_ONLY, true);
  if (!opened.ok()) {
    raiseFileFailure(lineOpenNumber(opened.error), path, "open",
                     openReason(opened.error), where);
  }
  const int fd = opened.value;

  if (Claim claim = claimOpenedFile(fd, LockKind::SHARED, wait, path);
      claim.refusal != 0) {
    platform.close(fd);
    raiseFileFailure(claim.refusal, path, std::move(claim.operation),
                     std::move(claim.reason), where);
  }

  file_.hold(fd, path);
  live_ = true;
  ends_ = LineEnds::UNDECIDED;
  firstBlock_ = true;
  encoding_ = ListEncoding::BYTES;
  count_ = 0;
  position_ = 0;
}

std::optional<std::uint8_t> LineSource::takeByte(const SourceLocation& where) {
  if (!live_) return std::nullopt;
  if (position_ == count_) {
    flushOutput();
    const SysResult<std::size_t> got = sys().read(file_.fd(), buffer_);
    if (!got.ok()) {
      raiseFileFailure(transferNumber(got.error), file_.path(), "read",
                       transferReason(got.error), where);
    }
    if (got.value == 0) {
      firstBlock_ = false;
      live_ = false;
      return std::nullopt;
    }
    count_ = got.value;
    position_ = 0;
    if (firstBlock_) {
      firstBlock_ = false;
      encoding_ = encodingOf(std::span(buffer_).first(count_));
      if (encoding_ == ListEncoding::UTF8_BOM) position_ = UTF8_BOM.size();
      if (position_ == count_) return takeByte(where);
    }
  }
  const std::uint8_t byte = buffer_[position_++];
  if (byte == CTRL_Z) {
    putBack();  // the Ctrl-Z stays unread
    live_ = false;
    return std::nullopt;
  }
  return byte;
}

bool LineSource::atEnd(SourceLocation where) {
  if (!file_.isOpen()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  if (!takeByte(where)) return true;
  putBack();
  return false;
}

ListEncoding LineSource::encoding(SourceLocation where) {
  if (!file_.isOpen()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  if (firstBlock_) atEnd(where);
  return encoding_;
}

std::string LineSource::readLine(SourceLocation where) {
  if (!file_.isOpen()) raiseRunError(ERR_BAD_FILE_NAME_OR_NUMBER, where);
  std::optional<std::uint8_t> byte = takeByte(where);
  if (!byte) raiseRunError(ERR_INPUT_PAST_END, where);

  std::string line;
  bool afterLf = false;
  for (; byte; byte = takeByte(where)) {
    // An LF before any CR is the file's first line end: a host file, in
    // which no LF is text.
    if (*byte == LF && ends_ != LineEnds::CR) {
      ends_ = LineEnds::LF;
      return line;
    }
    // afterLf is never set in a host file, so every CR ends a line there.
    if (*byte == CR && !afterLf) {
      if (ends_ == LineEnds::UNDECIDED) ends_ = LineEnds::CR;
      if (const std::optional<std::uint8_t> next = takeByte(where)) {
        if (*next != LF) putBack();
      }
      return line;
    }
    if (*byte == NUL) {
      afterLf = false;
      continue;
    }
    if (line.size() == MAX_LINE_BYTES) {
      raiseRunError(ERR_OUT_OF_STRING_SPACE, where);
    }
    line.push_back(static_cast<char>(*byte));
    afterLf = *byte == LF;
  }
  return line;
}

void LineSource::close(SourceLocation where) {
  live_ = false;
  file_.close(where);
}

}  // namespace badmark
