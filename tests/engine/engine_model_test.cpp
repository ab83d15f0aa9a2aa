// 3D models: vertices, polygons and corner lists, deletion, normals, the skeleton and skinning.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/mem.h"
#include "engine/model.h"
#include "engine/vorn.h"

namespace {

// Builds small models by hand and checks their storage, normals and skeletons. Polygons of two
// corners are bones and sit at the front of the polygon list, so adding or deleting one moves
// other polygons and renumbers what refers to them. For skinning, cmodel_decorate prepares the
// bone data, cmodel_calculate_matrices turns a pose into matrices, and
// cmodel_evaluate_bone_vertices reads those to place the vertices. Several tests also compare the
// global item and byte counters before and after, to prove that nothing is left allocated.
constexpr float pi = 3.14159265f;

void expect_near3(const float* got, float x, float y, float z, float eps = 1e-4f) {
  EXPECT_NEAR(got[0], x, eps);
  EXPECT_NEAR(got[1], y, eps);
  EXPECT_NEAR(got[2], z, eps);
}

// Every polygon's lists point at its own inline storage while its capacity is 4.
void expect_lists_own(const cmodel* m) {
  for (int i = 0; i < m->polygon_count; i++) {
    const cpoly& p = m->polygons[i];
    // Adding and deleting bones moves polygons between slots. A plain byte copy would leave these
    // pointers aimed at the inline storage of the old slot.
    EXPECT_EQ(p.index == p.inline_index, p.capacity == 4) << "polygon " << i;
    EXPECT_EQ(p.pair == p.inline_pair, p.capacity == 4) << "polygon " << i;
  }
}

TEST(Model, PolygonCapacities) {
  struct corner_case {
    int corners, capacity;
    bool inline_lists;
  };
  // Up to four corners fit inline; beyond that the capacity is the count rounded up to an even
  // number, so 5 gives 6 and 31 gives 32.
  const corner_case cases[] = {{0, 4, true},  {3, 4, true},  {4, 4, true},   {5, 6, false},
                               {6, 6, false}, {7, 8, false}, {31, 32, false}};
  for (const corner_case& c : cases) {
    cpoly* p = vorn_create_poly(c.corners);
    ASSERT_TRUE(p) << c.corners;
    EXPECT_EQ(p->count, c.corners);
    EXPECT_EQ(p->capacity, c.capacity) << c.corners;
    EXPECT_EQ(p->index == p->inline_index, c.inline_lists) << c.corners;
    // Or-ing the three values checks in one go that a new corner is zero.
    for (int k = 0; k < c.corners; k++) EXPECT_EQ(p->index[k] | p->pair[k][0] | p->pair[k][1], 0u);
    expect_near3(p->normal, 0, 0, 1);
    vorn_destroy_cpoly(p);
  }
  // Counts outside the range give null rather than a clamped polygon.
  EXPECT_EQ(vorn_create_poly(-1), nullptr);
  EXPECT_EQ(vorn_create_poly(CPOLY_MAX_CORNERS + 1), nullptr);
  vorn_destroy_cpoly(nullptr);
}

TEST(Model, GrowingAPolygonKeepsItsCorners) {
  cpoly* p = vorn_create_poly(3);
  for (int k = 0; k < 3; k++) p->index[k] = 10 + k, p->pair[k][0] = k, p->pair[k][1] = -k;
  // Nine corners round up to ten, which leaves the inline storage, so the three old corners must
  // be copied over.
  ASSERT_TRUE(cpoly_set_num_vertices(p, 9));
  EXPECT_EQ(p->capacity, 10);
  EXPECT_NE(p->index, p->inline_index);
  for (int k = 0; k < 3; k++) EXPECT_EQ(p->index[k], 10u + k);
  for (int k = 3; k < 9; k++) EXPECT_EQ(p->index[k], 0u);
  EXPECT_EQ(p->pair[2][1], -2);
  ASSERT_TRUE(cpoly_set_num_vertices(p, 2));  // shrinking keeps the capacity
  EXPECT_EQ(p->capacity, 10);
  ASSERT_TRUE(cpoly_set_num_vertices(p, 4));
  EXPECT_EQ(p->index[3], 0u);  // regrown corners are zeroed
  // A refused count returns false and the polygon can still be destroyed as usual.
  EXPECT_FALSE(cpoly_set_num_vertices(p, 40000));
  vorn_destroy_cpoly(p);
}

TEST(Model, CopiesDuplicateOrShareOwnedLists) {
  int live = vorn_items_created;
  uint32_t bytes = vorn_total_malloced;
  cpoly* small = vorn_create_poly(3);
  cpoly* big = vorn_create_poly(7);
  for (int k = 0; k < 7; k++) big->index[k] = 100 + k;
  small->index[1] = 42;
  cpoly* a = vorn_create_poly(0);
  cpoly* b = vorn_create_poly(9);  // its own lists are freed by the copy
  cpoly* c = vorn_create_poly(0);
  // The last argument chooses the kind of copy: 0 duplicates the lists, 1 shares the source's
  // allocated ones.
  ASSERT_TRUE(cpoly_copy(a, small, 0));
  EXPECT_EQ(a->index, a->inline_index);  // inline storage re-pointed to the copy's own
  EXPECT_EQ(a->index[1], 42u);
  ASSERT_TRUE(cpoly_copy(b, big, 0));
  EXPECT_NE(b->index, big->index);
  EXPECT_EQ(b->index[6], 106u);
  ASSERT_TRUE(cpoly_copy(c, big, 1));
  EXPECT_EQ(c->index, big->index);
  // The shared lists hold 8 corners, so 11 forces a new allocation. The old corners are copied
  // first, which is why corner 6 still reads 106.
  ASSERT_TRUE(cpoly_set_num_vertices(c, 11));  // growing a sharing copy gives it lists of its own
  EXPECT_NE(c->index, big->index);
  EXPECT_EQ(c->index[6], 106u);
  cpoly* d = vorn_create_poly(0);
  ASSERT_TRUE(cpoly_copy(d, big, 1));
  vorn_destroy_cpoly(d);  // a sharing copy does not free the lists it shares
  EXPECT_EQ(big->index[6], 106u);
  // Copying a polygon onto itself is refused.
  EXPECT_FALSE(cpoly_copy(a, a, 0));
  // No list is shared any more, as c got its own by growing and d is gone, so big may be destroyed
  // before c.
  for (cpoly* p : {small, big, a, b, c}) vorn_destroy_cpoly(p);
  EXPECT_EQ(vorn_items_created, live);
  EXPECT_EQ(vorn_total_malloced, bytes);
}

TEST(Model, VertexGrowth) {
  cmodel* m = vorn_create_model();
  std::vector<int> caps;
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(cmodel_new_vertex(m, (float)i, 0, 0), i);
    caps.push_back(m->vertex_capacity);
  }
  // each step of one grows to 5/4 of the need
  EXPECT_EQ(caps, (std::vector<int>{1, 2, 3, 5, 5, 7, 7, 10, 10}));
  cmodel* n = vorn_create_model();
  // A jump of more than one past the capacity is met exactly, so 8 stays 8 and, further down, 20
  // stays 20. Only 9 after 8 gets the slack, 9 * 5 / 4 = 11.
  ASSERT_TRUE(cmodel_max_vertices(n, 8));
  EXPECT_EQ(n->vertex_capacity, 8);
  ASSERT_TRUE(cmodel_max_vertices(n, 9));
  EXPECT_EQ(n->vertex_capacity, 11);
  ASSERT_TRUE(cmodel_max_vertices(n, 20));
  EXPECT_EQ(n->vertex_capacity, 20);
  EXPECT_FALSE(cmodel_max_vertices(n, -1));
  EXPECT_FALSE(cmodel_max_vertices(n, CMODEL_MAX_VERTICES + 1));
  vorn_destroy_model(m);
  vorn_destroy_model(n);
}

