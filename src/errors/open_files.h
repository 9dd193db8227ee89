#pragma once

#include <functional>
#include <vector>

namespace badmark {

// Every open file of the run (each held by a file handle), so that the end
// of the run can close each exactly once, whoever holds it.
class OpenFiles {
 public:
  // `close` releases the owner's file; it may raise a run error, but only
  // after the file is released.
  void add(const void* owner, std::function<void()> close);
  void remove(const void* owner);
  // Closes every file still open, oldest first. Each entry leaves the
  // registry before its close runs, so a failing close is never retried.
  void closeAll();
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    const void* owner;
    std::function<void()> close;
  };
  std::vector<Entry> entries_;
};

}  // namespace badmark
