// SPDX-License-Identifier: MIT
// An asset's meshes in world space, for the formats that have no nodes
// (OBJ, PLY): each node's world matrix applied to its positions, the
// inverse transpose of its linear part to its normals, and the winding of a
// mirrored node's faces reversed.  A mirrored node's mesh is wound as its
// own space faces outward (3ds Max writes its normals there, and glTF turns
// the winding of such a node back by the determinant's sign); without a
// node to turn it, the reversal is the writer's.  Then, when asked, the
// whole scene turned to Y up, (x, y, z) to (x, z, -y), as the glTF scene
// writer turns it.  Internal to src/formats/.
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
    // Whether the faces' corners go in reverse order.
    bool reversed() const { return reversed_; }
    // The corners of a triangle in the order to write them.
    void corners(const std::uint32_t* in, std::uint32_t out[3]) const {
        out[0] = in[0];
        out[1] = reversed_ ? in[2] : in[1];
        out[2] = reversed_ ? in[1] : in[2];
    }

private:
    double m_[12];  // rows of the 3x4 [linear | translation], turned
    double n_[9];   // rows of the normals' matrix, turned
    bool reversed_ = false;
};

// The nodes whose meshes a world-space format writes, in node order: those
// with a mesh that has a triangle.
std::vector<int> written_nodes(const asset::Asset& asset);

// A 0..1 colour channel as the byte PLY and the pictures write.
std::uint8_t colour_byte(float c);

}  // namespace facetor::formats::detail
