// SPDX-License-Identifier: MIT
// The asset builder's own parts, shared by its files (not for the writers).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "asset/asset.hpp"
#include "asset/textures.hpp"

namespace facetor::asset::detail {

struct Vec3d {
    double x = 0, y = 0, z = 0;
};
inline Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3d operator*(double s, Vec3d a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3d cross(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Vec3d widen(scene::Vec3 v) { return {v.x, v.y, v.z}; }
// The unit vector along `v`, or nothing when it has no length (or is not finite).
std::optional<Vec3d> unit(Vec3d v);

// Matrices (asset::Matrix, column-major, affine).
Matrix multiply(const Matrix& a, const Matrix& b);
// The determinant of the linear (upper 3x3) part.
double linear_determinant(const Matrix& m);
// The inverse of an affine matrix, or nothing when its linear part cannot
// be inverted (a determinant that is zero, not finite, or negligible
// beside its columns' lengths).
std::optional<Matrix> inverse(const Matrix& m);
Vec3d transform_point(const Matrix& m, Vec3d p);
Vec3d transform_direction(const Matrix& m, Vec3d d);
// m's linear part transposed applied to d: a world normal taken to the node's
// space when m is the node's world matrix (the inverse transpose of m's inverse).
Vec3d transpose_direction(const Matrix& m, Vec3d d);

// A *NODE_TM's rows as a matrix: column j is ROWj (ASE writes row vectors).
Matrix from_rows(const scene::NodeTransform& t);
// The same node's matrix from its position, rotation (axis and angle) and
// scale (with its axis and angle).
Matrix from_parts(const scene::NodeTransform& t);

// Normals of one mesh's kept faces, three per face (corners in A, B, C
// order), unit length, in the node's space.
struct FaceCorners {
    std::int32_t face = 0;     // index into scene::Mesh::faces
    std::uint32_t point[3]{};  // indices into Mesh::points
};
struct NormalsResult {
    std::vector<scene::Vec3> corner;  // 3 per kept face
    Mesh::NormalSource source = Mesh::NormalSource::none;
    bool node_space = true;     // the file's normals were in the node's space (else the world's)
    std::int64_t replaced = 0;  // file normals not finite or of no length, made from the faces
};
NormalsResult make_normals(const scene::Mesh& mesh, const std::vector<FaceCorners>& kept,
                           const std::vector<scene::Vec3>& node_points, const Matrix& world);

// Materials flattened: the asset's material for (scene material, submaterial
// or -1), added on first use.
class MaterialTable {
public:
    MaterialTable(const scene::Scene& scene, const BuildOptions& options, Asset& asset)
        : scene_(scene), options_(options), asset_(asset) {}
    // Whether `material` names a material of the list.
    bool valid(int material) const;
    // Its number of submaterials (0 for none, or for no such material).
    std::size_t submaterials(int material) const;
    // -1 when `material` names no material of the list.
    int find_or_add(int material, int submaterial);

private:
    const scene::Scene& scene_;
    const BuildOptions& options_;
    Asset& asset_;
    std::unordered_map<std::int64_t, int> known_;              // (material, submaterial): index into asset.materials
    std::unordered_map<std::string, TextureSearch> searched_;  // by bitmap
};

// Builds the mesh of a geometry node (its points taken into the node's space
// by `world`), adding its warnings and drops to `asset`.  `taken`, when
// given, is the node's own mesh: its texture, channel and colour faces are
// emptied once their values are taken.
void build_mesh(const scene::Node& node, const Matrix& world, MaterialTable& materials, Asset& asset, Mesh& mesh,
                scene::Mesh* taken = nullptr);

}  // namespace facetor::asset::detail
