#include "model/mesh_model.hpp"

namespace facetor::model {
namespace {

// calloc rather than new[]: the zero fill then comes from fresh pages, and an
// absurd count fails here with a null result instead of a thrown bad_alloc.
template <class T>
bool resize(std::unique_ptr<T[], FreeDeleter>& array, std::int32_t& num, std::int32_t count) {
    array.reset();
    num = 0;
    if (count <= 0) return true;
    T* fresh = static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
    if (fresh == nullptr) return false;
    array.reset(fresh);
    num = count;
    return true;
}

bool in_range(std::int32_t index, std::int32_t count) { return index >= 0 && index < count; }

}  // namespace

bool size_vertex_array(MeshModel& model, std::int32_t count) {
    return resize(model.Verts, model.NumVerts, count);
}

bool size_face_array(MeshModel& model, std::int32_t count) {
    return resize(model.Faces, model.NumFaces, count);
}

void release_mesh_arrays(MeshModel& model) {
    model.Faces.reset();
    model.NumFaces = 0;
    model.Verts.reset();
    model.NumVerts = 0;
}

bool store_vertex(MeshModel& model, std::int32_t index, float x, float y, float z) {
    if (!in_range(index, model.NumVerts)) return false;
    model.Verts[index] = MeshVertex{x, y, z};
    return true;
}

bool store_face_corners(MeshModel& model, std::int32_t index, std::int32_t a, std::int32_t b,
                        std::int32_t c, std::int32_t ab, std::int32_t bc, std::int32_t ca) {
    if (!in_range(index, model.NumFaces)) return false;
    MeshFace& face = model.Faces[index];
    face.Pt1 = a;
    face.Pt2 = b;
    face.Pt3 = c;
    face.N1 = ab;
    face.N2 = bc;
    face.N3 = ca;
    return true;
}

bool store_face_texture(MeshModel& model, std::int32_t index, TextureCoord first,
                        TextureCoord second, TextureCoord third) {
    if (!in_range(index, model.NumFaces)) return false;
    MeshFace& face = model.Faces[index];
    face.S1 = first.S;
    face.T1 = first.T;
    face.S2 = second.S;
    face.T2 = second.T;
    face.S3 = third.S;
    face.T3 = third.T;
    return true;
}

TextureVertexTable& texture_vertex_table() {
    static TextureVertexTable table;
    return table;
}

bool store_texture_vertex(std::int32_t index, float s, float t) {
    if (!in_range(index, texture_table_size)) return false;
    texture_vertex_table().S[index] = s;
    texture_vertex_table().T[index] = t;
    return true;
}

TextureCoord texture_vertex(std::int32_t index) {
    if (!in_range(index, texture_table_size)) return {};
    return {texture_vertex_table().S[index], texture_vertex_table().T[index]};
}

}  // namespace facetor::model