// Vertices 0 to 3 go round the square in the z = 0 plane. The caller owns the model and must
// destroy it.
cmodel* unit_square() {
  cmodel* m = vorn_create_model();
  cmodel_new_vertex(m, 0, 0, 0);
  cmodel_new_vertex(m, 1, 0, 0);
  cmodel_new_vertex(m, 1, 1, 0);
  cmodel_new_vertex(m, 0, 1, 0);
  return m;
}

TEST(Model, BonesGoToTheFrontAndDeletionKeepsThemThere) {
  cmodel* m = unit_square();
  EXPECT_EQ(cmodel_new_triangle(m, 0, 1, 2), 0);
  EXPECT_EQ(cmodel_new_quad(m, 0, 1, 2, 3), 1);
  EXPECT_EQ(m->bone_vertices, nullptr);
  // A bone goes in at the index equal to the bone count, and the polygon found there moves to the
  // end.
  EXPECT_EQ(cmodel_new_polygon(m, 2), 0);  // the triangle moves to the end
  ASSERT_TRUE(m->bone_vertices);
  // The first bone creates the bone table, with every vertex at full weight.
  EXPECT_EQ(m->bone_vertices[3].weight, 1.0f);
  EXPECT_EQ(m->polygons[2].count, 3);
  EXPECT_EQ(m->polygons[2].index[2], 2u);
  EXPECT_EQ(cmodel_new_polygon(m, 2), 1);  // the quad moves to the end
  EXPECT_EQ(m->bone_count, 2);
  // A pose takes 16 bytes for each bone and 16 more for the anchor: 2 * 16 + 16 = 48.
  EXPECT_EQ(m->bone_data_size, 16 * 2 + 16);
  EXPECT_EQ(m->polygons[3].count, 4);
  m->polygons[0].index[0] = 0, m->polygons[0].index[1] = 1;
  m->polygons[1].index[0] = 1, m->polygons[1].index[1] = 2;
  // Seven corners need allocated lists, so the moves below cover polygons with inline and with
  // allocated storage.
  EXPECT_EQ(cmodel_new_polygon(m, 7), 4);
  m->bone_vertices[2].bone[0] = 1;
  expect_lists_own(m);

  // The list goes from bone 0, bone 1, triangle, quad, 7-gon to bone 1, 7-gon, triangle, quad.
  // Filling the gap with the last polygon directly would put an ordinary polygon among the bones.
  cmodel_delete_polygon(m, 0);  // bone 1 takes bone 0's place, the 7-gon the old bone slot
  EXPECT_EQ(m->bone_count, 1);
  EXPECT_EQ(m->polygon_count, 4);
  EXPECT_EQ(m->polygons[0].index[0], 1u);
  EXPECT_EQ(m->polygons[1].count, 7);
  EXPECT_EQ(m->polygons[2].count, 3);
  EXPECT_EQ(m->polygons[3].count, 4);
  EXPECT_EQ(m->bone_vertices[2].bone[0], 0);  // follows its bone to its new index
  expect_lists_own(m);
  cmodel_delete_polygon(m, 1);  // an ordinary polygon: the last takes its place
  EXPECT_EQ(m->polygons[1].count, 4);
  expect_lists_own(m);
  cmodel_delete_polygon(m, 0);
  EXPECT_EQ(m->bone_count, 0);
  EXPECT_EQ(m->bone_vertices, nullptr);  // no bones, no bone table
  // The anchor's 16 bytes remain when there are no bones.
  EXPECT_EQ(m->bone_data_size, 16);
  // Indices outside the list are ignored.
  cmodel_delete_polygon(m, 5);
  cmodel_delete_polygon(m, -1);
  EXPECT_EQ(m->polygon_count, 2);
  cmodel_clear(m);
  EXPECT_EQ(m->vertex_count + m->polygon_count + m->bone_count, 0);
  // The model is usable again after clearing. Corner indices are not checked against the vertices,
  // of which there are none now.
  EXPECT_EQ(cmodel_new_triangle(m, 0, 0, 0), 0);
  vorn_destroy_model(m);
}

