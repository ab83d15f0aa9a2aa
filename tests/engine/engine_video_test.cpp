// Presentation: the destination rectangle, the frame-rate measure, the screen set-up and the
// mouse mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <SDL.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/p_common.h"
#include "engine/mouse0.h"
#include "engine/video.h"
#include "engine/vorn.h"

namespace {

TEST(EngineDestRect, Table) {
  struct Case {
    int pixel_perfect, keep_aspect;
    int window_w, window_h;
    vorn_dest_rect expected;
  };
  // In the first row 480 / 128 gives 3 whole times, so the side is 384 and the origin is (640 -
  // 384) / 2 = 128 and (480 - 384) / 2 = 48. The 100 x 60 row cannot go below scale 1, so its
  // origin is (100 - 128) / 2 = -14 and (60 - 128) / 2 = -34.
  const Case cases[] = {
      {1, 1, 640, 480, {128, 48, 384, 384}},  // scale 3, centred
      {0, 1, 640, 480, {80, 0, 480, 480}},    // keep aspect
      {0, 0, 640, 480, {0, 0, 640, 480}},     // stretch
      {1, 1, 100, 60, {-14, -34, 128, 128}},  // smaller than the page: scale 1, negative origin
      {0, 1, 480, 640, {0, 80, 480, 480}},    // tall window
      {1, 1, 0, 480, {0, 0, 0, 0}},           // no window area
  };
  for (const Case& c : cases) {
    // cconfig is global, so each row starts from the defaults and sets only the two switches it is
    // about.
    vorn_config_default();
    cconfig.pixel_perfect = c.pixel_perfect;
    cconfig.keep_aspect = c.keep_aspect;
    vorn_dest_rect r;
    vorn_compute_dest_rect(c.window_w, c.window_h, 128, 128, &r);
    EXPECT_EQ(r.x, c.expected.x) << c.window_w << "x" << c.window_h << " pp " << c.pixel_perfect;
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
}

TEST(EngineDestRect, ConfiguredRectangleIsUsedUnchanged) {
  vorn_config_default();
  cconfig.draw_rect[0] = 10;
  cconfig.draw_rect[1] = 20;
  cconfig.draw_rect[2] = 300;
  cconfig.draw_rect[3] = 200;
  vorn_dest_rect r;
  vorn_compute_dest_rect(1920, 1080, 128, 128, &r);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.w, 300);
  EXPECT_EQ(r.h, 200);
  // Without this the fixed rectangle would stay in the global configuration for whatever runs
  // next.
  vorn_config_default();
}

TEST(EngineFrameRate, FirstPresentAndSteadyRates) {
  vorn_reset_frame_rate();
  vorn_measure_frame_rate(1000);  // dt 0 counts as 1001
  EXPECT_EQ(vorn_get_fps(), 118);
  struct Case {
    int dt, settles_at;
  };
  for (Case c : {Case{16, 63}, Case{33, 31}, Case{2000, 2}}) {
    vorn_reset_frame_rate();
    int32_t t = 5000;
    // The time is advanced before the call, so the first sample is 5000 + dt. Steps of 16 ms are
    // 62.5 frames a second, which reads as 63 once 400 equal steps have let the measure settle.
    for (int i = 0; i < 400; i++) vorn_measure_frame_rate(t += c.dt);
    EXPECT_EQ(vorn_get_fps(), c.settles_at) << c.dt;
  }
}

// Each screen test gets a fresh SDL, default configuration and cleared engine state, in that
// order, before the video layer starts.
struct EngineScreen : ::testing::Test {
  void SetUp() override {
    // The last argument keeps a driver already chosen in the environment; otherwise the dummy
    // driver lets the tests run without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    vorn_config_default();
    vorn_state = {};
    vorn_video_init();
  }
  void TearDown() override {
    // The video layer goes first, because its SDL objects have to be released while SDL is still
    // running.
    vorn_video_exit();
    SDL_Quit();
  }
};

TEST_F(EngineScreen, WindowedScreenOpensWindowAndPresents) {
  cconfig.windowed = 1;
  vorn_set_window_size(0, 0);  // chosen but unset: 640 x 480
  ASSERT_EQ(vorn_set_screen(128, 128, 8, VORN_SCREEN_FROM_CONFIG), 0);
  ASSERT_NE(vorn_back_page, nullptr);
  EXPECT_EQ(vorn_back_page->width, 128);
  EXPECT_EQ(vorn_back_page->depth, 8);
  EXPECT_EQ(cconfig.pixel_perfect, 1);  // decided from the height
  EXPECT_EQ(cconfig.window_w, 640);
  EXPECT_EQ(cconfig.window_h, 480);
  EXPECT_EQ(vorn_get_windowed(), 1);
  EXPECT_TRUE(vorn_has_window());
  EXPECT_EQ(vorn_screen, &vorn_screen_actual);
  EXPECT_EQ(vorn_screen->clip_x1, 128);
  vorn_dest_rect r;
  // The same rectangle as the first row of the destination table: a 640 x 480 window, a 128 x 128
  // page and whole-number scaling.
  get_dest_rect(&r);
  EXPECT_EQ(r.x, 128);
  EXPECT_EQ(r.y, 48);
  EXPECT_EQ(r.w, 384);
  // the window pixel 320, 240 is the middle of the page
  int x = -1, y = -1;
  vorn_map_mouse(320, 240, &x, &y);
  EXPECT_EQ(x, 64);
  EXPECT_EQ(y, 64);
  vorn_map_mouse(0, 0, &x, &y);  // not clamped
  // (0 - 128) / 3 is -42.67, cut toward zero to -42.
  EXPECT_EQ(x, -42);
  for (int i = 0; i < 3; i++) EXPECT_EQ(vorn_blit_back_page(), 0);
  // toggling recreates the window
  vorn_toggle_fullscreen();
  EXPECT_EQ(vorn_get_windowed(), 0);
  EXPECT_TRUE(vorn_has_window());
  EXPECT_EQ(vorn_blit_back_page(), 0);
}

TEST_F(EngineScreen, SameSizeKeepsTheBackPage) {
  cconfig.headless = 1;
  vorn_set_screen(128, 128, 8, VORN_SCREEN_FROM_CONFIG);
  vorn_bitmap* first = vorn_back_page;
  vorn_set_screen(128, 128, 8, VORN_SCREEN_FROM_CONFIG);
  // An unchanged size and depth must keep the very same page, so pointers to it stay valid over
  // the second call.
  EXPECT_EQ(vorn_back_page, first);
  vorn_set_screen(64, 64, 32, VORN_SCREEN_FROM_CONFIG);
  // The address is not compared with the first page, since an allocator may hand the same one out
  // again.
  EXPECT_NE(vorn_back_page, nullptr);
  EXPECT_EQ(vorn_back_page->depth, 32);
  EXPECT_FALSE(vorn_has_window());
  int x = 5, y = 5, b = 5;
  // The variables start at 5 so that a call that left them alone would show.
  vorn_get_mouse(&x, &y, &b);  // no window: zeros
  EXPECT_EQ(x + y + b, 0);
}

TEST_F(EngineScreen, SoftwareBlitPathPresents) {
  cconfig.software_blit = 1;
  cconfig.show_fps = 1;
  cconfig.windowed = 1;
  vorn_set_screen(128, 128, 8, VORN_SCREEN_FROM_CONFIG);
  EXPECT_TRUE(vorn_has_window());
  for (int i = 0; i < 3; i++) EXPECT_EQ(vorn_blit_back_page(), 0);
}

// A picture is uploaded and presented only when it differs from the one shown, or when the
// window asks for it; both presentation paths.
TEST_F(EngineScreen, OnlyAChangedPictureIsPresented) {
  for (int software : {0, 1}) {
    cconfig.software_blit = software;
    // The first round ends in full screen after the toggle, so the windowed setting is put back
    // for the second.
    cconfig.windowed = 1;
    vorn_set_screen(128, 128, 8, VORN_SCREEN_FROM_CONFIG);
    ASSERT_TRUE(vorn_has_window());
    uint8_t rgb[768];
    memcpy(rgb, vorn_palette, sizeof rgb);
    // The steps depend on their order: each is compared with the picture the step before it left
    // on show.
    struct {
      const char* what;
      std::function<void()> change;
      int presents;
    } steps[] = {
        {"first picture", [] {}, 1},
        {"the same picture", [] {}, 0},
        {"a pixel", [] { vorn_back_page->rows[5][7] ^= 1; }, 1},
        {"the same again", [] {}, 0},
        {"a palette entry",
         [&] {
           // Takes the colour of the top left pixel, so the change is certain to be visible; the
           // exclusive or guarantees a different value.
           rgb[3 * vorn_back_page->rows[0][0]] ^= 0x40;
           vorn_set_palette(rgb);
         },
         1},
        {"an entry no pixel uses",
         [&] {
           // Expected to present as well: a palette change counts even when no pixel of the page
           // has that colour.
           rgb[3 * 200 + 1] ^= 1;
           vorn_set_palette(rgb);
         },
         1},
        {"the window asks", [] { vorn_request_present(); }, 1},
        {"full screen toggled", [] { vorn_toggle_fullscreen(); }, 1},
        {"nothing", [] {}, 0},
    };
    for (auto& step : steps) {
      step.change();
      // The counter runs on through all steps, so only its growth over this one blit is compared.
      int before = vorn_video.present_count;
      vorn_blit_back_page();
      EXPECT_EQ(vorn_video.present_count - before, step.presents) << step.what << ", software " << software;
    }
  }
}

TEST_F(EngineScreen, PaletteStartsAsGreyRamp) {
  ASSERT_NE(vorn_palette, nullptr);
  // Three bytes per entry, and entry i holds i in its components: entry 200 starts at byte 600 and
  // reads 200.
  EXPECT_EQ(vorn_palette[3 * 200], 200);
  EXPECT_EQ(vorn_palette[3 * 200 + 2], 200);
  // The remaining 767 bytes are zero, so entry 200 turning black below shows that the whole
  // palette is replaced, not just the first entry.
  uint8_t red[768] = {255};
  vorn_set_palette(red);
  EXPECT_EQ(vorn_palette[0], 255);
  EXPECT_EQ(vorn_palette[3 * 200], 0);
}

}  // namespace

