#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace badmark {

class NameList;

// The name a field is compared as: trailing blanks (0x20 only) removed,
// then a to z upper-cased; every other byte stays.
std::string comparisonName(std::string_view field);

// How often each name stands in the list. A match marks once per listing,
// so this gives the marks of a pass over the whole list in one lookup, at a
// cost that does not grow with the list.
class NameIndex {
 public:
  explicit NameIndex(const NameList& names);
  std::int32_t listings(const std::string& name) const;

 private:
  std::unordered_map<std::string, std::int32_t> counts_;
};

}  // namespace badmark