TEST(Model, DeletingAVertexRenumbersCorners) {
  cmodel* m = unit_square();
  cmodel_new_quad(m, 0, 1, 2, 3);
  cmodel_new_triangle(m, 3, 1, 0);
  // Corners on the deleted vertex get the no-vertex mark and corners on vertex 3 now say 1, so 0,
  // 1, 2, 3 becomes 0, none, 2, 1. The polygons keep their corner counts.
  cmodel_delete_vertex(m, 1);  // vertex 3 moves into 1
  EXPECT_EQ(m->vertex_count, 3);
  expect_near3(m->vertices[1], 0, 1, 0);
  const uint32_t none = CMODEL_NO_VERTEX;
  EXPECT_EQ(std::vector<uint32_t>(m->polygons[0].index, m->polygons[0].index + 4),
            (std::vector<uint32_t>{0, none, 2, 1}));
  EXPECT_EQ(std::vector<uint32_t>(m->polygons[1].index, m->polygons[1].index + 3),
            (std::vector<uint32_t>{1, none, 0}));
  cmodel_delete_vertex(m, 2);  // the last vertex itself
  EXPECT_EQ(m->polygons[0].index[2], none);
  // Only two vertices are left, so index 3 is out of range and nothing changes.
  cmodel_delete_vertex(m, 3);
  EXPECT_EQ(m->vertex_count, 2);
  cmodel_calculate_normals(m);  // corners without a vertex read the origin
  cmodel_calculate_vertex_normals(m);
  vorn_destroy_model(m);
}

