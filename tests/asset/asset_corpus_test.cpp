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
#include <fstream>
#include <iterator>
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

void expect_consistent(const Asset& a);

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
    expect_consistent(a);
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
        // The file's face normals, by face, in the node's space as the asset takes them.
        std::map<std::int32_t, Vec3d> file_face;
        std::map<std::int32_t, const scene::FaceNormals*> file_normals;
        for (const scene::FaceNormals& fn : sm.normals) {
            const Vec3d w = detail::widen(fn.normal);
            file_face[fn.face] = m.normals_from_world ? detail::transpose_direction(n.world, w) : w;
            file_normals[fn.face] = &fn;
        }
        std::int64_t facing = 0, opposed = 0, disagreeing = 0;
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
            // Where the file's own face normal is not its face's (Q3Map2
            // turns them away; DarkRadiant's are tens of degrees off on
            // tdm-hits1-hanged-man-v9e), its vertex normals are not held to it.
            const auto written = file_face.find(f.corners.number);
            const std::optional<Vec3d> written_unit =
                written != file_face.end() ? detail::unit(written->second) : std::nullopt;
            const bool agrees = m.normal_source != Mesh::NormalSource::file ||
                                (written_unit && face && detail::dot(*written_unit, *face) > 0.9);
            disagreeing += !agrees;
            for (int c = 0; c < 3; ++c) {
                const scene::Vec3 nv = m.normals[p.indices[at + static_cast<std::size_t>(c)]];
                ASSERT_NEAR(std::hypot(nv.x, nv.y, nv.z), 1, 1e-5);
                // Nor is a vertex normal that the file turns far from its
                // own face normal (a crease smoothed over: DarkRadiant's
                // files), more than 60 degrees.
                bool held = agrees;
                if (held && m.normal_source == Mesh::NormalSource::file) {
                    const scene::FaceNormals* fn = file_normals[f.corners.number];
                    for (int j = 0; j < fn->corners; ++j)
                        if (fn->vertex[j] == corners[c]) {
                            const auto corner = detail::unit(detail::widen(fn->corner[j]));
                            const auto own = detail::unit(detail::widen(fn->normal));
                            held = corner && own && detail::dot(*corner, *own) > 0.5;
                        }
                }
                if (face && held) (detail::dot(*face, detail::widen(nv)) > 0 ? facing : opposed) += 1;
                // A file normal is the file's, in the node's space.
                const auto fn = file_normals.find(f.corners.number);
                if (m.normal_source == Mesh::NormalSource::file && fn != file_normals.end()) {
                    for (int j = 0; j < fn->second->corners; ++j) {
                        if (fn->second->vertex[j] != corners[c]) continue;
                        const Vec3d w = detail::widen(fn->second->corner[j]);
                        const auto want =
                            detail::unit(m.normals_from_world ? detail::transpose_direction(n.world, w) : w);
                        if (want) {
                            EXPECT_NEAR(nv.x, want->x, 1e-5) << "face " << f.corners.number << " corner " << c;
                            EXPECT_NEAR(nv.y, want->y, 1e-5);
                            EXPECT_NEAR(nv.z, want->z, 1e-5);
                        }
                        break;
                    }
                }
            }
            at += 3;
        }
        for (std::size_t p = 0; p < m.primitives.size(); ++p) EXPECT_EQ(next[p], m.primitives[p].indices.size());
        EXPECT_EQ(opposed, 0) << facing
                              << " corners face their faces; faces whose file normal turns away: " << disagreeing;
    }
    std::size_t with_mesh = 0;
    for (const scene::Node& sn : scene.nodes) with_mesh += sn.kind == scene::NodeKind::geometry && sn.has_mesh;
    EXPECT_EQ(meshes, with_mesh);
}

// What every writer counts on, whatever the input: indices within the
// vertices, one value per vertex in every list, unit normals, parents first.
void expect_consistent(const Asset& a) {
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const Node& n = a.nodes[i];
        ASSERT_LT(n.parent, static_cast<int>(i));
        ASSERT_LT(n.mesh, static_cast<int>(a.meshes.size()));
        for (double e : n.world) ASSERT_TRUE(std::isfinite(e));
    }
    for (const Mesh& m : a.meshes) {
        const std::size_t vertices = m.point.size();
        ASSERT_EQ(m.normals.size(), vertices);
        ASSERT_TRUE(m.colours.empty() || m.colours.size() == vertices);
        for (const auto& set : m.texcoords) ASSERT_EQ(set.size(), vertices);
        for (std::uint32_t p : m.point) ASSERT_LT(p, m.points.size());
        for (const scene::Vec3& p : m.points)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        for (const scene::Vec3& nv : m.normals) ASSERT_NEAR(std::hypot(nv.x, nv.y, nv.z), 1, 1e-5);
        for (const Primitive& p : m.primitives) {
            ASSERT_EQ(p.indices.size() % 3, 0u);
            ASSERT_LT(p.material, static_cast<int>(a.materials.size()));
            for (std::uint32_t i : p.indices) ASSERT_LT(i, vertices);
        }
    }
}

TEST_P(EveryFile, BuildsWhateverPartOfItIsRead) {
    // The file cut short at a few places, and with a stretch of it left
    // out: each a scene of its own, built without a crash into an asset
    // that keeps its promises.
    const fs::path& file = GetParam();
    if (file.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    for (int part = 1; part <= 7; ++part) {
        const std::size_t at = text.size() * static_cast<std::size_t>(part) / 8;
        for (const std::string& cut : {text.substr(0, at), text.substr(0, at / 2) + text.substr(at)}) {
            SCOPED_TRACE("cut at " + std::to_string(at));
            scene::Scene scene;
            std::string error;
            ASSERT_TRUE(scene::read_scene_text(cut, {}, scene, error)) << error;
            Asset a;
            ASSERT_TRUE(build_asset(scene, {}, a, error)) << error;
            expect_consistent(a);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AssetCorpus, EveryFile, ::testing::ValuesIn([] {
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
