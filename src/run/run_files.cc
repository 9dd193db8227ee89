#include "run/run_files.h"

#include <string_view>
#include <utility>
#include <vector>

#include "errors/run_context.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/listed_files.h"
#include "fileio/path_resolution.h"
#include "fileio/probe.h"
#include "msgbase/records.h"
#include "run/options.h"

namespace badmark {
namespace {

// The file found at `host` as `label`; nothing when it is gone.
std::optional<RunFile> statusOf(const std::string& label,
                                const std::string& host) {
  const SysResult<FileStatus> status = sys().pathStatus(host);
  if (!status.ok()) return std::nullopt;
  return RunFile{label, host, status.value};
}

// `name` resolved and found, with which file it is; nothing when missing.
std::optional<RunFile> found(const std::string& label,
                             const Resolution& resolved,
                             const std::string& name, ListedBase& base) {
  if (!resolved.hostPath) {
    if (base.missingPath.empty()) {
      base.missingPath =
          resolved.refusal != 0 ? resolved.refusedPath : std::string(name);
      base.refusal = resolved.refusal;
    }
    return std::nullopt;
  }
  return statusOf(label, *resolved.hostPath);
}

std::optional<RunFile> foundList(const char* name, const Options& options,
                                 const std::string& cwd) {
  const Resolution resolved = resolveExisting(name, options.drives, cwd);
  if (!resolved.hostPath) return std::nullopt;
  return statusOf(name, *resolved.hostPath);
}

// `path` as the parent it is in and its last component; a name without a
// separator is in the working directory.
std::pair<std::string, std::string> splitLast(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return {".", path};
  return {path.substr(0, at == 0 ? 1 : at), path.substr(at + 1)};
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && upperCased(a) == upperCased(b);
}

// Where a file made at `path` lands: the end of the symbolic links it
// leads through, none of which ends at a file.
std::string madeAt(Platform& platform, std::string path) {
  // The system's own bound on links followed in one name.
  constexpr int MOST_LINKS = 40;
  for (int i = 0; i < MOST_LINKS; ++i) {
    const SysResult<std::string> link = platform.readLink(path);
    if (!link.ok()) break;
    if (!link.value.empty() && link.value.front() == '/') {
      path = link.value;
    } else {
      const std::string parent = splitLast(path).first;
      path = parent + "/" + link.value;
    }
  }
  return path;
}

}  // namespace

std::optional<std::string> madeRunFileLabel(const std::string& path,
                                            const RunFiles& files,
                                            const Options& options,
                                            const std::string& cwd) {
  Platform& platform = sys();
  if (platform.pathStatus(path).ok()) return std::nullopt;
  const auto [parent, name] = splitLast(madeAt(platform, path));
  const SysResult<FileStatus> dir = platform.pathStatus(parent);
  if (!dir.ok()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> named = {
      {NAME_LIST_FILE, NAME_LIST_FILE}, {BASE_LIST_FILE, BASE_LIST_FILE}};
  for (const ListedBase& base : files.listed) {
    const std::string label = baseLineLabel(base.lineNumber);
    named.emplace_back(label, base.line);
    named.emplace_back(label + " index", base.line + std::string(INDEX_SUFFIX));
  }
  for (const auto& [label, listed] : named) {
    // A name found as written is found so again, whatever is made beside.
    if (platform.pathStatus(listed).ok()) continue;
    const auto [listedParent, listedName] = splitLast(listed);
    if (!sameIgnoringCase(listedName, name)) continue;
    const Resolution where = resolveName(listedParent, options.drives, cwd);
    if (!where.hostPath) continue;
    const SysResult<FileStatus> listedDir =
        platform.pathStatus(*where.hostPath);
    if (listedDir.ok() && sameFile(listedDir.value, dir.value)) return label;
  }
  return std::nullopt;
}

std::vector<ListedBase> readBaseList(LineSource& list) {
  std::vector<ListedBase> listed;
  for (std::int32_t lineNumber = 1; !list.atEnd(); ++lineNumber) {
    ListedBase base;
    base.lineNumber = lineNumber;
    base.line = list.readLine();
    listed.push_back(std::move(base));
  }
  return listed;
}

void lookForBase(ListedBase& base, const Options& options,
                 const std::string& cwd) {
  if (base.lookedFor) return;
  base.lookedFor = true;
  const std::string label = baseLineLabel(base.lineNumber);
  const std::string indexName = base.line + std::string(INDEX_SUFFIX);
  base.messageFound = resolveExisting(base.line, options.drives, cwd);
  base.indexFound = resolveExisting(indexName, options.drives, cwd);
  base.messageFile = found(label, base.messageFound, base.line, base);
  base.indexFile = found(label + " index", base.indexFound, indexName, base);
}

void lookForEveryFile(RunFiles& files, const ListHosts& lists,
                      const Options& options, const std::string& cwd) {
  // Not looked for again: the lists are the files the run has read.
  files.names = statusOf(NAME_LIST_FILE, lists.names);
  files.bases = statusOf(BASE_LIST_FILE, lists.bases);
  for (ListedBase& base : files.listed) lookForBase(base, options, cwd);
}

RunFiles findRunFiles(const Options& options, const std::string& cwd) {
  RunFiles files;
  files.names = foundList(NAME_LIST_FILE, options, cwd);
  files.bases = foundList(BASE_LIST_FILE, options, cwd);
  if (!files.bases) return files;
  LineSource list;
  list.open(files.bases->hostPath, options.lockWait());
  files.listed = readBaseList(list);
  list.close();
  for (ListedBase& base : files.listed) lookForBase(base, options, cwd);
  return files;
}

}  // namespace badmark
