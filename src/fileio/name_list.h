#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace badmark {

// The size of the table that a name list was laid out for. The list grows
// beyond it, so that every line of a longer file is a name.
inline constexpr std::int32_t NAME_LIST_CAPACITY = 51;

// The unwanted names in file order, positions 1 to count, exactly as read.
class NameList {
 public:
  void add(std::string name) { names_.push_back(std::move(name)); }
  std::int32_t count() const {
    return static_cast<std::int32_t>(names_.size());
  }
  const std::string& at(std::int32_t position) const {
    return names_[static_cast<std::size_t>(position - 1)];
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace badmark
