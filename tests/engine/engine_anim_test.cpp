// Animations: actors, channels, state insertion and deletion, lookups and evaluation.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/anim.h"
#include "engine/mem.h"
#include "engine/vorn.h"

namespace {

// One state to put into a channel. Channels with 12-byte entries use only the first three values
// of v.
struct key {
  int32_t t;
  float v[4];
  uint32_t command;
};

// Builds a channel from a list of keys. Each key goes to the index that insertion returns, so the
// states end up ordered by time, with equal times in list order. The caller destroys the channel.
canim_channel* channel_of(const std::vector<key>& keys, int entry_size = 12) {
  canim_channel* c = vorn_create_anim_channel(entry_size);
  for (const key& k : keys) {
    int i = canim_channel_insert_state(c, k.t);
    // State i starts i * entry_size bytes into the packed entries. The copy stops at the 16 bytes
    // of v, even for a larger entry size.
    memcpy(c->entries + (size_t)i * c->entry_size, k.v,
           (size_t)entry_size < sizeof k.v ? entry_size : sizeof k.v);
    c->commands[i] = k.command;
  }
  return c;
}

// The output starts at -99, so a component that evaluation does not write can be recognized. It
// holds three floats, so the channel must have 12-byte entries.
std::vector<float> evaluated(const canim_channel* c, int32_t t, bool smooth = false) {
  float out[3] = {-99, -99, -99};
  if (smooth)
    canim_channel_evaluate_nonlinear(c, t, out);
  else
    canim_channel_evaluate(c, t, out);
  return {out[0], out[1], out[2]};
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want, float eps = 1e-4f) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

// Between two keys the value is blended by time, so t = 5 lies halfway from 0 to 10. Outside the
// keys the nearest end value holds, up to the limits of int32_t.
TEST(AnimChannel, LinearEvaluationAtBeforeAndAfterTheKeys) {
  canim_channel* c = channel_of({{0, {0, 0, 0}, 0}, {10, {10, 20, 30}, 0}});
  struct at_case {
    int32_t t;
    std::vector<float> want;
  };
  const at_case cases[] = {{5, {5, 10, 15}},       {-3, {0, 0, 0}},          {50, {10, 20, 30}},
                           {0, {0, 0, 0}},         {10, {10, 20, 30}},       {1, {1, 2, 3}},
                           {INT32_MIN, {0, 0, 0}}, {INT32_MAX, {10, 20, 30}}};
  for (const at_case& a : cases) {
    SCOPED_TRACE(a.t);
    expect_near(evaluated(c, a.t), a.want);
  }
  canim_channel* one = channel_of({{4, {1, 2, 3}, 0}});
  expect_near(evaluated(one, -100), {1, 2, 3});
  expect_near(evaluated(one, 100), {1, 2, 3});
  canim_channel* none = vorn_create_anim_channel(12);
  expect_near(evaluated(none, 0), {-99, -99, -99});  // an empty channel leaves out alone
  // equal times: no blend across them
  canim_channel* step =
      channel_of({{0, {0, 0, 0}, 0}, {10, {1, 1, 1}, 0}, {10, {5, 5, 5}, 0}, {20, {5, 5, 5}, 0}});
  // At the shared time the later of the two states wins. Just before it, the blend still runs
  // towards the earlier one: nine tenths of the way from 0 to 1.
  expect_near(evaluated(step, 10), {5, 5, 5});
  expect_near(evaluated(step, 9), {0.9f, 0.9f, 0.9f});
  // keys across the whole time range do not overflow the fraction
  canim_channel* wide = channel_of({{INT32_MIN, {0, 0, 0}, 0}, {INT32_MAX, {2, 2, 2}, 0}});
  // The distance between these times is 2^32 - 1, too large for int32_t. Time 0 lies almost
  // exactly in the middle, so the result is close to 1.
  expect_near(evaluated(wide, 0), {1, 1, 1}, 1e-3f);
  for (canim_channel* ch : {c, one, none, step, wide}) vorn_destroy_anim_channel(ch);
}

TEST(AnimChannel, SmoothEvaluation) {
  // With equal keys the blending weights have to add up to 1, or the result would drift away from
  // the constant between keys.
  canim_channel* flat = channel_of(
      {{0, {7, -3, 0.5f}, 0}, {10, {7, -3, 0.5f}, 0}, {20, {7, -3, 0.5f}, 0}, {30, {7, -3, 0.5f}, 0}});
  // a constant track keeps its value between the keys as well as on them
  for (int32_t t : {-5, 0, 1, 5, 9, 10, 15, 25, 29, 30, 99}) {
    SCOPED_TRACE(t);
    expect_near(evaluated(flat, t, true), {7, -3, 0.5f});
  }
  canim_channel* ramp =
      channel_of({{0, {0, 0, 0}, 0}, {10, {10, 0, 0}, 0}, {20, {20, 0, 0}, 0}, {30, {30, 0, 0}, 0}});
  expect_near(evaluated(ramp, 15, true), {15, 0, 0});  // symmetric weights: the midpoint
  expect_near(evaluated(ramp, 20, true), {20, 0, 0});  // on a key: that key
  expect_near(evaluated(ramp, -8, true), {0, 0, 0});
  expect_near(evaluated(ramp, 40, true), {30, 0, 0});
  // Between keys the curve need not match the straight line, so only its bounds and its rising
  // order are checked.
  float lo = evaluated(ramp, 12, true)[0], hi = evaluated(ramp, 18, true)[0];
  EXPECT_GT(lo, 10);
  EXPECT_LT(hi, 20);
  EXPECT_LT(lo, hi);
  canim_channel* two = channel_of({{0, {4, 4, 4}, 0}, {10, {4, 4, 4}, 0}});  // neighbours clamp
  expect_near(evaluated(two, 3, true), {4, 4, 4});
  for (canim_channel* ch : {flat, ramp, two}) vorn_destroy_anim_channel(ch);
}

TEST(AnimChannel, InsertionDeletionAndLookups) {
  canim_channel* c = channel_of({{10, {1}, 5}, {20, {2}, 6}});
  // The new state lands between the old states at 10 and 20 and starts with command 0, while
  // command 6 moves up to index 2.
  EXPECT_EQ(canim_channel_insert_state(c, 10), 1);  // after the state of equal time
  EXPECT_EQ(c->commands[1], 0u);
  EXPECT_EQ(c->commands[2], 6u);
  EXPECT_EQ(canim_channel_insert_state(c, 5), 0);   // before the first
  EXPECT_EQ(canim_channel_insert_state(c, 99), 4);  // after the last
  EXPECT_EQ(std::vector<int32_t>(c->times, c->times + c->count), (std::vector<int32_t>{5, 10, 10, 20, 99}));
  float first;
  memcpy(&first, c->entries + 12, 4);
  EXPECT_EQ(first, 1.0f);  // the entries moved with their states
  struct index_case {
    int32_t t;
    int want;
  };
  // The lookup gives the last state at or before the time, so 10 finds index 2, the later of the
  // two equal states. Times before the first state give 0.
  for (index_case k :
       {index_case{-1, 0}, {5, 0}, {9, 0}, {10, 2}, {15, 2}, {20, 3}, {98, 3}, {99, 4}, {500, 4}})
    EXPECT_EQ(canim_channel_index_for_t(c, k.t), k.want) << k.t;
  // commands by state: 0, 5, 0, 6, 0
  struct command_case {
    int32_t t;
    uint32_t command;
    int want;
  };
  // The search goes back from the state at the given time first, and forward only if that finds
  // nothing. At time 15, command 0 gives index 2 rather than 4, while command 6 is found ahead at
  // 3. A command that no state has gives -1.
  for (command_case k :
       {command_case{15, 5, 1}, {15, 6, 3}, {15, 0, 2}, {0, 5, 1}, {500, 6, 3}, {500, 5, 1}, {15, 9, -1}})
    EXPECT_EQ(canim_channel_index_for_command(c, k.t, k.command), k.want) << k.t << " " << k.command;
  // Indexes outside 0 to count - 1 are ignored, and the count stays 5.
  canim_channel_delete(c, -1);
  canim_channel_delete(c, 5);
  EXPECT_EQ(c->count, 5u);
  canim_channel_delete(c, 1);
  EXPECT_EQ(std::vector<int32_t>(c->times, c->times + c->count), (std::vector<int32_t>{5, 10, 20, 99}));
  EXPECT_EQ(c->commands[2], 6u);
  canim_channel_clear(c);
  // An empty channel also gives index 0, so the result alone does not prove that a state exists.
  EXPECT_EQ(canim_channel_index_for_t(c, 50), 0);
  EXPECT_EQ(canim_channel_index_for_command(c, 50, 0), -1);
  // Falling times put every new state at the front, so each insertion has to shift all the earlier
  // ones while the storage grows.
  for (int i = 0; i < 1000; i++) ASSERT_EQ(canim_channel_insert_state(c, 1000 - i), 0);  // growth
  EXPECT_EQ(c->times[999], 1000);
  EXPECT_EQ(canim_channel_insert_state(nullptr, 0), -1);
  vorn_destroy_anim_channel(c);
  vorn_destroy_anim_channel(nullptr);
}

TEST(AnimActor, KeyChannelsAndTheirDefaults) {
  canim* a = vorn_create_anim();
  int index = canim_new_actor(a);
  canim_actor& actor = a->actors[index];
  float first[3], second[3], third[3];
  // With no keys, the first output defaults to ones and the other two to zeros.
  cactor_evaluate(&actor, 3, first, second, third);
  expect_near({first[0], first[1], first[2]}, {1, 1, 1});
  expect_near({second[0], second[1], second[2]}, {0, 0, 0});
  expect_near({third[0], third[1], third[2]}, {0, 0, 0});
  canim_channel* k = actor.key[1];
  int i = canim_channel_insert_state(k, 0);
  float v0[3] = {2, 4, 6};
  memcpy(k->entries + i * 12, v0, 12);
  i = canim_channel_insert_state(k, 4);
  float v1[3] = {4, 8, 12};
  memcpy(k->entries + i * 12, v1, 12);
  // The states in key[1] feed the second output. Time 1 is a quarter of the way from 0 to 4, so 2
  // to 4 gives 2.5.
  cactor_evaluate(&actor, 1, first, second, third);
  expect_near({second[0], second[1], second[2]}, {2.5f, 5, 7.5f});
  vorn_destroy_anim(a);
}

TEST(AnimActor, BonesHoldAndTheAnchor) {
  canim* a = vorn_create_anim();
  int index = canim_new_actor(a);
  canim_actor& actor = a->actors[index];
  ASSERT_TRUE(canim_actor_set_bones(&actor, 3));
  // bone 0 blends, bone 1 holds its first state, bone 2 stays empty
  for (auto [b, hold] : {std::pair{0, 0u}, std::pair{1, 1u}}) {
    canim_channel* c = actor.bones[b];
    float v0[4] = {0, 0, 0, 1}, v1[4] = {1, 2, 3, 5};
    int i = canim_channel_insert_state(c, 0);
    memcpy(c->entries + i * 16, v0, 16);
    c->commands[i] = hold;
    i = canim_channel_insert_state(c, 10);
    memcpy(c->entries + i * 16, v1, 16);
  }
  canim_channel* cmd = actor.command;
  for (int32_t t : {0, 8}) {
    int i = canim_channel_insert_state(cmd, t);
    cmd->commands[i] = 2;
    // Words 3 to 5 come back as the first three anchor values and word 1 as the fourth, so the
    // state at time 8 reads as 8, 1.5, -2, 1.
    float words[6] = {2, (float)(t ? 1 : 0), 0, (float)t, 1.5f, -2};
    memcpy(cmd->entries + i * 24, words, 24);
  }
  int j = canim_channel_insert_state(cmd, 6);  // another command, passed over
  cmd->commands[j] = 3;
  // Four floats per bone and four for the anchor. The -1 fill shows that the empty bone's slot is
  // left alone.
  std::vector<float> pose(4 * 3 + 4, -1);
  cactor_evaluate_bones(&actor, 5, pose.data());
  expect_near(std::vector<float>(pose.begin(), pose.begin() + 4), {0.5f, 1, 1.5f, 3});
  expect_near(std::vector<float>(pose.begin() + 4, pose.begin() + 8), {0, 0, 0, 1});
  expect_near(std::vector<float>(pose.begin() + 8, pose.begin() + 12), {-1, -1, -1, -1});
  expect_near(std::vector<float>(pose.begin() + 12, pose.end()), {0, 1.5f, -2, 0});
  cactor_evaluate_bones(&actor, 9, pose.data());
  expect_near(std::vector<float>(pose.begin() + 12, pose.end()), {8, 1.5f, -2, 1});
  vorn_destroy_anim(a);
}

TEST(Anim, ActorsAreDeletedByMovingTheLastAndEverythingIsFreed) {
  // Taken before anything is created, so the checks at the end can show that items and bytes
  // return to their starting values.
  int live = vorn_items_created;
  uint32_t bytes = vorn_total_malloced;
  canim* a = vorn_create_anim();
  for (int i = 0; i < 4; i++) ASSERT_EQ(canim_new_actor(a), i);
  canim_actor_set_bones(&a->actors[3], 2);
  canim_channel_insert_state(a->actors[3].bones[1], 7);
  // The last actor fills the gap, so index 1 now holds the former actor 3 with its name and bones.
  // An index kept from before a deletion may refer to another actor.
  canim_delete_actor(a, 1);
  EXPECT_EQ(a->actor_count, 3);
  EXPECT_STREQ(a->actors[1].name, "actor3");
  EXPECT_EQ(a->actors[1].bone_count, 2u);
  canim_delete_actor(a, 3);
  canim_delete_actor(a, -1);
  EXPECT_EQ(a->actor_count, 3);
  // A new actor is named after its index, so two actors are now called "actor3" and names are not
  // unique.
  EXPECT_EQ(canim_new_actor(a), 3);
  EXPECT_STREQ(a->actors[3].name, "actor3");
  vorn_clear_anim(a);
  EXPECT_EQ(a->actor_count, 0);
  canim_new_actor(a);
  canim_channel_insert_state(a->actors[0].key[0], 1);
  // Only the animation counts as a created item. Its actors and channels do not add to this
  // counter, so the byte total below covers them.
  EXPECT_EQ(vorn_items_created, live + 1);
  vorn_destroy_anim(a);
  EXPECT_EQ(vorn_items_created, live);
  EXPECT_EQ(vorn_total_malloced, bytes);
}

}  // namespace
