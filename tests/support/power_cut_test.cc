/*
 * Runs short series of writes, appends and syncs on a temporary board and compares the states the
 * model gives at chosen cuts with lists worked out by hand. Each list is the complete set, so a
 * missing state fails a test as much as an extra one. The descriptions of what was lost are not
 * compared.
 */
#include "support/power_cut.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/files.h"

namespace badmark::testing {
namespace {

// A set, so the order in which the states are built does not matter.
std::set<DiskFiles> filesOf(const std::vector<CutState>& states) {
  std::set<DiskFiles> files;
  for (const CutState& state : states) files.insert(state.files);
  return files;
}

// A file written in place and synced, then written again; a new file
// appended twice and synced, its folder never.
TEST(PowerCutPlatformTest, KeepsWhatWasSyncedAndLosesTheRestFileByFile) {
  TempDir dir;
  writeFile(dir / "a", "0000");
  const DiskFiles before{{"a", "0000"}};
  PowerCutPlatform platform(dir.path());
  const int a = platform.open(dir / "a", Access::READ_WRITE, false).value;
  platform.pwrite(a, textBytes("X"), 0);
  platform.pwrite(a, textBytes("Y"), 2);
  // Settles X and Y, so "X0Y0" is the least any later cut leaves of this file; the Z that follows
  // is only cached.
  platform.syncData(a);
  platform.pwrite(a, textBytes("Z"), 1);
  const int j = platform.openAppend(dir / "j").value;
  platform.append(j, textBytes("line1\n"));
  platform.append(j, textBytes("l2\n"));
  // The count so far is also the index of the next call, so this cut falls just before the sync of
  // "j".
  const std::size_t beforeSync = platform.calls();
  platform.syncData(j);
  platform.close(a);
  platform.close(j);

  EXPECT_EQ(filesOf(platform.statesAt(before, 0)), std::set<DiskFiles>{before});
  // Losing the second append leaves "line1\n", and tearing it at its half, 1 of 3 bytes, leaves
  // "line1\nl". With both appends lost the file can still exist, empty.
  EXPECT_EQ(filesOf(platform.statesAt(before, beforeSync)),
            (std::set<DiskFiles>{
                {{"a", "XZY0"}, {"j", "line1\nl2\n"}},
                {{"a", "X0Y0"}},
                {{"a", "XZY0"}},
                {{"a", "X0Y0"}, {"j", "line1\nl2\n"}},
                {{"a", "XZY0"}, {"j", ""}},
                {{"a", "XZY0"}, {"j", "lin"}},
                {{"a", "XZY0"}, {"j", "line1\n"}},
                {{"a", "XZY0"}, {"j", "line1\nl"}},
            }));
  // The bytes of "j" are now whole or gone with the file, its folder being unsynced. Closing "a"
  // settled nothing, so Z can still be lost.
  EXPECT_EQ(filesOf(platform.statesAt(before, platform.calls())),
            (std::set<DiskFiles>{
                {{"a", "XZY0"}, {"j", "line1\nl2\n"}},
                {{"a", "X0Y0"}},
                {{"a", "XZY0"}},
                {{"a", "X0Y0"}, {"j", "line1\nl2\n"}},
            }));
}

// One write lost among those not synced, the later ones kept; a folder's
// sync keeps no file's bytes.
TEST(PowerCutPlatformTest, LosesAnyOneWriteInPlace) {
  TempDir dir;
  writeFile(dir / "a", "000");
  PowerCutPlatform platform(dir.path());
  const int a = platform.open(dir / "a", Access::READ_WRITE, false).value;
  for (std::uint64_t at = 0; at < 3; ++at)
    platform.pwrite(a, textBytes("X"), at);
  platform.syncDirectory(dir.path());
  platform.close(a);
  // Lost tails give "000", "X00" and "XX0", single losses "0XX", "X0X" and "XX0" again; with
  // nothing lost that makes six distinct states.
  EXPECT_EQ(filesOf(platform.statesAt({{"a", "000"}}, platform.calls())),
            (std::set<DiskFiles>{{{"a", "XXX"}},
                                 {{"a", "000"}},
                                 {{"a", "0XX"}},
                                 {{"a", "X0X"}},
                                 {{"a", "X00"}},
                                 {{"a", "XX0"}}}));
}

}  // namespace
}  // namespace badmark::testing
