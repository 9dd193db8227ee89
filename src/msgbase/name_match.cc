#include "msgbase/name_match.h"

#include "fileio/ascii_case.h"
#include "fileio/name_list.h"

namespace badmark {

void formComparisonName(std::string_view field, std::string& out) {
  std::size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ') --end;
  out.assign(field.substr(0, end));
  for (char& c : out) c = upperAscii(c);
}

std::string comparisonName(std::string_view field) {
  std::string name;
  formComparisonName(field, name);
  return name;
}

NameIndex::NameIndex(const NameList& names) {
  for (std::int32_t i = 1; i <= names.count(); ++i) ++counts_[names.at(i)];
}

std::int32_t NameIndex::listings(std::string_view name) const {
  const auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace badmark
