#include "run/driver.h"

#include <cstdint>
#include <string>

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/line_source.h"
#include "fileio/name_list.h"
#include "fileio/probe.h"
#include "fileio/record_file.h"
#include "msgbase/base_scan.h"
#include "msgbase/name_match.h"
#include "run/console.h"

namespace badmark {
namespace {

const std::string NAME_LIST_FILE = "NITS";
const std::string BASE_LIST_FILE = "MSGBASES";
const std::string INDEX_SUFFIX = ".ndx";
constexpr std::int16_t MESSAGE_RECORD_LENGTH = 128;
constexpr std::int16_t INDEX_RECORD_LENGTH = 4;

std::string upperCased(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'a' && byte <= 'z') c = static_cast<char>(byte - 0x20);
  }
  return text;
}

[[noreturn]] void missingListFile(Console& console, const std::string& name) {
  console.printText(name + " file missing!", Separator::END_LINE);
  endRun(EXIT_MISSING_FILE);
}

[[noreturn]] void missingBaseFile(Console& console, const std::string& path) {
  console.printText(upperCased(path), Separator::NONE);
  console.printText(" file missing!", Separator::END_LINE);
  endRun(EXIT_MISSING_FILE);
}

NameList loadNames() {
  NameList names;
  LineSource source;
  source.open(NAME_LIST_FILE);
  while (!source.atEnd()) names.add(source.readLine());
  source.close();
  return names;
}

}  // namespace

void runDriver() {
  Console& console = *runContext().console;
  console.clearScreen();

  if (!fileExists(NAME_LIST_FILE)) missingListFile(console, NAME_LIST_FILE);
  const NameIndex names(loadNames());

  if (!fileExists(BASE_LIST_FILE)) missingListFile(console, BASE_LIST_FILE);
  LineSource bases;
  bases.open(BASE_LIST_FILE);

  // A dry run reads the bases beside other readers and can write nothing.
  const RecordAccess access = runContext().dryRun ? RecordAccess::READ_ONLY
                                                  : RecordAccess::READ_WRITE;
  RecordFile messageFile;
  RecordFile indexFile;
  while (!bases.atEnd()) {
    const std::string messagePath = bases.readLine();
    const std::string indexPath = messagePath + INDEX_SUFFIX;
    if (!fileExists(messagePath)) missingBaseFile(console, messagePath);
    if (!fileExists(indexPath)) missingBaseFile(console, indexPath);
    messageFile.open(messagePath, MESSAGE_RECORD_LENGTH, access);
    indexFile.open(indexPath, INDEX_RECORD_LENGTH, access);
    scanBase(messageFile, indexFile, names);
  }
  messageFile.close();
  indexFile.close();
  bases.close();
  endRun(EXIT_COMPLETE);
}

}  // namespace badmark
