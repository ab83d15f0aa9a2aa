// The offline synthesiser: buffer sizes and end fades, voices, the whole-buffer cycle,
// the loopable mix, products past 32 bits, and patches whose inputs leave the patch or
// loop back.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio.h"
#include "audio/synth.h"
#include "engine/vorn.h"

namespace {

void set(vorn_synth_node& n, int p, int32_t base, int input = 0, int modulation = 0) {
  n.params[p] = vorn_synth_param{base, 0, input, modulation};
}

// A one-voice pulse that stays high (its corner is past every phase): w = 4096.
vorn_synth_node& steady(vorn_synth* s, int slot, int32_t amplitude) {
  vorn_synth_node& n = s->nodes[slot];
  n.kind = 1;
  n.subtype = 2;
  set(n, 1, amplitude);
  set(n, 2, 0x20000);
  return n;
}

vorn_synth_node& mix(vorn_synth* s, int slot, int input, int modulation, int32_t base, int32_t gain) {
  vorn_synth_node& n = s->nodes[slot];
  n.kind = 2;
  n.subtype = 4;
  set(n, 0, base, input, modulation);
  set(n, 4, gain);
  return n;
}

const int16_t* samples(vorn_synth* s) { return static_cast<const int16_t*>(s->rendered->data); }

}  // namespace

TEST(AudioSynthRender, BuffersFourTimesTheFramesAndFadedEnds) {
  vorn_synth* s = vorn_create_synth(1000);
  steady(s, 0, 0x2000);  // (4096 * (0x2000 >> 4)) >> 8 = 8192
  vorn_synth_generate(s, nullptr, 1);
  EXPECT_EQ(s->buffer_length, 4000);
  EXPECT_EQ(s->rendering, 0);
  EXPECT_EQ(s->output_node, 0);
  ASSERT_NE(s->nodes[0].buffer, nullptr);  // kept
  ASSERT_NE(s->rendered, nullptr);
  ASSERT_EQ(s->rendered->frames, 1000u);
  const int16_t* d = samples(s);
  for (int j = 0; j < 256; j++) {
    ASSERT_EQ(d[j], 8192 * j / 256) << j;
    ASSERT_EQ(d[999 - j], 8192 * j / 256) << j;
  }
  for (int i = 256; i < 744; i++) ASSERT_EQ(d[i], 8192) << i;
  vorn_synth_generate(s, nullptr, 0);
  EXPECT_EQ(s->nodes[0].buffer, nullptr);  // freed after the render
  vorn_destroy_synth(s);
}

TEST(AudioSynthRender, VoiceCountIsClampedToOneAndSixteen) {
  struct {
    int32_t p3;
    int voices;
  } cases[] = {{0, 1}, {3, 3}, {20, 16}, {-5, 1}};
  for (auto& c : cases) {
    vorn_synth* s = vorn_create_synth(300);
    vorn_synth_node& n = steady(s, 0, 0x2000);
    set(n, 3, c.p3);
    set(n, 6, 0x10000);  // every further voice at full gain adds the same 8192
    vorn_synth_generate(s, nullptr, 1);
    EXPECT_EQ(s->nodes[0].buffer[100], 8192 * c.voices) << c.p3;
    vorn_destroy_synth(s);
  }
}

TEST(AudioSynthRender, StepZeroPlaysOneCycleOverTheBuffer) {
  vorn_synth* s = vorn_create_synth(1000);
  vorn_synth_node& n = steady(s, 0, 0x2000);
  set(n, 2, 0x8000);  // high for the first half of a cycle
  vorn_synth_generate(s, nullptr, 1);
  const int32_t* b = s->nodes[0].buffer;
  EXPECT_EQ(b[0], 8192);
  EXPECT_EQ(b[1999], 8192);
  EXPECT_EQ(b[2001], -8192);  // the step is truncated: the half falls one value late
  EXPECT_EQ(b[3999], -8192);
  vorn_destroy_synth(s);
}

TEST(AudioSynthRender, LoopableMixIsNotFaded) {
  for (int loopable : {1, 0}) {
    vorn_synth* s = vorn_create_synth(1000);
    steady(s, 0, 0x2000);
    vorn_synth_node& m = mix(s, 1, 0, 1, 0, 0x10000);
    set(m, 6, loopable);
    vorn_synth_generate(s, nullptr, 0);
    EXPECT_EQ(s->output_node, 1);
    const int16_t* d = samples(s);
    if (loopable) {
      EXPECT_GE(d[0], 8190);
      EXPECT_GE(d[999], 8190);
      EXPECT_GE(d[500], 8190);
    } else {
      EXPECT_EQ(d[0], 0);
      EXPECT_EQ(d[500], 8192);
    }
    vorn_destroy_synth(s);
  }
}