TEST(Model, FaceAndVertexNormals) {
  cmodel* m = unit_square();
  cmodel_new_vertex(m, 5, 5, 5);    // used by no polygon
  cmodel_new_triangle(m, 0, 1, 3);  // (1 - 0) x (1 - 3) points down z
  cmodel_new_triangle(m, 2, 2, 2);  // degenerate
  // One corner does not make a bone, so this stays the third polygon. Its corner is zero from
  // creation and thus refers to vertex 0.
  cmodel_new_polygon(m, 1);
  cmodel_calculate_normals(m);
  expect_near3(m->polygons[0].normal, 0, 0, -1);
  // Polygons without an area fall back to the unit y normal.
  expect_near3(m->polygons[1].normal, 0, 1, 0);
  expect_near3(m->polygons[2].normal, 0, 1, 0);
  cmodel_calculate_vertex_normals(m);
  expect_near3(m->vertex_normals[1], 0, 0, -1);
  // Vertex 0 adds the triangle's (0, 0, -1) to the one-corner polygon's (0, 1, 0), and the sum is
  // scaled to length one.
  expect_near3(m->vertex_normals[0], 0, std::sqrt(0.5f), -std::sqrt(0.5f));
  expect_near3(m->vertex_normals[2], 0, 1, 0);
  expect_near3(m->vertex_normals[4], 0, 1, 0);  // a sum shorter than 0.001
  vorn_destroy_model(m);
}

// A model whose bones run from vertex from[b] to vertex to[b].
cmodel* skeleton(const std::vector<std::pair<int, int>>& bones, int vertices) {
  cmodel* m = vorn_create_model();
  for (int v = 0; v < vertices; v++) cmodel_new_vertex(m, (float)v, (float)(v % 3), 0);
  for (auto [from, to] : bones) {
    // The model holds nothing but bones, so each gets the next index and the numbering follows the
    // list. Vertex numbers are stored unchecked, which the case starting at vertex 9 relies on.
    int b = cmodel_new_polygon(m, 2);
    m->polygons[b].index[0] = (uint32_t)from;
    m->polygons[b].index[1] = (uint32_t)to;
  }
  return m;
}

TEST(ModelBones, ParentsAndOrder) {
  struct bone_case {
    const char* what;
    std::vector<std::pair<int, int>> bones;
    std::vector<int> parents;
  };
  // A bone's parent is the bone that ends at the vertex where it starts. In the loop, bone 0
  // starts at vertex 0 where bone 1 ends, and bones 1 and 2 start at vertex 1 where bone 0 ends,
  // giving 1, 0, 0.
  const bone_case cases[] = {
      {"chain", {{0, 1}, {1, 2}, {2, 3}}, {-1, 0, 1}},
      {"chain listed backwards", {{2, 3}, {1, 2}, {0, 1}}, {1, 2, -1}},
      {"two children", {{0, 1}, {1, 2}, {1, 3}}, {-1, 0, 0}},
      {"two bones ending where a third starts: the last wins", {{0, 1}, {2, 1}, {1, 3}}, {-1, -1, 1}},
      {"a bone from a vertex to itself is not its own parent", {{1, 1}}, {-1}},
      {"loop", {{0, 1}, {1, 0}, {1, 2}}, {1, 0, 0}},
      {"start outside the vertices", {{9, 1}, {1, 2}}, {-1, 0}},
  };
  for (const bone_case& c : cases) {
    SCOPED_TRACE(c.what);
    cmodel* m = skeleton(c.bones, 4);
    cmodel_calculate_bone_parents(m);
    int n = (int)c.bones.size();
    ASSERT_TRUE(m->bone_parent && m->bone_order);
    EXPECT_EQ(std::vector<int>(m->bone_parent, m->bone_parent + n), c.parents);
    std::vector<int> seen(n, 0), place(n, -1);
    // Counts how often each bone occurs in the order and notes its position, so the loop below can
    // check that it occurs once and after its parent.
    for (int i = 0; i < n; i++) seen[m->bone_order[i]]++, place[m->bone_order[i]] = i;
    for (int b = 0; b < n; b++) {
      EXPECT_EQ(seen[b], 1) << "bone " << b;
      int p = c.parents[b];
      // Two bones that are each other's parent cannot both come second, so they are exempt. A bone
      // hanging off the loop is still checked.
      bool in_loop = p >= 0 && c.parents[p] == b;
      if (p >= 0 && !in_loop) { EXPECT_LT(place[p], place[b]) << "bone " << b; }
    }
    EXPECT_EQ(m->bone_data_size, 16 * n + 16);
    vorn_destroy_model(m);
  }
  cmodel* none = vorn_create_model();
  cmodel_calculate_bone_parents(none);
  EXPECT_EQ(none->bone_parent, nullptr);
  // The index counts floats, four to a bone, and does not depend on how many bones exist.
  EXPECT_EQ(cmodel_get_bone_dat_index(none, 3), 12);
  vorn_destroy_model(none);
}