namespace {

// Clipboard and threads need the platform started; the dummy video driver keeps its own clipboard.
TEST_F(EngineScreen, ClipboardRoundTripAndFiles) {
  vorn_set_clipboard_text("hello vexa");
  EXPECT_EQ(vorn_has_clipboard_text(), 1);
  char* t = vorn_get_clipboard_text();
  EXPECT_STREQ(t, "hello vexa");
  // The returned text belongs to the caller and goes back through vorn_free.
  vorn_free(t);
  char path[] = "/tmp/vorn_clip_XXXXXX";
  // mkstemp writes the real name over the XXXXXX, which is why path is a writable array and not a
  // literal pointer.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "from file", 9), 9);
  close(fd);
  EXPECT_EQ(vorn_load_clipboard_from_file(path), 0);
  t = vorn_get_clipboard_text();
  EXPECT_STREQ(t, "from file");
  vorn_free(t);
  EXPECT_EQ(vorn_load_clipboard_from_file("/nonexistent/x"), 1);
  unlink(path);
}

// Written by the new thread and polled by the test, hence atomic.
std::atomic<int> thread_ran{0};
int thread_body(void*) {
  thread_ran = 1;
  return 0;
}

TEST_F(EngineScreen, ThreadRunsAndHandleIsFreed) {
  uint32_t live = vorn_total_malloced;
  vorn_thread* h = vorn_create_thread(thread_body);
  ASSERT_NE(h, nullptr);
  // Waits at most 200 * 5 ms, one second, and stops as soon as the thread has run.
  for (int i = 0; i < 200 && !thread_ran; i++) SDL_Delay(5);
  EXPECT_EQ(thread_ran, 1);
  vorn_destroy_thread(h);
  vorn_destroy_thread(nullptr);
  // Back at the figure taken before the thread was created, so destroying the handle frees all it
  // had allocated; the null call changes nothing.
  EXPECT_EQ(vorn_total_malloced, live);
}

}  // namespace
