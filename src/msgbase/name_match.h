#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace badmark {

class NameList;

// The name a field is compared as: trailing blanks (0x20 only) removed,
// then a to z upper-cased; every other byte stays.
std::string comparisonName(std::string_view field);
// The same into `out`, reusing its storage: the scan forms two names for
// every message and should not allocate for each.
void formComparisonName(std::string_view field, std::string& out);

// How often each name stands in the list. A match marks once per listing,
// so this gives the marks of a pass over the whole list in one lookup, at a
// cost that does not grow with the list.
class NameIndex {
 public:
  explicit NameIndex(const NameList& names);
  std::int32_t listings(std::string_view name) const;

 private:
  // Lookups by view, without building a string for each.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, std::int32_t, Hash, std::equal_to<>> counts_;
};

}  // namespace badmark
