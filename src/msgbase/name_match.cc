#include "msgbase/name_match.h"

#include "fileio/name_list.h"

namespace badmark {

std::string comparisonName(std::string_view field) {
  std::size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ') --end;
  std::string name(field.substr(0, end));
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'a' && byte <= 'z') c = static_cast<char>(byte - 0x20);
  }
  return name;
}

NameIndex::NameIndex(const NameList& names) {
  for (std::int32_t i = 1; i <= names.count(); ++i) ++counts_[names.at(i)];
}

std::int32_t NameIndex::listings(const std::string& name) const {
  const auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace badmark
