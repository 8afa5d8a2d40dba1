// SPDX-License-Identifier: MIT
// An asset's meshes in world space, for the formats that have no nodes
// (OBJ, PLY): each node's world matrix applied to its positions, and the
// inverse transpose of its linear part to its normals (made unit length
// again).  The corners keep the file's order, mirrored node or not: the
// asset keeps the file's winding, which is counter-clockwise from the front
// in world space (asset.hpp, Node::mirrored; 3ds Max writes a mirrored
// node's corners the other way round to keep it so).  Then, when asked,
// the whole scene turned to Y up, (x, y, z) to (x, z, -y), as the glTF
// scene writer turns it.  Internal to src/formats/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/asset.hpp"
#include "formats/mesh_view.hpp"
#include "formats/export.hpp"

namespace facetor::formats::detail {

// Where one node's mesh goes in the written coordinates.
class Placement {
public:
    Placement(const asset::Node& node, bool y_up);
    // A position in the node's space, written.
    Position point(const scene::Vec3& p) const;
    // A normal in the node's space, written: unit length (the zero vector
    // stays zero).
    Position normal(const scene::Vec3& n) const;
private:
    double m_[12];  // rows of the 3x4 [linear | translation], turned
    double n_[9];   // rows of the normals' matrix, turned
};

// The nodes whose meshes a world-space format writes, in node order: those
// with a mesh that has a triangle.
std::vector<int> written_nodes(const asset::Asset& asset);

// A 0..1 colour channel as the byte PLY and the pictures write.
std::uint8_t colour_byte(float c);

}  // namespace facetor::formats::detail
