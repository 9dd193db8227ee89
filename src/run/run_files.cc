#include "run/run_files.h"

#include "errors/run_context.h"
#include "fileio/line_source.h"
#include "fileio/listed_files.h"
#include "fileio/probe.h"
#include "msgbase/records.h"
#include "run/options.h"

namespace badmark {
namespace {

// `name` resolved and found, with which file it is; nothing when missing.
std::optional<RunFile> found(const std::string& label, const std::string& name,
                             const Options& options, const std::string& cwd,
                             ListedBase* base = nullptr) {
  const Resolution resolved = resolveExisting(name, options.drives, cwd);
  if (!resolved.hostPath) {
    if (base && base->missingPath.empty()) {
      base->missingPath =
          resolved.refusal != 0 ? resolved.refusedPath : std::string(name);
      base->refusal = resolved.refusal;
    }
    return std::nullopt;
  }
  const SysResult<FileStatus> status = sys().pathStatus(*resolved.hostPath);
  if (!status.ok()) return std::nullopt;
  return RunFile{label, *resolved.hostPath, status.value};
}

}  // namespace

RunFiles findRunFiles(const Options& options, const std::string& cwd) {
  RunFiles files;
  files.names = found(NAME_LIST_FILE, NAME_LIST_FILE, options, cwd);
  files.bases = found(BASE_LIST_FILE, BASE_LIST_FILE, options, cwd);
  if (!files.bases) return files;
  LineSource list;
  list.open(files.bases->hostPath, options.lockWait());
  for (std::int32_t lineNumber = 1; !list.atEnd(); ++lineNumber) {
    ListedBase base;
    base.lineNumber = lineNumber;
    base.line = list.readLine();
    const std::string label = baseLineLabel(lineNumber);
    base.messageFile = found(label, base.line, options, cwd, &base);
    base.indexFile =
        found(label + " index", base.line + std::string(INDEX_SUFFIX), options,
              cwd, &base);
    files.listed.push_back(std::move(base));
  }
  list.close();
  return files;
}

}  // namespace badmark