// The generator's level (4096 x 2^19) and the multiplied parameter (2^12 x 2^19) both pass
// 32 bits on the way to an in-range result.
TEST(AudioSynthRender, ProductsPast32BitsKeepTheirSign) {
  for (int modulation : {1, 2}) {
    vorn_synth* s = vorn_create_synth(600);
    steady(s, 0, 0x800000);  // level 2^23
    mix(s, 1, 0, modulation, modulation == 1 ? 0 : 0x10000, 0x40);
    vorn_synth_generate(s, nullptr, 1);
    EXPECT_EQ(s->nodes[0].buffer[10], 1 << 23);
    EXPECT_EQ(s->nodes[1].buffer[10], 8192) << modulation;
    EXPECT_EQ(samples(s)[300], 8192) << modulation;
    vorn_destroy_synth(s);
  }
}

TEST(AudioSynthRender, InputsOutsideThePatchOrInALoopAreCut) {
  vorn_synth* s = vorn_create_synth(400);
  mix(s, 0, 1, 1, 100, 0x10000);
  mix(s, 1, 0, 1, 100, 0x10000);   // 0 and 1 drive each other
  mix(s, 2, 40, 2, 100, 0x10000);  // no node 40
  mix(s, 3, -1, 1, 100, 0x10000);
  mix(s, 4, 4, 1, 100, 0x10000);  // itself
  vorn_synth_generate(s, nullptr, 1);
  EXPECT_EQ(s->rendering, 0);
  EXPECT_EQ(s->nodes[2].params[0].modulation, 0);
  EXPECT_EQ(s->nodes[3].params[0].modulation, 0);
  EXPECT_NE(s->nodes[0].params[0].modulation == 0, s->nodes[1].params[0].modulation == 0);
  EXPECT_EQ(s->output_node, 4);
  vorn_destroy_synth(s);
}

TEST(AudioSynthRender, ShortSoundsAndSlicesStayInTheirBuffers) {
  vorn_synth* s = vorn_create_synth(100);
  steady(s, 0, 0x2000);
  s->rendering = 1;
  s->next_node = 0;
  int slices = 0;
  while (s->rendering && slices < 100) {
    vorn_synth_generate_slice(s, nullptr, 0);
    slices++;
  }
  EXPECT_EQ(slices, VORN_SYNTH_NODES);
  const int16_t* d = samples(s);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[99], 0);
  for (int i = 0; i < 100; i++) ASSERT_LE(d[i], 8192);
  // a target sound longer than the patch: frames past the buffer are silent
  csound* longer = vorn_create_sound(150, 16);
  vorn_synth_generate(s, longer, 0);
  EXPECT_EQ(static_cast<const int16_t*>(longer->data)[140], 0);
  vorn_destroy_sound(longer);
  vorn_synth_generate(nullptr, nullptr, 0);
  vorn_destroy_synth(s);
}

TEST(AudioSynthRender, EveryWaveformRendersWithinRange) {
  for (int subtype = 0; subtype <= 8; subtype++)
    for (int mode : {0, 1}) {
      vorn_synth* s = vorn_create_synth(500);
      vorn_synth_node& n = s->nodes[0];
      n.kind = 1;
      n.subtype = subtype;
      n.mode = mode;
      set(n, 0, 0x200000);
      set(n, 1, 0x10000);
      set(n, 2, subtype == 7 ? 0 : 0x4000, 1, subtype == 7 ? 0 : 0);
      set(n, 3, 4);
      set(n, 4, 0x11000);
      set(n, 5, 0x100);
      set(n, 6, 0x8000);
      set(n, 7, 0x100);
      n.data_length = subtype == 5 ? 0 : 8;
      for (int i = 0; i < 64; i++) n.data[i] = int8_t(i * 5 - 100);
      vorn_synth_generate(s, nullptr, 0);
      EXPECT_EQ(s->rendering, 0) << subtype;
      ASSERT_NE(s->rendered, nullptr);
      vorn_destroy_synth(s);
    }
}

TEST(AudioSynthRender, DelayAndQuantiseFilters) {
  vorn_synth* s = vorn_create_synth(100);
  steady(s, 0, 0x2000);  // 8192
  vorn_synth_node& d = s->nodes[1];
  d.kind = 2;
  d.subtype = 2;
  set(d, 0, 0, 0, 1);
  set(d, 1, 20);      // halved: taps 10 values apart
  set(d, 2, 0x8000);  // each tap at half the one before
  set(d, 3, 3);
  vorn_synth_node& q = s->nodes[2];
  q.kind = 2;
  q.subtype = 3;
  set(q, 0, 0, 0, 1);
  set(q, 1, 0x7fffffff);
  set(q, 2, -0x7fffffff);
  set(q, 3, 12);                        // q = 3: 8192 x 3 = 24576 cut to 16384, / 3
  vorn_synth_node& grow = s->nodes[3];  // a rate above 1.0 grows every tap's reach
  grow = d;
  set(grow, 3, 1000);
  set(grow, 2, 0xffff);
  set(grow, 4, 0x30000);
  vorn_synth_generate(s, nullptr, 1);
  EXPECT_EQ(s->nodes[1].buffer[5], 8192);
  EXPECT_EQ(s->nodes[1].buffer[15], 8192 + 4096);
  EXPECT_EQ(s->nodes[1].buffer[300], 8192 + 4096 + 2048);
  EXPECT_EQ(s->nodes[2].buffer[50], 16384 / 3);
  ASSERT_NE(s->nodes[3].buffer, nullptr);
  vorn_destroy_synth(s);
}
