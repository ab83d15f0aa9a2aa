/*
 * Checks how text becomes a string table of keys and their entries, in a line syntax and in a
 * block syntax with quoted strings. Text reaches the parser as a memory file or through a path,
 * and the results are read back by key and index with vorn_sts and cdict_entries. Tables belong to
 * the test that made them and are destroyed at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/disk.h"
#include "engine/stable.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"

namespace {

// The memory file is closed here and the text is often a temporary, yet callers read the table
// after both are gone, so the table has to hold its own strings.
vorn_stable* info_from(const std::string& text) {
  vorn_file* f = vorn_fopen_memory(text.data(), (int)text.size());
  vorn_stable* t = stable_config_file(f);
  vorn_fclose(f);
  return t;
}

TEST(StringTable, InformationSyntax) {
  vorn_stable* t = info_from(
      "title: Some Game\n"
      "author someone\r\n"
      "// a comment: skipped\n"
      "   \n"
      "tags::  one   two three  \n"
      "tags:: four\n"
      "empty\n"
      "eq=value\n"
      "  : :lead: x\n");
  ASSERT_TRUE(t);
  EXPECT_STREQ(vorn_sts(t, "title", 0), "Some Game");
  // An entry past the end reads as one space, not as null or an empty string.
  EXPECT_STREQ(vorn_sts(t, "title", 1), " ");
  EXPECT_STREQ(vorn_sts(t, "author", 0), "someone");
  EXPECT_EQ(cdict_entries(t, "tags"), 4) << "consecutive lines of one key continue it";
  EXPECT_STREQ(vorn_sts(t, "tags", 0), "one");
  EXPECT_STREQ(vorn_sts(t, "tags", 2), "three");
  EXPECT_STREQ(vorn_sts(t, "tags", 3), "four");
  EXPECT_EQ(cdict_entries(t, "empty"), 0);
  EXPECT_STREQ(vorn_sts(t, "empty", 0), " ");
  EXPECT_STREQ(vorn_sts(t, "eq", 0), "=value");
  EXPECT_STREQ(vorn_sts(t, "lead", 0), "x");
  EXPECT_STREQ(vorn_sts(t, "missing", 0), " ");
  EXPECT_STREQ(vorn_sts(t, "title", -1), " ");
  // The six are title, author, tags, empty, eq and lead; the comment, the blank line and the
  // second tags line add no key.
  EXPECT_EQ(t->key_count, 6);
  vorn_destroy_stable(t);
}

TEST(StringTable, RepeatedKeyLaterIsAddedAgainFirstWins) {
  vorn_stable* t = info_from("a: 1\nb: 2\na: 3\n");
  // The b line breaks the run of a, so the third line becomes a separate key that lookups by name
  // do not reach.
  EXPECT_EQ(t->key_count, 3);
  EXPECT_STREQ(vorn_sts(t, "a", 0), "1");
  EXPECT_EQ(cdict_entries(t, "a"), 1);
  vorn_destroy_stable(t);
}

TEST(StringTable, EmptyAndAbsent) {
  int live = vorn_items_created;
  vorn_stable* t = info_from("");
  ASSERT_TRUE(t);
  EXPECT_EQ(vorn_items_created, live + 1);
  EXPECT_STREQ(vorn_sts(t, "x", 0), " ");
  vorn_destroy_stable(t);
  EXPECT_EQ(vorn_items_created, live);
  EXPECT_STREQ(vorn_sts(nullptr, "x", 0), " ");
  EXPECT_EQ(vorn_load_stable_config("/nonexistent-dir/x.nfo"), nullptr);
  vorn_stable* folder = vorn_load_stable_config("/tmp");  // reads fail: ends, holds nothing
  EXPECT_STREQ(vorn_sts(folder, "x", 0), " ");
  vorn_destroy_stable(folder);
  vorn_destroy_stable(nullptr);
}

TEST(StringTable, LoadsNfoFromTheVirtualDisk) {
  vorn_file* f = vorn_fopen_vdisk("game.nfo", "w");
  std::string text = "title: Mounted\n";
  vorn_fwrite(text.data(), 1, (int)text.size(), f);
  vorn_fclose(f);
  vorn_stable* t = vorn_load_stable_config("bbs/carts/game.nfo");
  ASSERT_TRUE(t);
  EXPECT_STREQ(vorn_sts(t, "title", 0), "Mounted");
  vorn_destroy_stable(t);
}

TEST(StringTable, BlockSyntax) {
  std::string text =
      "// header comment\n"
      "greetings {\n"
      "  \"hello\" \"hi there\"\n"
      "  \"after slash\" / \"ignored\"\n"
      "  \"open to the end\n"
      "}\n"
      "\n"
      "colours\n"
      "\"red\"\n"
      "} \"not read\"\n"
      "last\n";
  vorn_file* f = vorn_fopen_memory(text.data(), (int)text.size());
  vorn_stable* t = vorn_load_stable_from_file(f);
  vorn_fclose(f);
  ASSERT_TRUE(t);
  // Two strings from the first line, one before the slash, and one that the line end closes for
  // want of a quote.
  EXPECT_EQ(cdict_entries(t, "greetings"), 4);
  EXPECT_STREQ(vorn_sts(t, "greetings", 1), "hi there");
  EXPECT_STREQ(vorn_sts(t, "greetings", 2), "after slash");
  EXPECT_STREQ(vorn_sts(t, "greetings", 3), "open to the end");
  EXPECT_EQ(cdict_entries(t, "colours"), 1);
  EXPECT_EQ(cdict_entries(t, "last"), 0);
  EXPECT_EQ(t->key_count, 3);
  vorn_destroy_stable(t);
}

TEST(StringTable, LongLinesAreCut) {
  std::string text = "k: " + std::string(3000, 'v') + "\n";
  vorn_stable* t = info_from(text);
  // The line is cut to 1022 characters and "k: " takes three of them, leaving 1019.
  EXPECT_EQ(std::string(vorn_sts(t, "k", 0)).size(), 1022u - 3u);
  vorn_destroy_stable(t);
}

}  // namespace
