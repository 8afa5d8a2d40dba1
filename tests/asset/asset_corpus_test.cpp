// SPDX-License-Identifier: MIT
// The asset of every corpus file: each node's points, through its world
// matrix, land where the file puts its vertices; each triangle is the
// file's face; the local transforms composed along the parents give the
// world ones; the normals are unit and face their faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asset/asset.hpp"
#include "asset/detail.hpp"
#include "scene/scene.hpp"

namespace facetor::asset {
namespace {

namespace fs = std::filesystem;
using detail::Vec3d;

const fs::path corpus = FACETOR_CORPUS;

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".ase") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool near(Vec3d got, Vec3d want, double relative) {
    const double scale = std::max({1.0, std::fabs(want.x), std::fabs(want.y), std::fabs(want.z)});
    return std::fabs(got.x - want.x) <= relative * scale && std::fabs(got.y - want.y) <= relative * scale &&
           std::fabs(got.z - want.z) <= relative * scale;
}

class EveryFile : public ::testing::TestWithParam<fs::path> {};

TEST_P(EveryFile, PutsEveryVertexWhereTheFileDoes) {
    const fs::path& file = GetParam();
    if (file.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    scene::Scene scene;
    std::string error;
    ASSERT_TRUE(scene::read_scene(file.string().c_str(), {}, scene, error)) << error;
    Asset a;
    ASSERT_TRUE(build_asset(scene, {.input_folder = file.parent_path().string(), .texture_folders = {}}, a, error))
        << error;
    // No corpus face has a corner outside its vertices or a value not finite.
    EXPECT_EQ(a.dropped_faces, 0);
    EXPECT_EQ(a.dropped_vertices, 0);
    ASSERT_EQ(a.nodes.size(), scene.nodes.size() + scene.groups.size());
    std::size_t meshes = 0;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const Node& n = a.nodes[i];
        SCOPED_TRACE("node " + std::to_string(i) + " \"" + n.name + "\"");
        ASSERT_LT(n.parent, static_cast<int>(i));
        // Local composed along the parents is the world matrix.
        Matrix composed = n.local;
        for (int p = n.parent; p >= 0; p = a.nodes[static_cast<std::size_t>(p)].parent)
            composed = detail::multiply(a.nodes[static_cast<std::size_t>(p)].local, composed);
        for (std::size_t k = 0; k < 16; ++k)
            EXPECT_NEAR(composed[k], n.world[k], 1e-9 * std::max(1.0, std::fabs(n.world[k]))) << "element " << k;
        EXPECT_EQ(n.mirrored, detail::linear_determinant(n.world) < 0);
        if (n.mesh < 0) continue;
        ++meshes;
        ASSERT_GE(n.scene_node, 0);
        const scene::Node& sn = scene.nodes[static_cast<std::size_t>(n.scene_node)];
        const scene::Mesh& sm = sn.mesh;
        const Mesh& m = a.meshes[static_cast<std::size_t>(n.mesh)];
        // The points, in the file's order.
        ASSERT_GE(m.points.size(), sm.vertices.size());
        for (std::size_t v = 0; v < sm.vertices.size(); ++v) {
            const Vec3d want{sm.vertices[v].x, sm.vertices[v].y, sm.vertices[v].z};
            const Vec3d got = detail::transform_point(n.world, detail::widen(m.points[v]));
            ASSERT_TRUE(near(got, want, 1e-4)) << "vertex " << sm.vertices[v].number;
        }
        // The triangles: the faces, each in the primitive of its material.
        std::map<int, std::size_t> primitive_of;  // by material
        for (std::size_t p = 0; p < m.primitives.size(); ++p) primitive_of[m.primitives[p].material] = p;
        ASSERT_EQ(primitive_of.size(), m.primitives.size()) << "two primitives of one material";
        std::vector<std::size_t> next(m.primitives.size(), 0);
        const auto vertex = [&](std::int32_t number) {
            const auto it = std::lower_bound(sm.vertices.begin(), sm.vertices.end(), number,
                                             [](const ase::VertexEntry& e, std::int32_t k) { return e.number < k; });
            return it != sm.vertices.end() && it->number == number ? Vec3d{it->x, it->y, it->z} : Vec3d{};
        };
        const std::size_t submaterials =
            sn.material_ref >= 0 && static_cast<std::size_t>(sn.material_ref) < scene.materials.size()
                ? scene.materials[static_cast<std::size_t>(sn.material_ref)].submaterials.size()
                : 0;
        std::int64_t facing = 0, opposed = 0;
        for (const scene::Face& f : sm.faces) {
            int sub = -1;
            if (submaterials > 0) {
                const auto count = static_cast<int>(submaterials);
                sub = ((f.material_id % count) + count) % count;
            }
            int material = -1;
            for (std::size_t k = 0; k < a.materials.size(); ++k)
                if (a.materials[k].scene_material == sn.material_ref && a.materials[k].scene_submaterial == sub)
                    material = static_cast<int>(k);
            const auto it = primitive_of.find(material);
            ASSERT_NE(it, primitive_of.end()) << "face " << f.corners.number;
            const Primitive& p = m.primitives[it->second];
            std::size_t& at = next[it->second];
            ASSERT_LE(at + 3, p.indices.size());
            const std::int32_t corners[3] = {f.corners.a, f.corners.b, f.corners.c};
            Vec3d node_corner[3];
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t w = p.indices[at + static_cast<std::size_t>(c)];
                ASSERT_LT(w, m.point.size());
                node_corner[c] = detail::widen(m.points[m.point[w]]);
                const Vec3d got = detail::transform_point(n.world, node_corner[c]);
                ASSERT_TRUE(near(got, vertex(corners[c]), 1e-4)) << "face " << f.corners.number << " corner " << c;
            }
            // Unit normals, on the front of their faces (the file's
            // winding, in the world: a mirror turns the node's round).
            const double turn = n.mirrored ? -1 : 1;
            const std::optional<Vec3d> face =
                detail::unit(turn * detail::cross(node_corner[1] - node_corner[0], node_corner[2] - node_corner[0]));
            for (int c = 0; c < 3; ++c) {
                const scene::Vec3 nv = m.normals[p.indices[at + static_cast<std::size_t>(c)]];
                ASSERT_NEAR(std::hypot(nv.x, nv.y, nv.z), 1, 1e-5);
                if (face) (detail::dot(*face, detail::widen(nv)) > 0 ? facing : opposed) += 1;
            }
            at += 3;
        }
        for (std::size_t p = 0; p < m.primitives.size(); ++p) EXPECT_EQ(next[p], m.primitives[p].indices.size());
        RecordProperty("normals", std::to_string(facing) + " facing, " + std::to_string(opposed) + " not");
        if (m.normal_source == Mesh::NormalSource::smoothing) {
            EXPECT_EQ(opposed, 0) << facing << " facing";
        }
    }
    std::size_t with_mesh = 0;
    for (const scene::Node& sn : scene.nodes) with_mesh += sn.kind == scene::NodeKind::geometry && sn.has_mesh;
    EXPECT_EQ(meshes, with_mesh);
}

INSTANTIATE_TEST_SUITE_P(Corpus, EveryFile, ::testing::ValuesIn([] {
                             std::vector<fs::path> files = corpus_files();
                             if (files.empty()) files.emplace_back();  // one test, which skips and says why
                             return files;
                         }()),
                         [](const auto& test) {
                             std::string name = test.param.empty() ? "absent" : test.param.stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace facetor::asset
