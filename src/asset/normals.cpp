// SPDX-License-Identifier: MIT
// The normals of a mesh's corners, unit length, in the node's space.
//
// Where the file has vertex normals (*MESH_NORMALS, or Q3Map2's separate
// *MESH_VERTEXNORMAL lines, one per vertex), they are taken; else the
// smoothing groups make them.
//
// The space they are written in differs by exporter.  3ds Max writes them
// in the node's own space, not the world's: on unv-vega-ceilinglight2,
// unv-vega-sign-2m10, xon-rainbowfactory-jumppad, assimp-anim2 and most
// nodes of assimp-motioncapturerom, which are turned, the face normals
// match the faces only in node space.  The Blender exporter of unv-vega-vehicle
// and unv-vega-plant2 writes them in the world's (every face of the hull,
// the suspensions and the mirrored wheels matches only there).  The other
// corpus files leave their nodes at the identity, where both spaces are
// one.  So the space is told per object by the faces: each file face
// normal is compared with its face's geometric normal (the front as the
// asset has it) in both spaces, and the space where more of them agree
// (within about 25 degrees) wins; node space on a tie, as 3ds Max writes.
//
// Some files' normals match their faces in neither space, and are taken
// as written all the same (they are what the file says): Q3Map2's
// (gtkradiant-wedge45, oa-lostlevels-foghat, trem-uncreation01: most face
// normals tens of degrees off, some turned away), the left wheels of
// unv-vega-vehicle, and four in five of unv-station15-2ship's.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "asset/detail.hpp"

namespace facetor::asset::detail {
namespace {

scene::Vec3 narrow(Vec3d v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

bool usable(const scene::Vec3& n) {
    return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && (n.x != 0 || n.y != 0 || n.z != 0);
}

// The faces' normals from their smoothing groups: a corner's normal is the
// sum of the area-weighted normals of the faces at its vertex that share a
// smoothing bit with its face (its face's own included); group 0 is flat.
void smooth(const std::vector<FaceCorners>& kept, const std::vector<scene::Vec3>& points, const scene::Mesh& mesh,
            const std::vector<Vec3d>& face_normal, std::vector<scene::Vec3>& out, const std::vector<bool>& wanted) {
    const std::size_t faces = kept.size();
    // The faces at each point (compressed rows).
    std::vector<std::uint32_t> start(points.size() + 1, 0);
    for (const FaceCorners& f : kept)
        for (std::uint32_t p : f.point) ++start[p + 1];
    for (std::size_t i = 0; i < points.size(); ++i) start[i + 1] += start[i];
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    std::vector<std::uint32_t> face_at(3 * faces);
    for (std::size_t k = 0; k < faces; ++k)
        for (std::uint32_t p : kept[k].point) face_at[at[p]++] = static_cast<std::uint32_t>(k);
    // Per point, the sums by distinct smoothing mask, then per corner the
    // masks it shares a bit with: a point's faces have few distinct masks
    // (a real file, one or two).  A point with more than `few` of them
    // (only a file made to be slow has) is summed by groups of bits that
    // share a mask instead, in time linear in its faces: corners then share
    // a normal through a chain of shared bits too.
    constexpr std::size_t few = 64;
    std::vector<std::pair<std::uint32_t, Vec3d>> masks;
    for (std::size_t p = 0; p < points.size(); ++p) {
        masks.clear();
        bool by_groups = false;
        for (std::uint32_t i = start[p]; i < start[p + 1] && !by_groups; ++i) {
            const std::uint32_t k = face_at[i];
            const std::uint32_t mask = mesh.faces[static_cast<std::size_t>(kept[k].face)].smoothing;
            if (mask == 0) continue;
            const auto it = std::find_if(masks.begin(), masks.end(), [&](const auto& e) { return e.first == mask; });
            if (it != masks.end())
                it->second = it->second + face_normal[k];
            else if (masks.size() < few)
                masks.emplace_back(mask, face_normal[k]);
            else
                by_groups = true;
        }
        if (by_groups) {
            // The bits joined by the masks they stand in together; then one
            // sum per group, kept under a mask of all its bits.
            // Each bit's group, a mask; `bit(m)` the lowest bit of a mask not 0.
            std::array<std::uint32_t, 32> group;
            std::uint32_t one = 1;
            for (std::uint32_t& g : group) g = one, one <<= 1;
            const auto bit = [](std::uint32_t m) { return static_cast<std::size_t>(std::countr_zero(m)); };
            for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
                const std::uint32_t mask = mesh.faces[static_cast<std::size_t>(kept[face_at[i]].face)].smoothing;
                std::uint32_t joined = mask;
                for (std::uint32_t m = mask; m != 0; m &= m - 1) joined |= group[bit(m)];
                for (std::uint32_t m = joined; m != 0; m &= m - 1) group[bit(m)] = joined;
            }
            masks.clear();
            for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
                const std::uint32_t k = face_at[i];
                const std::uint32_t mask = mesh.faces[static_cast<std::size_t>(kept[k].face)].smoothing;
                if (mask == 0) continue;
                const std::uint32_t g = group[bit(mask)];
                const auto it = std::find_if(masks.begin(), masks.end(), [&](const auto& e) { return e.first == g; });
                if (it == masks.end())
                    masks.emplace_back(g, face_normal[k]);  // at most 32 groups
                else
                    it->second = it->second + face_normal[k];
            }
        }
        // A point's corners of one mask share their sum: made once per run
        // of that mask (most points have one).
        std::uint32_t made_mask = 0;
        std::optional<Vec3d> made;
        for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
            const std::uint32_t k = face_at[i];
            const std::uint32_t mask = mesh.faces[static_cast<std::size_t>(kept[k].face)].smoothing;
            for (int c = 0; c < 3; ++c) {
                if (kept[k].point[c] != p || !wanted[3 * k + static_cast<std::size_t>(c)]) continue;
                std::optional<Vec3d> u;
                if (mask == 0) {
                    u = unit(face_normal[k]);
                } else {
                    if (mask != made_mask) {
                        Vec3d sum{};
                        for (const auto& [m, n] : masks)
                            if ((m & mask) != 0) sum = sum + n;
                        made = unit(sum);
                        made_mask = mask;
                    }
                    u = made;
                }
                if (!u) u = unit(face_normal[k]);
                out[3 * k + static_cast<std::size_t>(c)] = u ? narrow(*u) : scene::Vec3{0, 0, 1};
            }
        }
    }
}

}  // namespace