TEST(ModelBones, ALongChainIsOrderedRootFirst) {
  // With each parent numbered one higher, the order must be the exact reverse of the indices. A
  // walk recursing once per bone would go 65536 calls deep.
  const int bones = 65536;
  cmodel* m = vorn_create_model();
  for (int v = 0; v <= bones; v++) cmodel_new_vertex(m, (float)v, 0, 0);
  ASSERT_TRUE(cmodel_max_polygons(m, bones));
  for (int b = 0; b < bones; b++) {  // bone b runs from vertex b + 1 to b: its parent is b + 1
    int i = cmodel_new_polygon(m, 2);
    m->polygons[i].index[0] = (uint32_t)b + 1;
    m->polygons[i].index[1] = (uint32_t)b;
  }
  cmodel_calculate_bone_parents(m);
  EXPECT_EQ(m->bone_parent[0], 1);
  EXPECT_EQ(m->bone_parent[bones - 1], -1);
  EXPECT_EQ(m->bone_order[0], (uint32_t)bones - 1);
  EXPECT_EQ(m->bone_order[bones - 1], 0u);
  vorn_destroy_model(m);
}

// Two bones along x from the origin: 0..1 then 1..3; vertex 3 rides bone 0, vertex 4 bone 1,
// vertex 5 half on each.
cmodel* arm() {
  cmodel* m = vorn_create_model();
  cmodel_new_vertex(m, 0, 0, 0);
  cmodel_new_vertex(m, 1, 0, 0);
  cmodel_new_vertex(m, 3, 0, 0);
  cmodel_new_vertex(m, 0.5f, 0.5f, 0);
  cmodel_new_vertex(m, 2, 0, 1);
  cmodel_new_vertex(m, 1, 1, 0);
  for (auto [from, to] : {std::pair{0, 1}, std::pair{1, 2}}) {
    int b = cmodel_new_polygon(m, 2);
    m->polygons[b].index[0] = (uint32_t)from;
    m->polygons[b].index[1] = (uint32_t)to;
  }
  // Starts with all vertices wholly on bone 0; the next two lines then change vertices 4 and 5.
  for (int v = 0; v < 6; v++) m->bone_vertices[v] = {{0, 0}, 1.0f, {}};
  m->bone_vertices[4].bone[0] = 1;
  m->bone_vertices[5] = {{0, 1}, 0.5f, {}};
  // Must follow the bones and weights, because the bone data is derived from them.
  cmodel_decorate(m);
  return m;
}

TEST(ModelBones, TheRestPoseGivesBackTheModel) {
  cmodel* m = arm();
  // The size is in bytes, so dividing by 4 gives 12 floats here.
  std::vector<float> pose((size_t)m->bone_data_size / 4);
  cmodel_rest_pose(m, pose.data());
  // A bone's four floats are three angles and then its length, so entries 3 and 7 are the lengths
  // 1 and 2.
  EXPECT_NEAR(pose[3], 1, 1e-6);
  EXPECT_NEAR(pose[7], 2, 1e-6);
  float out[6][3];
  // No pose has been applied by this test: cmodel_decorate leaves the matrices at rest.
  cmodel_evaluate_bone_vertices(m, out);
  for (int v = 0; v < 6; v++) expect_near3(out[v], m->vertices[v][0], m->vertices[v][1], m->vertices[v][2]);
  vorn_destroy_model(m);
}

