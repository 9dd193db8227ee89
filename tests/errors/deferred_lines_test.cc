/*
 * Adds one line with a place and one with an empty place, then checks that both reach standard
 * error in that order, the empty place leaving no stray colon.
 */
#include "errors/deferred_lines.h"

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace badmark {
namespace {

TEST(DeferredLinesTest, WrittenToStandardErrorInOrder) {
  testing::TestPlatform platform;
  DeferredLines two;
  two.add("NITS line 1", "first");
  two.add("", "second");
  two.writeTo(platform);
  EXPECT_EQ(platform.errors(),
            "badmark: NITS line 1: first\nbadmark: second\n");
  EXPECT_EQ(platform.output(), "");
}

}  // namespace
}  // namespace badmark
