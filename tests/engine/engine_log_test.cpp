// The debug log: nesting, indentation, the too-long rule and logging without a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/vorn.h"

namespace {

struct EngineLogFixture : ::testing::Test {
  void SetUp() override {
    vorn_state.log = tmpfile();
    vorn_debug_indentation = 0;
  }
  void TearDown() override {
    if (vorn_state.log) fclose(vorn_state.log);
    vorn_state.log = nullptr;
    vorn_debug_indentation = 0;
  }
  std::string contents() {
    fflush(vorn_state.log);
    rewind(vorn_state.log);
    std::string s;
    int c;
    while ((c = fgetc(vorn_state.log)) != EOF) s += char(c);
    return s;
  }
};

TEST_F(EngineLogFixture, NestingTable) {
  struct Case {
    std::vector<const char*> lines;
    const char* expected;
    int level_after;
  };
  const Case cases[] = {
      {{">a\n", "b\n", "<c\n"}, "a\n  b\nc\n", 0},
      {{">outer\n", ">inner\n", "deep\n", "<ok\n", "<ok\n", "top\n"},
       "outer\n  inner\n    deep\n  ok\nok\ntop\n",
       0},
      // closing below level 0 stays at 0
      {{"<x\n", "<y\n", "z\n"}, "x\ny\nz\n", 0},
      // a close and an open on one line: drop, write, then rise
      {{">a\n", "<>b\n", "c\n"}, "a\nb\n  c\n", 1},
      // a text without a line end runs on into the next
      {{"part ", "two\n"}, "part two\n", 0},
      {{">\n", "x\n", "<\n"}, "\n  x\n\n", 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    for (const char* l : c.lines) vorn_debug(l);
    EXPECT_EQ(contents(), c.expected);
    EXPECT_EQ(vorn_debug_indentation, c.level_after);
  }
}

TEST_F(EngineLogFixture, TooLongLineIsReplacedWithoutTouchingLevel) {
  vorn_debug(">open\n");
  std::string ok(511, 'a');
  ok += "\n";  // exactly 512 characters: written
  std::string too_long(512, 'b');
  too_long = "<" + too_long;  // 513 characters, would close a level
  vorn_debug(ok.c_str());
  vorn_debug(too_long.c_str());
  vorn_debug("after\n");
  EXPECT_EQ(contents(), "open\n  " + ok + "[debug string too long!]\n  after\n");
  EXPECT_EQ(vorn_debug_indentation, 1);
}

TEST_F(EngineLogFixture, DebugfFormatsIntoScratchBuffer) {
  vorn_debugf("window closed (%d)\n", 14);
  EXPECT_STREQ(vorn_debug_string, "window closed (14)\n");
  EXPECT_EQ(contents(), "window closed (14)\n");
}

TEST_F(EngineLogFixture, AssertionIsLoggedAndGoesOn) {
  vorn_debug(">x\n");
  vorn_assertion_failed("Bad cpod_add_item");
  EXPECT_EQ(contents(), "x\n  \nAssertion failed: Bad cpod_add_item\n");
}

TEST(EngineLogWithoutFile, LevelStillChanges) {
  vorn_state.log = nullptr;
  vorn_debug_indentation = 0;
  vorn_debug(">a\n");
  vorn_debug(">b\n");
  vorn_debug("<c\n");
  EXPECT_EQ(vorn_debug_indentation, 1);
  vorn_debug_indentation = 0;
}

}  // namespace
