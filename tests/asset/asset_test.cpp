// SPDX-License-Identifier: MIT
// The asset on hand-made scenes whose answer is known: the hierarchy and
// its transforms (a parent after its child, a mirror, rows that cannot be
// inverted), groups, submaterials, smoothing groups, and what is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "asset/asset.hpp"
#include "asset/detail.hpp"
#include "scene/scene.hpp"
#include "test_support.hpp"

namespace facetor::asset {
namespace {

struct Built {
    scene::Scene scene;
    Asset asset;
};

Built build(const std::string& text) {
    Built b;
    std::string error;
    EXPECT_TRUE(scene::read_scene_text(text, {}, b.scene, error)) << error;
    EXPECT_TRUE(build_asset(b.scene, {}, b.asset, error)) << error;
    return b;
}

std::string tm(const std::string& rows, const std::string& parts = "") {
    return "\t*NODE_TM {\n" + rows + parts + "\t}\n";
}
std::string rows(const char* r0, const char* r1, const char* r2, const char* r3) {
    return std::string("\t\t*TM_ROW0 ") + r0 + "\n\t\t*TM_ROW1 " + r1 + "\n\t\t*TM_ROW2 " + r2 + "\n\t\t*TM_ROW3 " +
           r3 + "\n";
}

// A *GEOMOBJECT with the given lines around its mesh: `vertices` are
// "x y z" each, `faces` "a b c" each with their extra text after CA.
std::string object(const std::string& name, const std::string& head, const std::vector<std::string>& vertices,
                   const std::vector<std::string>& faces, const std::string& mesh_extra = "",
                   const std::string& tail = "") {
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n" + head + "\t*MESH {\n";
    s += "\t\t*MESH_NUMVERTEX " + std::to_string(vertices.size()) + "\n";
    s += "\t\t*MESH_NUMFACES " + std::to_string(faces.size()) + "\n\t\t*MESH_VERTEX_LIST {\n";
    for (std::size_t i = 0; i < vertices.size(); ++i)
        s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + " " + vertices[i] + "\n";
    s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::string& f = faces[i];
        std::size_t p = 0;
        std::string corner[3];
        for (auto& c : corner) {
            const std::size_t q = f.find(' ', p);
            c = f.substr(p, q - p);
            p = q == std::string::npos ? f.size() : q + 1;
        }
        s += "\t\t\t*MESH_FACE " + std::to_string(i) + ": A: " + corner[0] + " B: " + corner[1] + " C: " + corner[2] +
             " AB: 1 BC: 1 CA: 1 " + f.substr(p) + "\n";
    }
    s += "\t\t}\n" + mesh_extra + "\t}\n" + tail + "}\n";
    return s;
}

const Node* named(const Asset& a, const std::string& name) {
    for (const Node& n : a.nodes)
        if (n.name == name) return &n;
    return nullptr;
}

void expect_matrix(const Matrix& got, const Matrix& want, double tolerance = 1e-9) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

void expect_point(const scene::Vec3& got, float x, float y, float z) {
    EXPECT_NEAR(got.x, x, 1e-5);
    EXPECT_NEAR(got.y, y, 1e-5);
    EXPECT_NEAR(got.z, z, 1e-5);
}

const std::string header = "*3DSMAX_ASCIIEXPORT\t200\n";

TEST(AssetNodes, ParentAfterItsChildComesFirstWithItsLocalTransform) {
    // The parent: turned a quarter about Z, at (10, 0, 0); the child at
    // (10, 5, 0), unturned.  So the child's local transform is the inverse
    // turn with the translation (5, 0, 0) in the parent's frame.
    const std::string child =
        object("child", "\t*NODE_PARENT \"parent\"\n" + tm(rows("1 0 0", "0 1 0", "0 0 1", "10 5 0")),
               {"11 5 0", "10 6 0", "10 5 1"}, {"0 1 2"});
    const std::string parent =
        object("parent", tm(rows("0 1 0", "-1 0 0", "0 0 1", "10 0 0")), {"10 1 0", "9 0 0", "10 0 1"}, {"0 1 2"});
    const Built b = build(header + child + parent);
    ASSERT_EQ(b.asset.nodes.size(), 2u);
    EXPECT_EQ(b.asset.nodes[0].name, "parent");
    EXPECT_EQ(b.asset.nodes[0].parent, -1);
    EXPECT_EQ(b.asset.nodes[1].name, "child");
    EXPECT_EQ(b.asset.nodes[1].parent, 0);
    EXPECT_EQ(b.asset.nodes[1].scene_node, 0);
    expect_matrix(b.asset.nodes[0].world, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
    expect_matrix(b.asset.nodes[0].local, b.asset.nodes[0].world);
    expect_matrix(b.asset.nodes[1].local, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
    expect_matrix(b.asset.nodes[1].world, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 5, 0, 1});
    // The meshes in their nodes' spaces: the parent's (10, 1, 0) is its +X.
    const Mesh& pm = b.asset.meshes[static_cast<std::size_t>(b.asset.nodes[0].mesh)];
    expect_point(pm.points[0], 1, 0, 0);
    expect_point(pm.points[1], 0, 1, 0);
    expect_point(pm.points[2], 0, 0, 1);
    const Mesh& cm = b.asset.meshes[static_cast<std::size_t>(b.asset.nodes[1].mesh)];
    expect_point(cm.points[0], 1, 0, 0);
    expect_point(cm.points[2], 0, 0, 1);
    EXPECT_FALSE(b.asset.nodes[0].mirrored);
    EXPECT_TRUE(b.asset.warnings.empty());
}

TEST(AssetNodes, ParentsThatLoopOrNameNoNodeFallBackToTheGroup) {
    const std::string text = header + object("a", "\t*NODE_PARENT \"b\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) +
                             object("b", "\t*NODE_PARENT \"a\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) +
                             object("c", "\t*NODE_PARENT \"nobody\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) +
                             object("d", "\t*NODE_PARENT \"d\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"});
    const Built b = build(text);
    ASSERT_EQ(b.asset.nodes.size(), 4u);
    // The loop is opened at its first node: a is a root, b its child.
    EXPECT_EQ(b.asset.nodes[0].name, "a");
    EXPECT_EQ(b.asset.nodes[0].parent, -1);
    EXPECT_EQ(b.asset.nodes[1].name, "b");
    EXPECT_EQ(b.asset.nodes[1].parent, 0);
    EXPECT_EQ(named(b.asset, "c")->parent, -1);
    EXPECT_EQ(named(b.asset, "d")->parent, -1);
    ASSERT_EQ(b.asset.warnings.size(), 3u);
    EXPECT_NE(b.asset.warnings[0].text.find("\"nobody\""), std::string::npos) << b.asset.warnings[0].text;
    EXPECT_NE(b.asset.warnings[1].text.find("\"d\""), std::string::npos) << b.asset.warnings[1].text;
    EXPECT_NE(b.asset.warnings[2].text.find("loop"), std::string::npos) << b.asset.warnings[2].text;
    EXPECT_EQ(b.asset.warnings[2].line, b.scene.nodes[0].line);
}

TEST(AssetNodes, AGroupIsANamedParentAndAParentByTheGroupsName) {
    const std::string text =
        header + "*GROUP \"outer\" {\n*GROUP \"inner\" {\n" +
        object("in", "\t*NODE_PARENT \"inner\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) +
        object("in too", "", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) + "}\n" +
        object("beside", "\t*NODE_PARENT \"later\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) + "}\n" +
        object("out", "\t*NODE_PARENT \"outer\"\n", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}) + "*GROUP \"later\" {\n}\n";
    const Built b = build(text);
    ASSERT_EQ(b.asset.nodes.size(), 7u);
    const Node* outer = named(b.asset, "outer");
    const Node* inner = named(b.asset, "inner");
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(outer->kind, NodeKind::group);
    EXPECT_EQ(outer->scene_group, 0);
    EXPECT_EQ(outer->scene_node, -1);
    EXPECT_EQ(outer->mesh, -1);
    EXPECT_EQ(outer->parent, -1);
    EXPECT_EQ(&b.asset.nodes[static_cast<std::size_t>(inner->parent)], outer);
    EXPECT_EQ(&b.asset.nodes[static_cast<std::size_t>(named(b.asset, "in")->parent)], inner);
    EXPECT_EQ(&b.asset.nodes[static_cast<std::size_t>(named(b.asset, "in too")->parent)], inner);
    // A group's name that no group around the node has: that group, wherever it stands.
    EXPECT_EQ(&b.asset.nodes[static_cast<std::size_t>(named(b.asset, "beside")->parent)], named(b.asset, "later"));
    EXPECT_EQ(&b.asset.nodes[static_cast<std::size_t>(named(b.asset, "out")->parent)], outer);
    for (std::size_t i = 0; i < b.asset.nodes.size(); ++i) EXPECT_LT(b.asset.nodes[i].parent, static_cast<int>(i));
    EXPECT_TRUE(b.asset.warnings.empty()) << b.asset.warnings[0].text;
}

TEST(AssetTransforms, AMirrorIsMarkedAndItsPointsMirrored) {
    const Built b = build(
        header + object("m", tm(rows("-1 0 0", "0 1 0", "0 0 1", "0 0 2")), {"1 0 2", "0 1 2", "0 0 3"}, {"0 1 2"}));
    const Node& n = b.asset.nodes[0];
    EXPECT_TRUE(n.mirrored);
    const Mesh& m = b.asset.meshes[0];
    expect_point(m.points[0], -1, 0, 0);
    expect_point(m.points[1], 0, 1, 0);
    expect_point(m.points[2], 0, 0, 1);
    // The winding stays the file's; the normal, made in node space, turns
    // to the file's front once the mirror applies it (its inverse transpose).
    ASSERT_EQ(m.primitives.size(), 1u);
    const std::vector<std::uint32_t> want = {0, 1, 2};
    EXPECT_EQ(m.primitives[0].indices, want);
    const detail::Vec3d world_normal =
        detail::transpose_direction(*detail::inverse(n.world), detail::widen(m.normals[0]));
    const detail::Vec3d world_face = detail::cross(detail::Vec3d{-1, 1, 0}, detail::Vec3d{-1, 0, 1});
    EXPECT_GT(detail::dot(world_normal, world_face), 0);
}

TEST(AssetTransforms, RowsThatCannotBeInvertedGiveWayToTheParts) {
    // Rows all but flat (a column a hair from another) cannot be inverted
    // either: the parts, as below.
    {
        const Built near = build(header + object("f", tm(rows("1 0 0", "1 1e-14 0", "0 0 1", "0 0 0")),
                                                 {"1 0 3", "3 2 3", "1 2 5"}, {"0 1 2"}));
        expect_matrix(near.asset.nodes[0].world, identity);
        EXPECT_EQ(near.asset.warnings.size(), 1u);
    }
    // The rows flatten Z (as unv-vega-console's do); the parts say: at
    // (1, 2, 3), a quarter turn about Z as 3ds Max writes it, scale 2.
    const std::string parts =
        "\t\t*TM_POS 1 2 3\n\t\t*TM_ROTAXIS 0 0 1\n\t\t*TM_ROTANGLE 1.5707963\n\t\t*TM_SCALE 2 2 2\n"
        "\t\t*TM_SCALEAXIS 0 0 0\n\t\t*TM_SCALEAXISANG 0\n";
    const Built b = build(header + object("p", tm(rows("1 0 0", "0 1 0", "0 0 0", "0 0 0"), parts),
                                          {"1 2 3", "3 2 3", "1 2 5"}, {"0 1 2"}));
    const Node& n = b.asset.nodes[0];
    // 3ds Max's angle turns clockwise about its axis seen from its tip.
    expect_matrix(n.world, {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, 1e-6);
    const Mesh& m = b.asset.meshes[0];
    expect_point(m.points[0], 0, 0, 0);
    expect_point(m.points[1], 0, 1, 0);
    expect_point(m.points[2], 0, 0, 1);
    ASSERT_EQ(b.asset.warnings.size(), 1u);
    EXPECT_FALSE(b.asset.warnings[0].loss);
    EXPECT_EQ(b.asset.warnings[0].line, b.scene.nodes[0].transform.line);

    // With a scale of zero the parts cannot be inverted either: the
    // identity, and the mesh stays where the file has it.
    const std::string flat = "\t\t*TM_POS 1 2 3\n\t\t*TM_ROTAXIS 0 0 1\n\t\t*TM_ROTANGLE 0\n\t\t*TM_SCALE 1 1 0\n";
    const Built c = build(header + object("q", tm(rows("1 0 0", "0 1 0", "0 0 0", "1 2 3"), flat),
                                          {"1 0 3", "3 2 3", "1 2 5"}, {"0 1 2"}));
    expect_matrix(c.asset.nodes[0].world, identity);
    expect_point(c.asset.meshes[0].points[1], 3, 2, 3);
    ASSERT_EQ(c.asset.warnings.size(), 1u);
    EXPECT_NE(c.asset.warnings[0].text.find("identity"), std::string::npos);
    EXPECT_FALSE(c.asset.warnings[0].loss);
}

TEST(AssetTransforms, PartsGiveTheRowsOfTheFilesOwnNodes) {
    // assimp-threecubesgreen's first node: the rows and the parts beside them.
    scene::NodeTransform t;
    t.rows = {{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -102.4931f, 36.5651f}}};
    t.position = {0, -102.4931f, 36.5651f};
    t.rotation_axis = {0.5774f, -0.5774f, -0.5774f};
    t.rotation_angle = 4.1888f;
    expect_matrix(detail::from_parts(t), detail::from_rows(t), 1e-3);
    // One radian about X either way, as 3ds Max turns; an axis of no length
    // turns nothing.
    scene::NodeTransform r;
    r.rotation_axis = {1, 0, 0};
    const double c = std::cos(1.0), sn = std::sin(1.0);
    for (const float turn : {1.0f, -1.0f}) {
        r.rotation_angle = turn;
        const double s = turn * sn;
        expect_matrix(detail::from_parts(r), {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1}, 1e-6);
    }
    r.rotation_axis = {0, 0, 0};
    r.rotation_angle = 2;
    expect_matrix(detail::from_parts(r), identity);
    // A scale along a turned axis: X stretched by 2 along the axis turned a
    // quarter about Z is Y stretched by 2.
    scene::NodeTransform s;
    s.scale = {2, 1, 1};
    s.scale_axis = {0, 0, 1};
    s.scale_axis_angle = 1.5707963f;
    expect_matrix(detail::from_parts(s), {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6);
}

const char* const materials =
    "*MATERIAL_LIST {\n"
    "\t*MATERIAL_COUNT 2\n"
    "\t*MATERIAL 0 {\n"
    "\t\t*MATERIAL_NAME \"multi\"\n"
    "\t\t*NUMSUBMTLS 2\n"
    "\t\t*SUBMATERIAL 0 {\n"
    "\t\t\t*MATERIAL_NAME \"red\"\n"
    "\t\t\t*MATERIAL_DIFFUSE 1.0000 0.0000 0.0000\n"
    "\t\t\t*MATERIAL_TWOSIDED\n"
    "\t\t}\n"
    "\t\t*SUBMATERIAL 1 {\n"
    "\t\t\t*MATERIAL_NAME \"green\"\n"
    "\t\t\t*MATERIAL_DIFFUSE 0.0000 1.0000 0.0000\n"
    "\t\t\t*MATERIAL_AMBIENT 0.1000 0.2000 0.3000\n"
    "\t\t\t*MATERIAL_SPECULAR 0.9000 0.8000 0.7000\n"
    "\t\t\t*MATERIAL_SHINE 0.25\n"
    "\t\t\t*MATERIAL_SHINESTRENGTH 0.75\n"
    "\t\t\t*MATERIAL_TRANSPARENCY 0.5\n"
    "\t\t\t*MATERIAL_SELFILLUM 0.125\n"
    "\t\t\t*MAP_BUMP {\n"
    "\t\t\t\t*BITMAP \"bump.tga\"\n"
    "\t\t\t}\n"
    "\t\t\t*MAP_DIFFUSE {\n"
    "\t\t\t\t*MAP_AMOUNT 1.0\n"
    "\t\t\t}\n"
    "\t\t\t*MAP_DIFFUSE {\n"
    "\t\t\t\t*MAP_AMOUNT 0.5\n"
    "\t\t\t\t*BITMAP \"C:\\maps\\nowhere.tga\"\n"
    "\t\t\t\t*UVW_U_OFFSET 0.25\n"
    "\t\t\t\t*UVW_V_TILING 4\n"
    "\t\t\t\t*UVW_ANGLE -1.2566\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MATERIAL 1 {\n"
    "\t\t*MATERIAL_NAME \"plain\"\n"
    "\t\t*MATERIAL_DIFFUSE 0.5 0.5 0.5\n"
    "\t}\n"
    "}\n";

TEST(AssetMaterials, SubmaterialsByIdModuloTheirNumberOncePerAsset) {
    const std::vector<std::string> v = {"0 0 0", "1 0 0", "0 1 0", "1 1 0"};
    // Ids 0, 3, 2, -1 name submaterials 0, 1, 0, 1: two primitives.
    const std::vector<std::string> faces = {
        "0 1 2 *MESH_SMOOTHING 1 *MESH_MTLID 0", "1 3 2 *MESH_SMOOTHING 1 *MESH_MTLID 3",
        "0 1 3 *MESH_SMOOTHING 1 *MESH_MTLID 2", "0 3 2 *MESH_SMOOTHING 1 *MESH_MTLID -1"};
    const Built b = build(header + materials + object("a", "", v, faces, "", "\t*MATERIAL_REF 0\n") +
                          object("b", "", v, {"0 1 2 *MESH_MTLID 1"}, "", "\t*MATERIAL_REF 0\n") +
                          object("c", "", v, {"0 1 2 *MESH_MTLID 7"}, "", "\t*MATERIAL_REF 1\n") +
                          object("d", "", v, {"0 1 2"}) + object("e", "", v, {"0 1 2"}, "", "\t*MATERIAL_REF 9\n"));
    const Asset& a = b.asset;
    ASSERT_EQ(a.materials.size(), 3u);
    EXPECT_EQ(a.materials[0].name, "red");
    EXPECT_EQ(a.materials[0].scene_material, 0);
    EXPECT_EQ(a.materials[0].scene_submaterial, 0);
    EXPECT_TRUE(a.materials[0].two_sided);
    EXPECT_FALSE(a.materials[0].has_diffuse_map);
    EXPECT_EQ(a.materials[1].name, "green");
    EXPECT_EQ(a.materials[1].scene_submaterial, 1);
    EXPECT_FLOAT_EQ(a.materials[1].diffuse.y, 1);
    EXPECT_FLOAT_EQ(a.materials[1].ambient.z, 0.3f);
    EXPECT_FLOAT_EQ(a.materials[1].specular.y, 0.8f);
    EXPECT_FLOAT_EQ(a.materials[1].shine, 0.25f);
    EXPECT_FLOAT_EQ(a.materials[1].shine_strength, 0.75f);
    EXPECT_FLOAT_EQ(a.materials[1].transparency, 0.5f);
    EXPECT_FLOAT_EQ(a.materials[1].self_illumination, 0.125f);
    EXPECT_FALSE(a.materials[1].two_sided);
    ASSERT_TRUE(a.materials[1].has_diffuse_map);
    const Texture& t = a.materials[1].diffuse_map;
    EXPECT_EQ(t.bitmap, "C:\\maps\\nowhere.tga");
    EXPECT_TRUE(t.found.empty());
    EXPECT_FALSE(t.looked_in.empty());
    // The first *MAP_DIFFUSE with a *BITMAP, not a bump map nor one without.
    EXPECT_FLOAT_EQ(t.amount, 0.5f);
    EXPECT_FLOAT_EQ(t.u_offset, 0.25f);
    EXPECT_FLOAT_EQ(t.v_tiling, 4);
    EXPECT_FLOAT_EQ(t.angle, -1.2566f);
    EXPECT_EQ(a.materials[2].name, "plain");
    EXPECT_EQ(a.materials[2].scene_submaterial, -1);

    const Mesh& ma = a.meshes[static_cast<std::size_t>(named(a, "a")->mesh)];
    ASSERT_EQ(ma.primitives.size(), 2u);
    EXPECT_EQ(ma.primitives[0].material, 0);
    EXPECT_EQ(ma.primitives[1].material, 1);
    // Each primitive's triangles in face order: faces 0 and 2, faces 1 and 3.
    ASSERT_EQ(ma.primitives[0].indices.size(), 6u);
    ASSERT_EQ(ma.primitives[1].indices.size(), 6u);
    const auto points = [&](const Primitive& p) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i : p.indices) out.push_back(ma.point[i]);
        return out;
    };
    EXPECT_EQ(points(ma.primitives[0]), (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(points(ma.primitives[1]), (std::vector<std::uint32_t>{1, 3, 2, 0, 3, 2}));
    const Mesh& mb = a.meshes[static_cast<std::size_t>(named(a, "b")->mesh)];
    ASSERT_EQ(mb.primitives.size(), 1u);
    EXPECT_EQ(mb.primitives[0].material, 1);
    EXPECT_EQ(a.meshes[static_cast<std::size_t>(named(a, "c")->mesh)].primitives[0].material, 2);
    EXPECT_EQ(a.meshes[static_cast<std::size_t>(named(a, "d")->mesh)].primitives[0].material, -1);
    EXPECT_EQ(a.meshes[static_cast<std::size_t>(named(a, "e")->mesh)].primitives[0].material, -1);
    // The missing texture and the reference to no material are said, as losses.
    int texture_warnings = 0, reference_warnings = 0;
    for (const Warning& w : a.warnings) {
        EXPECT_TRUE(w.loss) << w.text;
        texture_warnings += w.text.find("nowhere.tga") != std::string::npos;
        reference_warnings += w.text.find("*MATERIAL_REF 9") != std::string::npos;
    }
    EXPECT_EQ(texture_warnings, 1);
    EXPECT_EQ(reference_warnings, 1);
}

TEST(AssetMaterials, TheDiffuseMapIsFoundOncePerBitmapOrNotSearchedFor) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "tex");
    testing::write_file(dir.path() / "tex" / "NoWhere.png", "p");
    const std::vector<std::string> v = {"0 0 0", "1 0 0", "0 1 0"};
    const std::string text =
        header + materials + object("a", "", v, {"0 1 2 *MESH_MTLID 1"}, "", "\t*MATERIAL_REF 0\n");
    scene::Scene scene;
    std::string error;
    ASSERT_TRUE(scene::read_scene_text(text, {}, scene, error));
    Asset a;
    ASSERT_TRUE(build_asset(
        scene, {.input_folder = (dir.path() / "absent").string(), .texture_folders = {(dir.path() / "tex").string()}},
        a, error));
    ASSERT_EQ(a.materials.size(), 1u);
    EXPECT_EQ(std::filesystem::path(a.materials[0].diffuse_map.found), dir.path() / "tex" / "NoWhere.png");
    EXPECT_TRUE(a.materials[0].diffuse_map.looked_in.empty());
    EXPECT_TRUE(a.warnings.empty());
    ASSERT_TRUE(build_asset(scene, {.input_folder = "", .texture_folders = {}, .find_textures = false}, a, error));
    EXPECT_TRUE(a.materials[0].has_diffuse_map);
    EXPECT_TRUE(a.materials[0].diffuse_map.found.empty());
    EXPECT_TRUE(a.warnings.empty());
}

TEST(AssetMaterials, AReferenceWithoutAMaterialList) {
    const Built b = build(header + object("r", "", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2"}, "", "\t*MATERIAL_REF 0\n"));
    EXPECT_TRUE(b.asset.materials.empty());
    EXPECT_EQ(b.asset.meshes[0].primitives[0].material, -1);
    ASSERT_EQ(b.asset.warnings.size(), 1u);
    EXPECT_EQ(b.asset.warnings[0].line, b.scene.nodes[0].material_ref_line);
    EXPECT_TRUE(b.asset.warnings[0].loss);
}

TEST(AssetNormals, SmoothingGroupsShareNormalsAndGroupZeroIsFlat) {
    // Two faces folded along the edge 0-1: a roof.
    const std::vector<std::string> v = {"0 0 0", "1 0 0", "0 1 1", "0 -1 1"};
    struct Case {
        const char* first;
        const char* second;
        std::size_t written;  // vertices written
        bool shared;          // the edge's corners share one normal
    };
    const Case cases[] = {
        {"*MESH_SMOOTHING 1", "*MESH_SMOOTHING 1", 4, true},
        {"*MESH_SMOOTHING 1,2", "*MESH_SMOOTHING 2", 4, true},
        {"*MESH_SMOOTHING 1", "*MESH_SMOOTHING 2", 6, false},
        {"*MESH_SMOOTHING 0", "*MESH_SMOOTHING 0", 6, false},
        {"", "", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const Built b =
            build(header + object("roof", "", v, {std::string("0 1 2 ") + c.first, std::string("1 0 3 ") + c.second}));
        const Mesh& m = b.asset.meshes[0];
        EXPECT_EQ(m.normal_source, Mesh::NormalSource::smoothing);
        EXPECT_EQ(m.point.size(), c.written);
        const std::vector<std::uint32_t>& idx = m.primitives[0].indices;
        ASSERT_EQ(idx.size(), 6u);
        const scene::Vec3 first = m.normals[idx[0]];
        const scene::Vec3 second = m.normals[idx[4]];  // the second face's B is point 0
        ASSERT_EQ(m.point[idx[4]], 0u);
        const float s = 1 / std::sqrt(2.0f);
        if (c.shared) {
            EXPECT_EQ(idx[0], idx[4]);
            expect_point(first, 0, 0, 1);
        } else {
            expect_point(first, 0, -s, s);
            expect_point(second, 0, s, s);
        }
        for (const scene::Vec3& n : m.normals) EXPECT_NEAR(std::hypot(n.x, n.y, n.z), 1, 1e-6);
    }
}

TEST(AssetNormals, APointWithManySmoothingMasksKeepsItsGroupsApart) {
    // 114 faces at one point, each with a mask of two groups of its own:
    // the even ones of groups 1 to 16, about z = 0; the odd ones of groups
    // 17 to 32, about x = 0, each tilted a little its own way.  No mask of
    // one half shares a group with the other; within a half, the pairs of
    // groups 1 to 8, those of 9 to 16, and last the one pair that links
    // them (8 and 9).  So the point has one normal per half, the sum of
    // that half's face normals (each as long as twice its area).
    std::vector<std::pair<int, int>> pairs;
    for (int low : {0, 8})
        for (int a = low; a < low + 8; ++a)
            for (int b = a + 1; b < low + 8; ++b) pairs.emplace_back(a, b);
    pairs.emplace_back(7, 8);
    std::vector<std::string> v = {"0 0 0"}, faces;
    detail::Vec3d sum[2];
    int made = 0;
    // And two faces more at the end: one of group 1 alone, which joins the
    // first half; one of no group, flat.
    const auto more = [&](const detail::Vec3d& p, const detail::Vec3d& q, const std::string& groups) {
        const int n = static_cast<int>(v.size());
        for (const detail::Vec3d& e : {p, q})
            v.push_back(std::to_string(e.x) + " " + std::to_string(e.y) + " " + std::to_string(e.z));
        faces.push_back("0 " + std::to_string(n) + " " + std::to_string(n + 1) + " *MESH_SMOOTHING " + groups);
    };
    for (const auto& [a, b] : pairs)
        for (int half = 0; half < 2; ++half) {
            const int n = static_cast<int>(v.size());
            const double r = made + 1, tilt = 0.25 * r * (made % 3);
            const detail::Vec3d p = half == 0 ? detail::Vec3d{r, 0, 0} : detail::Vec3d{0, r, 0};
            const detail::Vec3d q = half == 0 ? detail::Vec3d{0, r, tilt} : detail::Vec3d{tilt, 0, r};
            for (const detail::Vec3d& e : {p, q})
                v.push_back(std::to_string(e.x) + " " + std::to_string(e.y) + " " + std::to_string(e.z));
            sum[half] = sum[half] + detail::cross(p, q);
            faces.push_back("0 " + std::to_string(n) + " " + std::to_string(n + 1) + " *MESH_SMOOTHING " +
                            std::to_string(a + 1 + 16 * half) + "," + std::to_string(b + 1 + 16 * half));
            ++made;
        }
    const detail::Vec3d lone_p{3, 0, 1}, lone_q{0, 3, 0}, flat_p{0, 0, 2}, flat_q{2, 0, 0};
    more(lone_p, lone_q, "1");
    sum[0] = sum[0] + detail::cross(lone_p, lone_q);
    more(flat_p, flat_q, "0");
    const Built b = build(header + object("fan", "", v, faces));
    const Mesh& m = b.asset.meshes[0];
    const std::vector<std::uint32_t>& idx = m.primitives[0].indices;
    ASSERT_EQ(idx.size(), 3u * 116);
    const auto expect_unit = [&](std::size_t corner, const detail::Vec3d& along) {
        const detail::Vec3d want = *detail::unit(along);
        expect_point(m.normals[idx[corner]], static_cast<float>(want.x), static_cast<float>(want.y),
                     static_cast<float>(want.z));
    };
    expect_unit(3 * 114, sum[0]);
    expect_unit(3 * 115, detail::cross(flat_p, flat_q));
    for (std::size_t f = 0; f < 114; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(m.point[idx[3 * f]], 0u);
        const detail::Vec3d want = *detail::unit(sum[f % 2]);
        expect_point(m.normals[idx[3 * f]], static_cast<float>(want.x), static_cast<float>(want.y),
                     static_cast<float>(want.z));
    }
}

// Written vertices are found by their point first, and by a hash of all
// their values once a point has many: a fan of 40 flat faces about one
// point, each tilted its own way, gives that point 40 written vertices and
// each rim point two; the same fan listed again finds every one of them
// (the later corners at and past the point's 16th vertex too) and adds none.
TEST(AssetVertices, APointUnderManyFlatFacesIsWrittenOncePerNormalAndFoundAgain) {
    constexpr int fan = 40;
    std::vector<std::string> v = {"0 0 0"}, faces;
    for (int i = 0; i < fan; ++i) {
        const double a = 2 * 3.14159265358979 * i / fan;
        v.push_back(std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " " + std::to_string(0.1 * i));
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < fan; ++i)
            faces.push_back("0 " + std::to_string(1 + i) + " " + std::to_string(1 + (i + 1) % fan) + " *MESH_SMOOTHING 0");
    const Built b = build(header + object("fan", "", v, faces));
    const Mesh& m = b.asset.meshes[0];
    const std::vector<std::uint32_t>& idx = m.primitives[0].indices;
    ASSERT_EQ(idx.size(), 3u * 2 * fan);
    EXPECT_EQ(m.point.size(), 3u * fan);
    EXPECT_EQ(std::count(m.point.begin(), m.point.end(), 0u), fan);
    for (std::size_t k = 0; k < 3u * fan; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(idx[k + 3u * fan], idx[k]);
        const std::size_t f = k / 3;
        const std::uint32_t want[3] = {0, static_cast<std::uint32_t>(1 + f),
                                       static_cast<std::uint32_t>(1 + (f + 1) % fan)};
        EXPECT_EQ(m.point[idx[k]], want[k % 3]);
        // A flat face's corners share its normal.
        const scene::Vec3& n = m.normals[idx[k]];
        const scene::Vec3& first = m.normals[idx[3 * f]];
        EXPECT_TRUE(n.x == first.x && n.y == first.y && n.z == first.z);
    }
}

TEST(AssetNormals, TheFilesNormalsAreTakenInTheSpaceTheyAgreeIn) {
    // A node turned a quarter about Z, and a face standing up: its normal
    // written in either space, the node's normal comes out the same; one
    // that agrees in neither is taken as written, in the node's space.
    const std::string head = tm(rows("0 1 0", "-1 0 0", "0 0 1", "0 0 0"));
    const std::vector<std::string> v = {"0 0 0", "0 1 0", "-1 0 0", "0 0 1"};
    const auto normals = [](const char* face) {
        return std::string("\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 ") + face +
               "\n\t\t\t\t*MESH_VERTEXNORMAL 0 " + face + "\n\t\t\t\t*MESH_VERTEXNORMAL 1 " + face +
               "\n\t\t\t\t*MESH_VERTEXNORMAL 3 " + face + "\n\t\t}\n";
    };
    // In the world the face 0 1 3 lies in the plane x = 0, its normal +X;
    // in node space its points are (0,0,0), (1,0,0), (0,0,1): normal -Y.
    struct Case {
        const char* written;
        bool from_world;
        float x, y, z;  // the node's normal
    };
    for (const Case& c :
         {Case{"1 0 0", true, 0, -1, 0}, Case{"0 -1 0", false, 0, -1, 0}, Case{"0 1 0", false, 0, 1, 0}}) {
        SCOPED_TRACE(c.written);
        const Built b = build(header + object("n", head, v, {"0 1 3"}, normals(c.written)));
        const Mesh& m = b.asset.meshes[0];
        EXPECT_EQ(m.normal_source, Mesh::NormalSource::file);
        EXPECT_EQ(m.normals_from_world, c.from_world);
        ASSERT_EQ(m.normals.size(), 3u);
        for (const scene::Vec3& n : m.normals) expect_point(n, c.x, c.y, c.z);
    }
}

TEST(AssetNormals, Q3Map2sNormalsPerVertexAfterTheFaceNormals) {
    // Two faces, their normals, then one normal per vertex: the reader takes
    // the first three as the last face's corners, though that face has no
    // vertex 0.  They are the vertices' own, whichever face they stand
    // under; with the fourth line left over, or without it (vertex 3 then
    // made from its face, flat).
    const std::vector<std::string> v = {"0 0 0", "1 0 0", "0 1 0", "1 1 0"};
    const std::string lines =
        "\t\t*MESH_NORMALS {\n"
        "\t\t\t*MESH_FACENORMAL\t0\t0\t0\t1\n"
        "\t\t\t*MESH_FACENORMAL\t1\t0\t0\t1\n"
        "\t\t\t*MESH_VERTEXNORMAL\t0\t0.6\t0\t0.8\n"
        "\t\t\t*MESH_VERTEXNORMAL\t1\t0\t0.6\t0.8\n"
        "\t\t\t*MESH_VERTEXNORMAL\t2\t-0.6\t0\t0.8\n";
    for (const bool fourth : {true, false}) {
        SCOPED_TRACE(fourth ? "four lines" : "three lines");
        const std::string normals = lines + (fourth ? "\t\t\t*MESH_VERTEXNORMAL\t3\t0\t-0.6\t0.8\n" : "") + "\t\t}\n";
        const Built b = build(header + object("q", "", v, {"0 1 2", "1 3 2"}, normals));
        const Mesh& m = b.asset.meshes[0];
        EXPECT_EQ(m.normal_source, Mesh::NormalSource::file);
        ASSERT_EQ(m.point.size(), 4u);
        const float want[4][3] = {
            {0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {-0.6f, 0, 0.8f}, {0, fourth ? -0.6f : 0, fourth ? 0.8f : 1}};
        for (std::size_t i = 0; i < m.point.size(); ++i) {
            SCOPED_TRACE(i);
            const float* w = want[m.point[i]];
            expect_point(m.normals[i], w[0], w[1], w[2]);
        }
    }
}

TEST(AssetNormals, AMirroredNodesFileNormalsInEitherSpace) {
    // A node mirrored in X, its face in the plane x = 0.  3ds Max writes the
    // corners of a mirrored node in the other order, so that the file's
    // winding is the front in the world (here -X), and its normals in node
    // space (+X); Blender's exporter writes world normals (-X).  Either way
    // the node's normal is +X, which the mirror takes to the front, -X.
    const std::string head = tm(rows("-1 0 0", "0 1 0", "0 0 1", "0 0 0"));
    const std::vector<std::string> v = {"0 0 0", "0 1 0", "0 0 1"};
    const auto normals = [](const char* n) {
        return std::string("\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 ") + n + "\n\t\t\t\t*MESH_VERTEXNORMAL 2 " +
               n + "\n\t\t\t\t*MESH_VERTEXNORMAL 1 " + n + "\n\t\t\t\t*MESH_VERTEXNORMAL 0 " + n + "\n\t\t}\n";
    };
    for (const auto& [written, from_world] : {std::pair{"1 0 0", false}, std::pair{"-1 0 0", true}}) {
        SCOPED_TRACE(written);
        const Built b = build(header + object("m", head, v, {"2 1 0"}, normals(written)));
        const Node& n = b.asset.nodes[0];
        ASSERT_TRUE(n.mirrored);
        const Mesh& m = b.asset.meshes[0];
        EXPECT_EQ(m.normal_source, Mesh::NormalSource::file);
        EXPECT_EQ(m.normals_from_world, from_world);
        for (const scene::Vec3& nv : m.normals) expect_point(nv, 1, 0, 0);
    }
}

TEST(AssetNormals, AFileNormalNotFiniteIsMadeFromTheFaces) {
    // tdm-hits1-bluefish-nan writes -nan(ind) in its normals; here one corner's.
    const std::vector<std::string> v = {"0 0 0", "1 0 0", "0 1 0"};
    const std::string normals =
        "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 0 0 1\n\t\t\t\t*MESH_VERTEXNORMAL 0 0.6 0 0.8\n"
        "\t\t\t\t*MESH_VERTEXNORMAL 1 0 0.6 0.8\n\t\t\t\t*MESH_VERTEXNORMAL 2 0 0 1\n\t\t}\n";
    Built b = build(header + object("n", "", v, {"0 1 2"}, normals));
    ASSERT_EQ(b.scene.nodes[0].mesh.normals.size(), 1u);
    b.scene.nodes[0].mesh.normals[0].corner[1].y = std::numeric_limits<float>::quiet_NaN();
    std::string error;
    ASSERT_TRUE(build_asset(b.scene, {}, b.asset, error));
    const Mesh& m = b.asset.meshes[0];
    EXPECT_EQ(m.normal_source, Mesh::NormalSource::file);
    const std::vector<std::uint32_t>& idx = m.primitives[0].indices;
    expect_point(m.normals[idx[0]], 0.6f, 0, 0.8f);
    expect_point(m.normals[idx[1]], 0, 0, 1);  // its face's own (group 0: flat)
    ASSERT_EQ(b.asset.warnings.size(), 1u);
    EXPECT_FALSE(b.asset.warnings[0].loss);
    EXPECT_NE(b.asset.warnings[0].text.find("1 vertex normal "), std::string::npos) << b.asset.warnings[0].text;
}

TEST(AssetFaces, FacesOutsideTheVerticesOrNotFiniteAreLeftOutAndCounted) {
    const Built b = build(header + object("d", "", {"0 0 0", "1 0 0", "0 1 0"}, {"0 1 2", "0 1 7", "0 -1 2", "2 1 0"}));
    const Asset& a = b.asset;
    EXPECT_EQ(a.dropped_faces, 2);
    EXPECT_EQ(a.dropped_vertices, 0);
    ASSERT_EQ(a.meshes[0].primitives.size(), 1u);
    EXPECT_EQ(a.meshes[0].primitives[0].indices.size(), 6u);
    ASSERT_EQ(a.warnings.size(), 1u);
    EXPECT_TRUE(a.warnings[0].loss);
    EXPECT_EQ(a.warnings[0].line, b.scene.nodes[0].line);
    EXPECT_NE(a.warnings[0].text.find("2 faces"), std::string::npos) << a.warnings[0].text;
    EXPECT_NE(a.warnings[0].text.find("face 1"), std::string::npos) << a.warnings[0].text;

    // Values that are not finite, put in the scene as a reader could leave them.
    Built n = build(header + object("n", "", {"0 0 0", "1 0 0", "0 1 0", "1 1 0"}, {"0 1 2", "1 3 2", "0 1 3"}));
    n.scene.nodes[0].mesh.vertices[3].x = std::numeric_limits<float>::quiet_NaN();
    std::string error;
    ASSERT_TRUE(build_asset(n.scene, {}, n.asset, error));
    EXPECT_EQ(n.asset.dropped_vertices, 1);
    EXPECT_EQ(n.asset.dropped_faces, 2);
    EXPECT_EQ(n.asset.meshes[0].points.size(), 3u);
    EXPECT_EQ(n.asset.meshes[0].primitives[0].indices.size(), 3u);
    EXPECT_EQ(n.asset.warnings.size(), 2u);
}

TEST(AssetFaces, TextureValuesAndColoursOnlyWhereTheObjectHasTheirFaces) {
    const std::vector<std::string> v = {"0 0 0", "1 0 0", "0 1 0"};
    const std::string textured =
        "\t\t*MESH_NUMTVERTEX 3\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0 0 0\n\t\t\t*MESH_TVERT 1 1 0 0\n"
        "\t\t\t*MESH_TVERT 2 0 1 0\n\t\t}\n\t\t*MESH_NUMTVFACES 1\n\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 2 1 0\n"
        "\t\t}\n";
    // A texture vertex numbered beyond facetor's 4096: the object's own entry.
    const std::string beyond =
        "\t\t*MESH_NUMTVERTEX 5001\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 1 1 0 0\n"
        "\t\t\t*MESH_TVERT 5000 0.375 0.625 0\n\t\t}\n\t\t*MESH_NUMTVFACES 1\n\t\t*MESH_TFACELIST {\n"
        "\t\t\t*MESH_TFACE 0 5000 1 1\n\t\t}\n";
    const std::string seam =
        "\t\t*MESH_NUMTVERTEX 4\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0 0\n\t\t\t*MESH_TVERT 1 0.5 1 0\n"
        "\t\t\t*MESH_TVERT 2 1 1 0\n\t\t\t*MESH_TVERT 3 0 1 0\n\t\t}\n\t\t*MESH_NUMTVFACES 2\n"
        "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 2 3\n\t\t\t*MESH_TFACE 1 1 3 2\n\t\t}\n";
    const std::string coloured =
        "\t\t*MESH_NUMCVERTEX 1\n\t\t*MESH_CVERTLIST {\n\t\t\t*MESH_VERTCOL 0 0.5 0.25 1\n\t\t}\n"
        "\t\t*MESH_NUMCVFACES 1\n\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0 0 0 0\n\t\t}\n";
    // A second channel, with a face of its own only for the second face.
    const std::string channel =
        "\t\t*MESH_MAPPINGCHANNEL 2 {\n\t\t\t*MESH_NUMTVERTEX 2\n\t\t\t*MESH_TVERTLIST {\n"
        "\t\t\t\t*MESH_TVERT 0 0.5 0.25 0\n\t\t\t\t*MESH_TVERT 1 0.75 0.125 0\n\t\t\t}\n"
        "\t\t\t*MESH_NUMTVFACES 2\n\t\t\t*MESH_TFACELIST {\n\t\t\t\t*MESH_TFACE 1 1 0 1\n\t\t\t}\n\t\t}\n";
    const Built b =
        build(header + object("plain", "", v, {"0 1 2"}) + object("t", "", v, {"0 1 2"}, textured) +
              object("c", "", v, {"0 1 2"}, coloured) + object("two", "", v, {"0 1 2", "2 1 0"}, textured + channel) +
              object("far", "", v, {"0 1 2"}, beyond) +
              object("split", "", {"0 0 0", "1 0 0", "1 1 0", "0 1 0"},
                     {"0 1 2 *MESH_SMOOTHING 1", "0 2 3 *MESH_SMOOTHING 1"}, seam));
    const Asset& a = b.asset;
    EXPECT_TRUE(a.meshes[0].texcoords.empty());
    EXPECT_TRUE(a.meshes[0].colours.empty());
    ASSERT_EQ(a.meshes[1].texcoords.size(), 1u);
    ASSERT_EQ(a.meshes[1].texcoords[0].size(), 3u);
    const std::vector<std::uint32_t>& idx = a.meshes[1].primitives[0].indices;
    EXPECT_FLOAT_EQ(a.meshes[1].texcoords[0][idx[0]].v, 1);  // corner A takes texture vertex 2
    EXPECT_FLOAT_EQ(a.meshes[1].texcoords[0][idx[1]].u, 1);
    EXPECT_TRUE(a.meshes[1].colours.empty());
    EXPECT_TRUE(a.meshes[2].texcoords.empty());
    ASSERT_EQ(a.meshes[2].colours.size(), 3u);
    EXPECT_FLOAT_EQ(a.meshes[2].colours[0].g, 0.25f);

    // Two channels: the first face has no entry in the second (zeros), the
    // second face's corners 1, 0, 1 of it; its first channel has no face 1.
    const Mesh& two = a.meshes[3];
    ASSERT_EQ(two.texcoords.size(), 2u);
    const std::vector<std::uint32_t>& t = two.primitives[0].indices;
    ASSERT_EQ(t.size(), 6u);
    const auto expect_uv = [&](std::size_t set, std::size_t corner, float u, float w) {
        SCOPED_TRACE("channel " + std::to_string(set) + " corner " + std::to_string(corner));
        EXPECT_FLOAT_EQ(two.texcoords[set][t[corner]].u, u);
        EXPECT_FLOAT_EQ(two.texcoords[set][t[corner]].v, w);
    };
    expect_uv(0, 0, 0, 1);
    expect_uv(0, 1, 1, 0);
    expect_uv(1, 0, 0, 0);
    expect_uv(0, 3, 0, 0);
    expect_uv(1, 3, 0.75f, 0.125f);
    expect_uv(1, 4, 0.5f, 0.25f);
    expect_uv(1, 5, 0.75f, 0.125f);
    // Point 0 with texture values that differ in v alone: two vertices.
    const Mesh& split = a.meshes[5];
    EXPECT_EQ(split.point.size(), 5u);
    const Mesh& far = a.meshes[4];
    ASSERT_EQ(far.texcoords.size(), 1u);
    EXPECT_FLOAT_EQ(far.texcoords[0][far.primitives[0].indices[0]].u, 0.375f);
    EXPECT_FLOAT_EQ(far.texcoords[0][far.primitives[0].indices[0]].v, 0.625f);
    EXPECT_EQ(two.texcoords[0].size(), two.point.size());
    EXPECT_EQ(two.texcoords[1].size(), two.point.size());

    // Built taking the scene's faces, the asset is the same, and those
    // faces are gone from the scene (its vertices stay, for the motion).
    scene::Scene taken = b.scene;
    Asset same;
    std::string error;
    ASSERT_TRUE(build_asset_taking_faces(taken, {}, same, error)) << error;
    ASSERT_EQ(same.meshes.size(), a.meshes.size());
    const auto bits = [](const auto& list) {
        return std::string(reinterpret_cast<const char*>(list.data()), list.size() * sizeof list[0]);
    };
    for (std::size_t i = 0; i < a.meshes.size(); ++i) {
        SCOPED_TRACE(i);
        const Mesh &x = a.meshes[i], &y = same.meshes[i];
        EXPECT_EQ(bits(y.point), bits(x.point));
        EXPECT_EQ(bits(y.normals), bits(x.normals));
        EXPECT_EQ(bits(y.colours), bits(x.colours));
        ASSERT_EQ(y.texcoords.size(), x.texcoords.size());
        for (std::size_t k = 0; k < x.texcoords.size(); ++k) EXPECT_EQ(bits(y.texcoords[k]), bits(x.texcoords[k]));
        ASSERT_EQ(y.primitives.size(), x.primitives.size());
        for (std::size_t k = 0; k < x.primitives.size(); ++k)
            EXPECT_EQ(y.primitives[k].indices, x.primitives[k].indices);
    }
    for (const scene::Node& n : taken.nodes) {
        EXPECT_TRUE(n.mesh.texture_faces.empty());
        EXPECT_TRUE(n.mesh.colour_faces.empty());
        for (const scene::MappingChannel& c : n.mesh.channels) EXPECT_TRUE(c.faces.empty());
        EXPECT_FALSE(n.mesh.vertices.empty());
    }
}

}  // namespace
}  // namespace facetor::asset
