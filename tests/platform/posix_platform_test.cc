#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

TEST(PosixPlatformTest, ListDirectoryGivesEntriesAndTheSystemsRefusals) {
  TempDir dir;
  testing::writeFile(dir / "main", "");
  testing::writeFile(dir / "MAIN.ndx", "");
  ASSERT_EQ(::mkdir((dir / "msgs").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
  Platform& platform = posixPlatform();

  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(platform.listDirectory(dir.path(), names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"MAIN.ndx", "empty", "main", "msgs"}));

  struct Case {
    const char* name;
    std::string dir;
    int want;
  };
  const Case cases[] = {
      {"empty directory", dir / "empty", 0},
      {"missing", dir / "absent", ENOENT},
      {"a file", dir / "main", ENOTDIR},
      {"embedded nul", dir.path() + std::string(1, '\0'), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    names = {"stale"};
    EXPECT_EQ(platform.listDirectory(c.dir, names), c.want);
    EXPECT_TRUE(names.empty());
  }
}

}  // namespace
}  // namespace badmark
