/*
 * Turns the path of a failing call's source file into the fixed number that writeReport prints
 * before the line number. The lookup walks a constant table and compares path endings, so the
 * folder the program was built in does not matter. It works on string views alone and takes no
 * heap memory, which a report on used-up memory relies on.
 */
#include "errors/source_files.h"

namespace badmark {
namespace {

struct Row {
  std::string_view file;
  // Printed as four hex digits, so 0x0201 shows as 0201.
  std::uint16_t number;
};

// Numbers belong to the reports already in sysops' logs: append, never
// renumber. 0 stands for a file missing from the table.
constexpr Row FILES[] = {
    {"run/driver.cc", 0x0101},
    {"run/main.cc", 0x0102},
    {"run/console.cc", 0x0103},
    {"msgbase/base_scan.cc", 0x0201},
    {"msgbase/mbf.cc", 0x0202},
    {"msgbase/records.cc", 0x0203},
    {"fileio/probe.cc", 0x0301},
    {"fileio/line_source.cc", 0x0302},
    {"fileio/record_file.cc", 0x0303},
    // 0x0304 belongs to no file.
    {"errors/run_error.cc", 0x0401},
    // Numbered among errors/: a file keeps its number in any folder.
    {"run/start_up.cc", 0x0402},
    {"run/console_model.cc", 0x0104},
    {"msgbase/cp437.cc", 0x0105},
    {"msgbase/name_match.cc", 0x0204},
    {"fileio/path_resolution.cc", 0x0305},
    {"msgbase/name_checks.cc", 0x0306},
    {"fileio/errno_map.cc", 0x0307},
    {"errors/error_numbers.cc", 0x0403},
    {"errors/open_files.cc", 0x0404},
    {"errors/run_context.cc", 0x0405},
    {"errors/source_files.cc", 0x0406},
    {"platform/posix_platform.cc", 0x0501},
    {"run/options.cc", 0x0106},
    {"fileio/file_claim.cc", 0x0308},
    {"run/list_warnings.cc", 0x0107},
    {"run/scan_lines.cc", 0x0108},
    {"fileio/quoted_text.cc", 0x0309},
    {"errors/deferred_lines.cc", 0x0407},
    {"errors/output_bytes.cc", 0x0408},
    {"errors/run_diagnosis.cc", 0x0409},
    {"fileio/file_failure.cc", 0x030A},
    {"run/run_figures.cc", 0x0109},
    {"journal/writer.cc", 0x010A},
    {"journal/undo.cc", 0x010B},
    {"msgbase/base_check.cc", 0x0218},
    {"run/check_report.cc", 0x0118},
    {"platform/windows_platform.cc", 0x0502},
    {"platform/windows_screen.cc", 0x0503},
    {"errors/exit_statuses.cc", 0x040A},
    {"msgbase/base_walk.cc", 0x0223},
    {"run/base_finder.cc", 0x0123},
    {"msgbase/name_pattern.cc", 0x0226},
    {"fileio/durable_line_file.cc", 0x030B},
    {"journal/format.cc", 0x0119},
    {"journal/reader.cc", 0x011A},
    {"run/run_files.cc", 0x011B},
    {"run/scan_json.cc", 0x011C},
    {"msgbase/mark_restore.cc", 0x0219},
    {"run/undo.cc", 0x0124},
    {"msgbase/mark.cc", 0x0227},
    {"fileio/listed_files.cc", 0x030C},
    {"fileio/file_handle.cc", 0x030D},
    {"msgbase/pattern_set.cc", 0x0228},
};

// Whole path components only: "xrun/driver.cc" is not "run/driver.cc".
bool endsWithPath(std::string_view path, std::string_view tail) {
  // Must come first: the subtraction below is unsigned and would wrap for a path shorter than the
  // tail.
  if (path.size() < tail.size()) return false;
  const std::size_t start = path.size() - tail.size();
  // For "/src/run/driver.cc" and "run/driver.cc", start is 18 - 13 = 5 and path[4] is '/', a
  // match. Testing start == 0 first keeps path[start - 1] inside the string.
  return path.substr(start) == tail && (start == 0 || path[start - 1] == '/');
}

}  // namespace

std::uint16_t sourceFileNumber(std::string_view fileName) {
  // Every row holds one folder and one file name, so no path matches two different rows and their
  // order does not affect the result.
  for (const Row& row : FILES) {
    if (endsWithPath(fileName, row.file)) return row.number;
  }
  // The report still goes out, with 0000 before the line number.
  return 0;
}

}  // namespace badmark
