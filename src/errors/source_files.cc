#include "errors/source_files.h"

namespace badmark {
namespace {

struct Row {
  std::string_view file;
  std::uint16_t number;
};

// Numbers belong to the reports already in sysops' logs: append, never
// renumber. 0 stands for a file missing from the table.
constexpr Row FILES[] = {
    {"run/driver.cc", 0x0101},        {"run/main.cc", 0x0102},
    {"run/console.cc", 0x0103},       {"msgbase/base_scan.cc", 0x0201},
    {"msgbase/mbf.cc", 0x0202},       {"msgbase/records.cc", 0x0203},
    {"fileio/probe.cc", 0x0301},      {"fileio/line_source.cc", 0x0302},
    {"fileio/record_file.cc", 0x0303}, {"fileio/name_list.cc", 0x0304},
    {"errors/run_error.cc", 0x0401},  {"errors/start_up.cc", 0x0402},
};

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::uint16_t sourceFileNumber(std::string_view fileName) {
  for (const Row& row : FILES) {
    if (endsWith(fileName, row.file)) return row.number;
  }
  return 0;
}

}  // namespace badmark
