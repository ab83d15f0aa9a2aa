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
  int16_t capacity;    // 4 while inline
  float normal[3];
  uint16_t attr[2];
};

struct cmodel_bone_vertex {
  uint16_t bone[2];
  float weight;        // of the first bone; the second gets 1 - weight
  float rel[2][3];     // the vertex relative to each bone
};
static_assert(sizeof(cmodel_bone_vertex) == 32);

struct cmodel {
  float (*vertices)[3];
  int32_t vertex_count;
  int32_t vertex_capacity;
  cpoly* polygons;
  int32_t polygon_count;
  int32_t polygon_capacity;
  int32_t bone_count;                // the first bone_count polygons are bones
  cmodel_bone_vertex* bone_vertices; // present only with bones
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

cmodel* vorn_create_model();
void vorn_destroy_model(cmodel* model);  // accepts none
// Room for n vertices / polygons; false when n is out of range or memory runs out.
bool cmodel_max_vertices(cmodel* model, int n);
bool cmodel_max_polygons(cmodel* model, int n);
// Corner count n (0..CPOLY_MAX_CORNERS); new corners zeroed. False when refused.
bool cpoly_set_num_vertices(cpoly* polygon, int n);
// Face normals, bone parents and order, bone-vertex records.
void cmodel_decorate(cmodel* model);

vorn_material* vorn_create_material();
void vorn_destroy_material(vorn_material* material);  // accepts none
