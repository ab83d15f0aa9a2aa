// 3D models (vertices, polygons, optional skeleton) and materials.
#pragma once

#include <cstdint>

constexpr int32_t CMODEL_MAX_VERTICES = 1 << 20;
constexpr int32_t CMODEL_MAX_POLYGONS = 1 << 20;
constexpr int32_t CPOLY_MAX_CORNERS = 32767;

struct cpoly {
  uint32_t inline_index[4];
  int32_t inline_pair[4][2];
  uint32_t* index;     // corner vertex indices
  int32_t (*pair)[2];  // per-corner pair of values
  int16_t count;
  int16_t capacity;  // 4 while inline
  float normal[3];
  uint16_t attr[2];
  int32_t shared;  // the owned lists belong to another polygon (cpoly_copy with share)
};

struct cmodel_bone_vertex {
  uint16_t bone[2];
  float weight;     // of the first bone; the second gets 1 - weight
  float rel[2][3];  // the vertex relative to each bone
};
static_assert(sizeof(cmodel_bone_vertex) == 32);

struct cmodel {
  float (*vertices)[3];
  int32_t vertex_count;
  int32_t vertex_capacity;
  cpoly* polygons;
  int32_t polygon_count;
  int32_t polygon_capacity;
  int32_t bone_count;                 // the first bone_count polygons are bones
  cmodel_bone_vertex* bone_vertices;  // present only with bones
  float (*vertex_normals)[3];
  int32_t* bone_parent;
  uint32_t* bone_order;
  int32_t bone_data_size;
  float (*bone_matrices)[12];
};

struct vorn_material {
  uint32_t colour[2];  // ARGB
  uint32_t rest[22];
};
static_assert(sizeof(vorn_material) == 96);

constexpr uint32_t CMODEL_NO_VERTEX = 0xFFFFFFFFu;  // a corner whose vertex was deleted

cmodel* vorn_create_model();
void vorn_destroy_model(cmodel* model);  // accepts none
// Room for n vertices / polygons; false when n is out of range or memory runs out.
bool cmodel_max_vertices(cmodel* model, int n);
bool cmodel_max_polygons(cmodel* model, int n);
// New vertex or polygon: its index, or -1 when refused.
int cmodel_new_vertex(cmodel* model, float x, float y, float z);
int cmodel_new_triangle(cmodel* model, int a, int b, int c);
int cmodel_new_quad(cmodel* model, int a, int b, int c, int d);
// A polygon of that many zeroed corners; 2 corners make a bone (inserted after the bones).
int cmodel_new_polygon(cmodel* model, int corners);
void cmodel_delete_polygon(cmodel* model, int index);
void cmodel_delete_vertex(cmodel* model, int index);
void cmodel_clear(cmodel* model);

cpoly* vorn_create_poly(int corners);
void vorn_destroy_cpoly(cpoly* polygon);  // accepts none
// Corner count n (0..CPOLY_MAX_CORNERS); new corners zeroed. False when refused.
bool cpoly_set_num_vertices(cpoly* polygon, int n);
// Copies source into destination (whose own lists are freed first). Owned lists are
// duplicated, or shared when share is not 0: the destination then never frees them
// and must not outlive the source.
bool cpoly_copy(cpoly* destination, const cpoly* source, int share);

void cmodel_calculate_normals(cmodel* model);
void cmodel_calculate_vertex_normals(cmodel* model);

// Skeleton (model_bone.cpp). A pose is bone_data_size bytes of floats: per bone three
// angles in radians and a length, then the anchor record (x, y, z, bone; a negative
// bone anchors the end of bone -value).
void cmodel_calculate_bone_parents(cmodel* model);
void cmodel_calculate_matrices(cmodel* model, const float* pose);
void cmodel_calculate_bone_vertices(cmodel* model, const float* pose);
// Posed positions of every vertex: vertex_count x 3 floats.
void cmodel_evaluate_bone_vertices(cmodel* model, float (*out)[3]);
int cmodel_get_bone_dat_index(cmodel* model, int bone);
// The pose that puts every bone along its two vertices (bone_data_size bytes).
void cmodel_rest_pose(cmodel* model, float* pose);
// Face normals, vertex normals, bone parents and order, bone-vertex records.
void cmodel_decorate(cmodel* model);

vorn_material* vorn_create_material();
void vorn_destroy_material(vorn_material* material);  // accepts none
