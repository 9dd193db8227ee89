// The exit statuses as the user reads them: the help text and the manual
// page's EXIT STATUS section list exactly the table's, each with its line.
#include "errors/exit_statuses.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "run/options.h"
#include "support/files.h"

namespace badmark {
namespace {

// Changes an ASCII capital only, so an empty line or one that starts with a digit comes back as it
// was.
std::string lowerFirst(std::string_view line) {
  std::string out(line);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] += 'a' - 'A';
  return out;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at each new position and the loop
// would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The words of one line of the page, its font macros and escapes read as
// the reader sees them.
std::string plainLine(const std::string& line) {
  std::string out = line;
  if (line.starts_with(".B ")) {
    out = line.substr(3);
    replaceAll(out, "\"", "");
  } else if (line.starts_with(".BR ") || line.starts_with(".RB ")) {
    // Alternating fonts: the arguments stand side by side.
    out.clear();
    // Spaces outside quotes only part the arguments and are dropped; quoted ones belong to the
    // text. So .BR badmark "(1) page" reads as badmark(1) page.
    bool quoted = false;
    for (char c : line.substr(4)) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c != ' ' || quoted) {
        out += c;
      }
    }
  }
  // Escapes are read after the macros, so that a quote written as an escape is not dropped as an
  // argument's quote.
  replaceAll(out, "\\-", "-");
  replaceAll(out, "\\(dq", "\"");
  return out;
}

struct ManualStatuses {
  std::map<int, std::string> entries;  // each status and its text
  std::string firstParagraph;          // after the entries
};

ManualStatuses manualStatuses() {
  std::istringstream page(
      testing::readFile(BADMARK_SOURCE_DIR "/../doc/badmark.1.in"));
  ManualStatuses out;
  std::string line;
  // Leaves the stream just past the heading. If the heading is absent, the stream is used up and
  // the result stays empty, which the test then reports as missing entries.
  while (std::getline(page, line) && line != ".SH EXIT STATUS") {
  }
  // Where the next text line goes; null drops it. The pointer into the map stays valid while
  // entries are added, because map elements do not move.
  std::string* text = nullptr;
  bool paragraphDone = false;
  while (std::getline(page, line) && !line.starts_with(".SH ")) {
    if (line.starts_with(".TP")) {
      // The status stands on the line after .TP, so it is read here and not taken as text. A tag
      // that does not begin with a number makes std::stoi throw.
      std::getline(page, line);
      text = &out.entries[std::stoi(plainLine(line))];
    } else if (line == ".PP") {
      // The first .PP opens the paragraph that is kept. A later one sets the pointer to null, so
      // its text is passed over until another .TP.
      text = paragraphDone ? nullptr : &out.firstParagraph;
      paragraphDone = true;
    } else if (text != nullptr) {
      if (!text->empty()) *text += ' ';
      *text += plainLine(line);
    }
  }
  return out;
}

// The help's exit-status lines: each status as the help labels it ("0",
// "5-76") and its text, wrapped lines joined.
std::map<std::string, std::string> helpStatuses() {
  std::istringstream help(helpText());
  std::string line;
  while (std::getline(help, line) && line != "Exit status:") {
  }
  std::map<std::string, std::string> out;
  std::string* text = nullptr;
  // The list ends at the first line without the two-space indent, an empty line included.
  while (std::getline(help, line) && line.starts_with("  ")) {
    // Ten leading spaces mark a wrapped line. This must be asked before the label is read, since
    // such a line also has the two-space indent.
    if (line.starts_with("          ") && text != nullptr) {
      *text += ' ' + line.substr(10);
      continue;
    }
    // For "  5-76    text" the label ends at 6 and the text starts at 10, so the key is the four
    // characters "5-76".
    const std::size_t labelEnd = line.find(' ', 2);
    const std::size_t textStart = line.find_first_not_of(' ', labelEnd);
    text = &out[line.substr(2, labelEnd - 2)];
    *text = line.substr(textStart);
  }
  return out;
}

// Finds the numbers by asking for each one's text, so a new row in the error table is picked up
// without a change here. The scan stops at 255, the highest value an exit status can carry.
std::vector<int> runErrorNumbers() {
  std::vector<int> out;
  for (int n = 1; n <= 255; ++n) {
    if (errorText(static_cast<std::uint16_t>(n)) != "Unprintable error") {
      out.push_back(n);
    }
  }
  return out;
}

TEST(ExitStatusesTest, HelpAndManualListTheTable) {
  const ManualStatuses manual = manualStatuses();
  const std::map<std::string, std::string> help = helpStatuses();
  const std::vector<int> runErrors = runErrorNumbers();
  // The manual has an entry for each run error while the help shows them as one range, so the two
  // wanted sets are built separately.
  std::set<int> wantInManual(runErrors.begin(), runErrors.end());
  std::set<std::string> wantInHelp;
  for (const ExitStatusRow& row : exitStatusTable()) {
    SCOPED_TRACE(row.first);
    std::string label = std::to_string(row.first);
    std::string_view line = row.line;
    // Asserted, not just expected, because the last character is later cut off as the full stop.
    ASSERT_TRUE(line.ends_with('.'));
    if (row.first == row.last) {
      wantInManual.insert(row.first);
      ASSERT_TRUE(manual.entries.contains(row.first));
      // Only the start is compared: the manual may say more after the table's line.
      EXPECT_TRUE(manual.entries.at(row.first).starts_with(line))
          << manual.entries.at(row.first);
    } else {
      // The run errors' range: its own paragraph, an entry for each.
      EXPECT_EQ(row.first, runErrors.front());
      // The range must begin and end at numbers that have a text; numbers without one may lie
      // between.
      EXPECT_EQ(row.last, runErrors.back());
      label += "-" + std::to_string(row.last);
      const std::string range = std::to_string(row.first) + " to " +
                                std::to_string(row.last) + ": " +
                                lowerFirst(line);
      EXPECT_TRUE(manual.firstParagraph.starts_with(range))
          << manual.firstParagraph;
    }
    wantInHelp.insert(label);
    ASSERT_TRUE(help.contains(label));
    // The help drops the full stop and starts in lower case. The cut comes after the manual's
    // checks, which need the whole line.
    line.remove_suffix(1);
    EXPECT_EQ(help.at(label), lowerFirst(line));
  }
  // Comparing whole sets also finds entries that the manual or the help has beyond the table,
  // which the lookups row by row would not notice.
  std::set<int> inManual;
  for (const auto& [status, text] : manual.entries) inManual.insert(status);
  EXPECT_EQ(inManual, wantInManual);
  std::set<std::string> inHelp;
  for (const auto& [label, text] : help) inHelp.insert(label);
  EXPECT_EQ(inHelp, wantInHelp);
  for (int n : runErrors) {
    SCOPED_TRACE(n);
    const std::string text(errorText(static_cast<std::uint16_t>(n)));
    const auto entry = manual.entries.find(n);
    ASSERT_NE(entry, manual.entries.end());
    // The colon closes the error's text, so a longer text that merely begins the same way does not
    // match.
    EXPECT_TRUE(entry->second.starts_with(text + ":")) << entry->second;
  }
}

}  // namespace
}  // namespace badmark
