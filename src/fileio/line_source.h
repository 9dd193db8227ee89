#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/source_location.h"

namespace badmark {

// What a list line holding an LF means under the line rules below, for the
// warnings that follow a quoted line.
inline constexpr std::string_view LF_IN_LINE_WARNING =
    " holds an LF; lines end at CR or CR LF, so a file with LF line ends "
    "is read as one line";

// A text list file read forwards line by line. A line ends at a CR that
// does not follow an LF directly, with one LF after it belonging to the
// ending; NUL bytes are dropped; the first Ctrl-Z ends the file. While
// open, the file holds a shared lock, so that no cooperating writer can
// change it under the run. Every failure ends the run.
class LineSource {
 public:
  LineSource() = default;
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;
  ~LineSource();

  void open(const std::string& path,
            SourceLocation where = SourceLocation::current());
  // True when no further line can be read; consumes nothing.
  bool atEnd(SourceLocation where = SourceLocation::current());
  // The next line without its ending; 62 when the source has ended.
  std::string readLine(SourceLocation where = SourceLocation::current());
  // Releases the file; does nothing when not open. A failing close
  // releases it all the same and then ends the run.
  void close(SourceLocation where = SourceLocation::current());

  bool isOpen() const { return fd_ >= 0; }

 private:
  static constexpr std::size_t BUFFER_SIZE = 512;

  // The next byte, or nothing at the end of the file or at a Ctrl-Z.
  std::optional<std::uint8_t> takeByte(const SourceLocation& where);
  void putBack() { --position_; }

  int fd_ = -1;
  // The host path opened, for the diagnostic of a failure.
  std::string path_;
  bool live_ = false;
  std::array<std::uint8_t, BUFFER_SIZE> buffer_{};
  std::size_t count_ = 0;
  std::size_t position_ = 0;
};

}  // namespace badmark
