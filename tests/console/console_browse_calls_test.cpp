// The console with no browser registered: each call into the browser falls back to what
// the player does without one.
#include <gtest/gtest.h>

#include "console/browse_calls.h"
#include "console/run.h"
#include "console/vexa.h"
#include "tests/support/state_reset.h"

namespace {

struct NoBrowser : ::testing::Test {
  void SetUp() override {
    reset_console_state();
    reset_run_chain();
    vexa_register_browser(nullptr);
  }
  void TearDown() override {
    reset_run_chain();
    reset_console_state();
  }
};

// Nothing can finish a download, so a wait for one must end at once, dropping the run-chain
// step it would have served; otherwise the console would wait forever.
TEST_F(NoBrowser, AWaitForADownloadEndsAndDropsItsPendingChainStep) {
  add_run_chain_item("kept.vx", "back", 0);
  add_run_chain_item("next.vx", "", 1);
  pstate.download_kind = VEXA_DOWNLOAD_RUN_CHAIN;
  pstate.download_cancel = 1;
  browse_calls()->update_console_download();
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_NONE);
  EXPECT_EQ(pstate.download_cancel, 0);
  ASSERT_NE(get_run_chain_filename(), nullptr);
  EXPECT_STREQ(get_run_chain_filename(), "kept.vx");
}

TEST_F(NoBrowser, NothingIsAFavouriteAndOutputsTakeTheDefaultName) {
  browse_calls()->browse_init();
  browse_calls()->browse_toggle_favourite_ingame("4242", "games/a.vx");
  EXPECT_EQ(browse_calls()->is_favourite("4242", "games/a.vx"), 0);
  EXPECT_STREQ(browse_calls()->get_output_file_name_base(), "VEXA");
}

}  // namespace
