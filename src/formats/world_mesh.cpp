// SPDX-License-Identifier: MIT
#include "formats/world_mesh.hpp"

#include <cmath>

namespace facetor::formats::detail {

Placement::Placement(const asset::Node& node, bool y_up) {
    const asset::Matrix& w = node.world;  // column-major: w[col * 4 + row]
    double a[3][4];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = w[static_cast<std::size_t>(c * 4 + r)];
    // The cofactors of the linear part, over its determinant: the inverse
    // transpose, which keeps a normal at right angles to its surface under
    // any scale, and on its side of it under a mirror.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    double n[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            n[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    const double sign = det < 0 ? -1 : 1;  // the length is normalised away; the side is not
    // Y up: the written row 1 is the file's z, row 2 the file's -y.
    const int from[3] = {0, y_up ? 2 : 1, y_up ? 1 : 2};
    const double flip[3] = {1, 1, y_up ? -1.0 : 1.0};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) m_[r * 4 + c] = flip[r] * a[from[r]][c];
        for (int c = 0; c < 3; ++c) n_[r * 3 + c] = flip[r] * sign * n[from[r]][c];
    }
}

Position Placement::point(const scene::Vec3& p) const {
    const double x = p.x, y = p.y, z = p.z;
    double out[3];
    for (int r = 0; r < 3; ++r) out[r] = m_[r * 4] * x + m_[r * 4 + 1] * y + m_[r * 4 + 2] * z + m_[r * 4 + 3];
    return {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
}

Position Placement::normal(const scene::Vec3& v) const {
    const double x = v.x, y = v.y, z = v.z;
    double out[3];
    for (int r = 0; r < 3; ++r) out[r] = n_[r * 3] * x + n_[r * 3 + 1] * y + n_[r * 3 + 2] * z;
    const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (!(length > 0) || !std::isfinite(length)) return {0, 0, 0};
    return {static_cast<float>(out[0] / length), static_cast<float>(out[1] / length),
            static_cast<float>(out[2] / length)};
}

std::vector<int> written_nodes(const asset::Asset& asset) {
    std::vector<int> nodes;
    for (std::size_t i = 0; i < asset.nodes.size(); ++i) {
        const int m = asset.nodes[i].mesh;
        if (m < 0 || static_cast<std::size_t>(m) >= asset.meshes.size()) continue;
        for (const asset::Primitive& p : asset.meshes[static_cast<std::size_t>(m)].primitives)
            if (p.indices.size() >= 3) {
                nodes.push_back(static_cast<int>(i));
                break;
            }
    }
    return nodes;
}

std::uint8_t colour_byte(float c) {
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

}  // namespace facetor::formats::detail
