/*
 * Keeps the close callbacks of open files in the order they were added.
 */
#include "errors/open_files.h"

#include <algorithm>
#include <utility>

namespace badmark {

void OpenFiles::add(const void* owner, std::function<void()> close) {
  entries_.push_back({owner, std::move(close)});
}

void OpenFiles::remove(const void* owner) {
  std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
}

void OpenFiles::closeAll() {
  while (!entries_.empty()) {
    // Moved out first, so that the callback outlives its entry and may call remove().
    Entry entry = std::move(entries_.front());
    entries_.erase(entries_.begin());
    entry.close();
  }
}

}  // namespace badmark
