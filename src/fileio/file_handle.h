#pragma once

#include <cstdint>
#include <string>

#include "errors/source_location.h"
#include "fileio/errno_map.h"

namespace badmark {

// The descriptor of one open file and the path it was opened by. While it
// holds a descriptor the handle is in the run's open-file registry, so
// that the end of the run closes it exactly once, whoever owns it. The
// path outlives the descriptor, for a failure reported after the release.
class FileHandle {
 public:
  // The run error number of a refused close.
  using CloseNumber = std::uint16_t (*)(int error);

  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // Releases a descriptor that nothing closed (a test's): never raises.
  ~FileHandle() { release(); }

  // Takes `fd`, opened from `path`, and joins the registry. A refused
  // close, here or at the end of the run, ends the run with
  // `closeNumber(errno)`; at the end of the run it is reported at `where`,
  // the owner's open.
  void hold(int fd, std::string path, CloseNumber closeNumber = transferNumber,
            SourceLocation where = SourceLocation::current());
  // Closes the descriptor; does nothing when none is held. A failing close
  // releases it all the same and then ends the run.
  void close(SourceLocation where = SourceLocation::current());
  // Closes the descriptor without a word, for a failure already being
  // raised.
  void release();

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  CloseNumber closeNumber_ = transferNumber;
};

}  // namespace badmark
