#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/source_location.h"
#include "fileio/file_claim.h"
#include "fileio/file_handle.h"

namespace badmark {

// What a list line holding an LF means under the line rules below, for the
// warnings that follow a quoted line. Only a list whose first line ends at
// a CR has such lines.
inline constexpr std::string_view LF_IN_LINE_WARNING =
    " holds an LF; the list's first line ends at a CR, so only CR and CR LF "
    "end its lines";

// What a list's first bytes say it is. A UTF-8 byte order mark is passed
// over; UTF-16 is read as bytes, so its names would match nothing, and is
// only reported: the caller refuses it.
enum class ListEncoding { BYTES, UTF8_BOM, UTF16_LE, UTF16_BE };

// A text list file read forwards line by line. The first line end decides
// the file's rules. When it is a CR (a file from a DOS program), a line
// ends at a CR that does not follow an LF directly, and LFs are text. When
// it is a lone LF (a file written on this host), every LF ends a line and
// so does every CR. Either way one LF directly after an ending CR belongs
// to the ending, NUL bytes are dropped and the first Ctrl-Z ends the file.
// While open, the file holds a shared lock, so that no cooperating writer
// can change it under the run. Every failure ends the run.
class LineSource {
 public:
  LineSource() = default;
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // A lock held by another process is tried again for `wait`.
  void open(const std::string& path, LockWait wait = {},
            SourceLocation where = SourceLocation::current());
  // True when no further line can be read; consumes nothing.
  bool atEnd(SourceLocation where = SourceLocation::current());
  // The next line without its ending; 62 when the source has ended.
  std::string readLine(SourceLocation where = SourceLocation::current());
  // What the first block of the file holds, reading it when no byte has
  // been read yet; consumes nothing but a UTF-8 byte order mark.
  ListEncoding encoding(SourceLocation where = SourceLocation::current());
  // Releases the file; does nothing when not open. A failing close
  // releases it all the same and then ends the run.
  void close(SourceLocation where = SourceLocation::current());

  bool isOpen() const { return file_.isOpen(); }

 private:
  static constexpr std::size_t BUFFER_SIZE = 512;

  // The next byte, or nothing at the end of the file or at a Ctrl-Z.
  std::optional<std::uint8_t> takeByte(const SourceLocation& where);
  void putBack() { --position_; }

  // Which rules the file's first line end chose; UNDECIDED until one is met.
  enum class LineEnds { UNDECIDED, CR, LF };

  // The descriptor, and the host path opened for the diagnostic of a
  // failure.
  FileHandle file_;
  bool live_ = false;
  LineEnds ends_ = LineEnds::UNDECIDED;
  // Decided by the first block read, while `firstBlock_` is still set.
  bool firstBlock_ = true;
  ListEncoding encoding_ = ListEncoding::BYTES;
  std::array<std::uint8_t, BUFFER_SIZE> buffer_{};
  std::size_t count_ = 0;
  std::size_t position_ = 0;
};

}  // namespace badmark