TEST(ModelBones, PosesMoveTheVertices) {
  cmodel* m = arm();
  float out[6][3];
  struct pose_case {
    const char* what;
    // Two bones of three angles and a length, then an anchor: a position and the index of the bone
    // to put there, negative to place that bone's end instead of its start.
    float pose[12];
    float vertex3[3], vertex4[3], vertex5[3];
  };
  // In the first case bone 0 swings up, so bone 1 starts at (0, 1, 0). Vertex 5 goes to (-1, 1, 0)
  // by bone 0 and (0, 2, 0) by bone 1, which average to (-0.5, 1.5, 0). In the second, length 4
  // over a rest length of 2 doubles offsets in all directions, so vertex 4's offset (1, 0, 1)
  // becomes (2, 0, 2).
  const pose_case cases[] = {
      // angles are the bone's own, not added to its parent's: bone 1 still points along x
      {"first bone turned a quarter about z",
       {0, 0, pi / 2, 1, 0, 0, 0, 2, 0, 0, 0, 0},
       {-0.5f, 0.5f, 0},
       {1, 1, 1},
       {-0.5f, 1.5f, 0}},
      {"second bone stretched twice",
       {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0},
       {0.5f, 0.5f, 0},
       {3, 0, 2},
       {1, 1.5f, 0}},
      {"anchored: bone 1 starts at (10, 0, 0)",
       {0, 0, 0, 1, 0, 0, 0, 2, 10, 0, 0, 1},
       {9.5f, 0.5f, 0},
       {11, 0, 1},
       {10, 1, 0}},
      {"anchored by its end: bone 1 ends at the origin",
       {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, -1},
       {-2.5f, 0.5f, 0},
       {-1, 0, 1},
       {-2, 1, 0}},
      {"an anchor naming no bone leaves the skeleton",
       {0, 0, 0, 1, 0, 0, 0, 2, 5, 5, 5, 7},
       {0.5f, 0.5f, 0},
       {2, 0, 1},
       {1, 1, 0}},
  };
  for (const pose_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The model is reused, so each pose has to replace the previous matrices completely before the
    // vertices are read.
    cmodel_calculate_matrices(m, c.pose);
    cmodel_evaluate_bone_vertices(m, out);
    expect_near3(out[3], c.vertex3[0], c.vertex3[1], c.vertex3[2]);
    expect_near3(out[4], c.vertex4[0], c.vertex4[1], c.vertex4[2]);
    expect_near3(out[5], c.vertex5[0], c.vertex5[1], c.vertex5[2]);  // half on each bone
  }
  vorn_destroy_model(m);
}

TEST(ModelBones, RebindingToAPoseMakesItTheRest) {
  cmodel* m = arm();
  const float bent[12] = {0, 0, pi / 3, 1, 0, 0, -pi / 4, 2, 0, 0, 0, 0};
  // Stores the vertices relative to the bones as bent here, so applying the same pose must return
  // the positions in the model.
  cmodel_calculate_bone_vertices(m, bent);
  float out[6][3];
  cmodel_calculate_matrices(m, bent);
  cmodel_evaluate_bone_vertices(m, out);
  for (int v = 0; v < 6; v++) expect_near3(out[v], m->vertices[v][0], m->vertices[v][1], m->vertices[v][2]);
  vorn_destroy_model(m);
}

TEST(ModelBones, BonesOfNoLengthAndModelsWithoutBones) {
  // The bone runs from vertex 1 to itself. Dividing by its zero length would show up as infinite
  // or undefined coordinates.
  cmodel* m = skeleton({{1, 1}}, 3);
  cmodel_decorate(m);  // a bone of no length: its vertices gather at its start
  float out[3][3];
  cmodel_evaluate_bone_vertices(m, out);
  for (int v = 0; v < 3; v++)
    for (float f : out[v]) EXPECT_TRUE(std::isfinite(f));
  vorn_destroy_model(m);
  cmodel* plain = unit_square();
  cmodel_decorate(plain);
  float same[4][3];
  cmodel_evaluate_bone_vertices(plain, same);  // no skeleton: the vertices as they are
  expect_near3(same[2], 1, 1, 0);
  // Without bones a null pose is accepted.
  cmodel_calculate_matrices(plain, nullptr);
  vorn_destroy_model(plain);
}

TEST(Model, DestroyFreesEverything) {
  int live = vorn_items_created;
  uint32_t bytes = vorn_total_malloced;
  cmodel* m = arm();
  cmodel_new_polygon(m, 12);
  cmodel_new_polygon(m, 5);
  // Removes the 12-gon, so its allocated lists must be freed while the 5-gon moving into the slot
  // keeps its own. A list freed twice or forgotten would upset the byte count below.
  cmodel_delete_polygon(m, 2);
  vorn_destroy_model(m);
  vorn_destroy_model(nullptr);
  EXPECT_EQ(vorn_items_created, live);
  EXPECT_EQ(vorn_total_malloced, bytes);
}

}  // namespace
