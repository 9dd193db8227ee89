/*
 * Words the warnings, refusals and diagnostics about the two lists and the names in them, and adds
 * them to the deferred lines the caller passes in. Nothing is printed or raised here; for an
 * encoding, the return value tells the caller whether the run is refused. For a name that led to
 * no file, one helper words the warning and another the diagnostic, and both read the same
 * resolution result.
 */
#include "run/list_warnings.h"

#include <optional>

#include "errors/deferred_lines.h"
#include "fileio/line_source.h"
#include "fileio/listed_files.h"
#include "fileio/path_resolution.h"
#include "fileio/quoted_text.h"

namespace badmark {

bool tellListEncoding(std::string_view label, ListEncoding encoding,
                      DeferredLines& warnings, DeferredLines& refusals) {
  // Set only in the UTF-16 cases; the others return from the switch, so it is not null when the
  // refusal is built.
  const char* order = nullptr;
  switch (encoding) {
    case ListEncoding::BYTES:
      return false;
    case ListEncoding::UTF8_BOM:
      warnings.add(label,
                   "starts with a UTF-8 byte order mark, which is passed over");
      return false;
    case ListEncoding::UTF16_LE:
      order = "little-endian";
      break;
    case ListEncoding::UTF16_BE:
      order = "big-endian";
      break;
  }
  refusals.add(label, std::string("is UTF-16 text (") + order +
                          "), and a list is read one byte a character: save "
                          "it as ANSI or UTF-8 text; the run is refused "
                          "before any base is opened");
  return true;
}

void warnEmptyList(std::string_view label, DeferredLines& out) {
  // Any label but NAME_LIST_FILE gets the wording for bases.
  out.add(label, label == NAME_LIST_FILE
                     ? "lists no names, so no message matches"
                     : "lists no bases, so none is read");
}

namespace {

// Why `name` led to no file, when the reason is worth telling.
std::optional<std::string> resolutionWarning(const std::string& name,
                                             const Resolution& found) {
  // The first reason that holds is the only one told: several matches, then the drive, then the
  // working directory. Candidates A.DAT and a.Dat give "(A.DAT, a.Dat); none is used".
  if (!found.candidates.empty()) {
    std::string text =
        displayQuoted(name) + " matches more than one name on disk (";
    for (std::size_t i = 0; i < found.candidates.size(); ++i) {
      if (i > 0) text += ", ";
      text += escapedBytes(found.candidates[i]);
    }
    return text + "); none is used";
  }
  // 0 stands for no unmapped drive; 'D' gives "is on drive D:" and the hint "--drive D=DIR".
  if (found.unmappedDrive != 0) {
    const std::string drive(1, found.unmappedDrive);
    return displayQuoted(name) + " is on drive " + drive +
           ":, which has no mapping (--drive " + drive + "=DIR)";
  }
  // Set but empty means the working directory is unknown; not set means this reason does not
  // apply.
  if (const auto& cwd = found.unmappedWorkingDirectory) {
    return displayQuoted(name) +
           " starts at the root of the current drive, and " +
           (cwd->empty() ? std::string("the working directory is unknown")
                         : "no --drive mapping holds the working directory " +
                               escapedBytes(*cwd));
  }
  return std::nullopt;
}

// The diagnostic of a name that led to no file, unless its warning has
// told why already.
std::optional<std::string> missingText(const std::string& name,
                                       const Resolution& found,
                                       const std::string& reason) {
  // The working directory case is not among these, so such a name gets both its warning and a
  // diagnostic.
  if (!found.candidates.empty() || found.unmappedDrive != 0) {
    return std::nullopt;
  }
  // Comes before "not found", because a search that was refused cannot tell that the file is
  // missing. This is the only use of `reason`.
  if (found.refusal != 0) {
    return displayQuoted(name) + ": " + escapedBytes(found.refusedPath) +
           " could not be checked: " + reason;
  }
  if (name.empty()) return "an empty line names no file";
  std::string text =
      displayQuoted(name) + " not found; looked for " + escapedBytes(name);
  // The DOS reading is a second path, named only when there is one.
  if (!found.dosReading.empty()) text += ", " + escapedBytes(found.dosReading);
  return text;
}

}  // namespace

void warnBaseLine(std::int32_t lineNumber, const std::string& line,
                  DeferredLines& out) {
  if (line.find('\n') == std::string::npos) return;
  const std::string text =
      displayQuoted(line) + std::string(LF_IN_LINE_WARNING);
  out.add(baseLineLabel(lineNumber), text);
}

void tellNotFound(std::string_view source, const std::string& name,
                  const Resolution& found, const std::string& reason,
                  DeferredLines& warnings, DeferredLines& diagnostics) {
  // At least one of the two is set: missingText stays silent only for several matches or an
  // unmapped drive, and resolutionWarning speaks for both.
  const auto warning = resolutionWarning(name, found);
  const auto diagnostic = missingText(name, found, reason);
  if (warning) warnings.add(source, *warning);
  if (diagnostic) diagnostics.add(source, *diagnostic);
}

}  // namespace badmark