NormalsResult make_normals(const scene::Mesh& mesh, const std::vector<FaceCorners>& kept,
                           const std::vector<scene::Vec3>& points, const Matrix& world) {
    NormalsResult r;
    r.corner.assign(3 * kept.size(), scene::Vec3{0, 0, 1});
    if (kept.empty()) return r;
    // Each kept face's area-weighted normal in the node's space: its
    // corners' cross product, turned round in a mirrored node.  The file's
    // winding says which side is the front in the world, and a mirror
    // turns a node-space cross product to the back (the world's is the
    // node's by the cofactor of the world matrix: det * inverse transpose).
    const double turn = linear_determinant(world) < 0 ? -1 : 1;
    std::vector<Vec3d> face_normal(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const Vec3d a = widen(points[kept[k].point[0]]), b = widen(points[kept[k].point[1]]),
                    c = widen(points[kept[k].point[2]]);
        face_normal[k] = turn * cross(b - a, c - a);
    }

    // The file's normals of each kept face (by face number), if any.
    std::vector<std::pair<std::int32_t, std::uint32_t>> by_face;
    by_face.reserve(mesh.normals.size());
    for (std::size_t i = 0; i < mesh.normals.size(); ++i)
        by_face.emplace_back(mesh.normals[i].face, static_cast<std::uint32_t>(i));
    std::stable_sort(by_face.begin(), by_face.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto file_normals = [&](std::int32_t face) -> const scene::FaceNormals* {
        // The last of a face's entries, as a later entry wins elsewhere.
        auto it = std::upper_bound(by_face.begin(), by_face.end(), face,
                                   [](std::int32_t f, const auto& e) { return f < e.first; });
        if (it == by_face.begin() || (it - 1)->first != face) return nullptr;
        return &mesh.normals[(it - 1)->second];
    };
    // Per vertex: Q3Map2's separate *MESH_VERTEXNORMAL lines.  It writes
    // every face normal first, then one normal per vertex, so the reader
    // takes the first three of those as the last face's corners: the form
    // shows by those lines left over, or by a corner line naming a vertex
    // its face does not have.
    const auto face_of = [&](std::int32_t number) -> const scene::Face* {
        const auto it = std::lower_bound(mesh.faces.begin(), mesh.faces.end(), number,
                                         [](const scene::Face& f, std::int32_t n) { return f.corners.number < n; });
        return it != mesh.faces.end() && it->corners.number == number ? &*it : nullptr;
    };
    bool separate = !mesh.vertex_normals.empty();
    for (std::size_t i = 0; i < mesh.normals.size() && !separate; ++i) {
        const scene::FaceNormals& fn = mesh.normals[i];
        const scene::Face* f = fn.corners > 0 ? face_of(fn.face) : nullptr;
        for (int j = 0; j < fn.corners; ++j) {
            const std::int32_t v = fn.vertex[j];
            separate = separate || f == nullptr || (f->corners.a != v && f->corners.b != v && f->corners.c != v);
        }
    }
    // In that form every vertex normal line is its vertex's, whichever
    // face the reader put it under; the separate lines last, so they win.
    std::vector<std::pair<std::int32_t, scene::Vec3>> by_vertex;
    if (separate) {
        for (const scene::FaceNormals& fn : mesh.normals)
            for (int j = 0; j < fn.corners; ++j) by_vertex.emplace_back(fn.vertex[j], fn.corner[j]);
        for (const scene::VertexNormal& v : mesh.vertex_normals) by_vertex.emplace_back(v.vertex, v.normal);
    }
    std::stable_sort(by_vertex.begin(), by_vertex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto vertex_normal = [&](std::int32_t vertex) -> const scene::Vec3* {
        auto it = std::upper_bound(by_vertex.begin(), by_vertex.end(), vertex,
                                   [](std::int32_t v, const auto& e) { return v < e.first; });
        if (it == by_vertex.begin() || (it - 1)->first != vertex) return nullptr;
        return &(it - 1)->second;
    };

    // Which space the file's normals are in: its face normals against the
    // faces' own, in the node's space and in the world's.
    std::int64_t agree_node = 0, agree_world = 0;
    for (std::size_t k = 0; k < kept.size() && !mesh.normals.empty(); ++k) {
        const scene::FaceNormals* fn = file_normals(mesh.faces[static_cast<std::size_t>(kept[k].face)].corners.number);
        if (fn == nullptr || !usable(fn->normal)) continue;
        const std::optional<Vec3d> file = unit(widen(fn->normal));
        // In node space, the front as the asset has it (turned round in a
        // mirror): 3ds Max's exporter writes a mirrored node's corners in
        // the other order, so that the file's winding is the front in the
        // world, and its node-space normals are its mesh's, on that front.
        const std::optional<Vec3d> node = unit(face_normal[k]);
        // The world normal of a face is its node normal by the cofactor of
        // the world matrix: det * inverse transpose.
        std::optional<Vec3d> in_world;
        if (const std::optional<Matrix> back = inverse(world))
            in_world = unit(linear_determinant(world) * transpose_direction(*back, turn * face_normal[k]));
        if (!file || !node || !in_world) continue;
        if (dot(*file, *node) > 0.9) ++agree_node;
        if (dot(*file, *in_world) > 0.9) ++agree_world;
    }
    r.node_space = agree_node >= agree_world;
    const auto to_node = [&](const scene::Vec3& n) -> std::optional<Vec3d> {
        if (!usable(n)) return std::nullopt;
        // A world normal comes to the node's space by the transpose of the
        // world matrix's linear part (the inverse transpose of its inverse).
        return unit(r.node_space ? widen(n) : transpose_direction(world, widen(n)));
    };

    std::vector<bool> wanted(3 * kept.size(), false);
    bool any_file = false, any_smooth = false;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const scene::Face& face = mesh.faces[static_cast<std::size_t>(kept[k].face)];
        const scene::FaceNormals* fn = mesh.normals.empty() ? nullptr : file_normals(face.corners.number);
        const std::int32_t vertex[3] = {face.corners.a, face.corners.b, face.corners.c};
        for (int c = 0; c < 3; ++c) {
            const scene::Vec3* given = nullptr;
            if (fn != nullptr) {
                // The corner's own line: in order where it names the vertex,
                // else the line that names it.
                if (c < fn->corners && fn->vertex[c] == vertex[c])
                    given = &fn->corner[c];
                else
                    for (int j = 0; j < fn->corners && given == nullptr; ++j)
                        if (fn->vertex[j] == vertex[c]) given = &fn->corner[j];
            }
            if (given == nullptr && !by_vertex.empty()) given = vertex_normal(vertex[c]);
            const std::size_t corner = 3 * k + static_cast<std::size_t>(c);
            if (given != nullptr) {
                if (const std::optional<Vec3d> n = to_node(*given)) {
                    r.corner[corner] = narrow(*n);
                    any_file = true;
                    continue;
                }
                ++r.replaced;
            }
            wanted[corner] = true;
            any_smooth = true;
        }
    }
    if (any_smooth) smooth(kept, points, mesh, face_normal, r.corner, wanted);
    r.source = any_file ? Mesh::NormalSource::file : Mesh::NormalSource::smoothing;
    return r;
}

}  // namespace facetor::asset::detail
