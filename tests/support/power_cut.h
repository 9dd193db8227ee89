#pragma once

// A power cut at any file call of a run. The platform logs what each call
// did to a board's files; the model then builds every state a disk can hold
// when the power goes just before a chosen call: what was synced stays,
// what was only in the cache may be lost.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace badmark::testing {

// A board's files by name, with their bytes.
using DiskFiles = std::map<std::string, std::string>;

// One state a power cut can leave, and what it lost to give it.
struct CutState {
  std::string lost;
  DiskFiles files;
};

// A TestPlatform that logs, call by call, the bytes each write put in a
// file, each sync and each file created. Every file the run writes is in
// one board folder, named there without subfolders. It counts calls
// through onCall, which a test must leave alone.
class PowerCutPlatform : public TestPlatform {
 public:
  explicit PowerCutPlatform(const std::string& boardDir);

  SysResult<int> open(const std::string& path, Access access,
                      bool nonBlocking) override;
  SysResult<int> openAppend(const std::string& path) override;
  SysResult<void> close(int fd) override;
  SysResult<std::size_t> pwrite(int fd, std::span<const std::uint8_t> buffer,
                                std::uint64_t offset) override;
  SysResult<std::size_t> append(int fd,
                                std::span<const std::uint8_t> bytes) override;
  SysResult<void> truncate(int fd, std::uint64_t length) override;
  SysResult<void> syncData(int fd) override;
  SysResult<void> syncDirectory(const std::string& dir) override;

  // The file calls the run made.
  std::size_t calls() const { return calls_; }

  // A program that ignores the locks puts `bytes` at `offset` in the
  // board's `file` just before the `nth` call of kind `call` on a file
  // whose path ends in `on`. Its write is on the disk whatever a cut after
  // it loses.
  void otherWriteBefore(Call call, std::string on, int nth, std::string file,
                        std::uint64_t offset, std::string bytes);

  // Every distinct state of the files after a power cut just before call
  // `cut` (from 0; calls() for one after the last), from their bytes
  // `before` the run. A file's synced writes stay. Of those since its last
  // sync all are kept, or all lost, or a tail of them, or one written in
  // place, or an append is cut short and those after it lost; and a file
  // created while its folder is unsynced may be gone. Each file loses on its
  // own: the cache writes files back in no order.
  std::vector<CutState> statesAt(const DiskFiles& before,
                                 std::size_t cut) const;

 private:
  // A TRUNCATE's offset is the length it cut the file to.
  enum class Kind { WRITE, APPEND, TRUNCATE, SYNC, CREATE, SYNC_FOLDER };
  struct Effect {
    std::size_t call;
    Kind kind;
    std::string file;  // empty for SYNC_FOLDER
    std::uint64_t offset = 0;
    std::string bytes;
  };
  // The file's name in the board folder.
  std::string nameOf(const std::string& path) const;
  void log(Kind kind, std::string file, std::uint64_t offset = 0,
           std::string bytes = {});

  struct OtherWrite {
    Call call;
    std::string on;
    int nth;
    std::string file;
    std::uint64_t offset;
    std::string bytes;
    int seen = 0;  // such calls so far
  };
  void onCallMade(Call call, const std::string& path);

  std::string board_;
  std::size_t calls_ = 0;
  std::vector<OtherWrite> others_;
  std::map<int, std::string> names_;
  std::vector<Effect> effects_;
};

// Empties `dir` and writes `files` into it.
void writeState(const std::string& dir, const DiskFiles& files);

// For each call of the run `recorded` logged and each state a power cut
// just before it leaves, `dir` rebuilt as that state and then `check`, under
// a trace naming the cut and the loss. `dir` is the folder the run went in:
// a journal names its bases by absolute path.
void forEachPowerCut(const std::string& dir, const DiskFiles& before,
                     const PowerCutPlatform& recorded,
                     const std::function<void()>& check);

}  // namespace badmark::testing
