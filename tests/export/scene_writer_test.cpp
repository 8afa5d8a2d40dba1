// SPDX-License-Identifier: MIT
// The glTF scene writer on small hand-built assets: the hierarchy and its
// transforms (a mirrored node under a non-uniformly scaled one, every
// vertex where the asset's world matrix puts it, normals still facing the
// faces' front as glTF sees it), a primitive per material with only the
// materials used written, KHR_texture_transform only where a map is not the
// identity, images embedded in a GLB and beside a .gltf, and a failure that
// keeps the old file.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset/asset.hpp"
#include "formats/export.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;
using formats::Format;
using report::Verdict;
using Json = nlohmann::json;
using M = asset::Matrix;

// ---- Reading what was written ----------------------------------------------

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}

struct Gltf {
    Json json;
    std::string bin;
};

Gltf read_glb(const std::string& b) {
    Gltf g;
    EXPECT_EQ(b.substr(0, 4), "glTF");
    EXPECT_EQ(u32(b, 8), b.size());
    const std::uint32_t length = u32(b, 12);
    EXPECT_EQ(length % 4, 0u);
    g.json = Json::parse(b.substr(20, length));
    if (20 + length < b.size()) {
        EXPECT_EQ(b.substr(24 + length, 4), std::string("BIN\0", 4));
        g.bin = b.substr(28 + length, u32(b, 20 + length));
    }
    return g;
}

std::string from_base64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

Gltf read_gltf(const std::string& text) {
    Gltf g;
    g.json = Json::parse(text);
    if (g.json.contains("buffers")) {
        const std::string uri = g.json["buffers"][0]["uri"];
        const std::string prefix = "data:application/octet-stream;base64,";
        EXPECT_EQ(uri.substr(0, prefix.size()), prefix);
        g.bin = from_base64(uri.substr(prefix.size()));
        EXPECT_EQ(g.json["buffers"][0]["byteLength"], g.bin.size());
    }
    return g;
}

Gltf read_any(const std::string& path) {
    return path.ends_with(".glb") ? read_glb(read_file(path)) : read_gltf(read_file(path));
}

// An accessor's elements as doubles (floats, or indices of either width).
std::vector<double> elements(const Gltf& g, int accessor) {
    const Json& a = g.json["accessors"][static_cast<std::size_t>(accessor)];
    const Json& v = g.json["bufferViews"][a["bufferView"].get<std::size_t>()];
    const std::size_t offset = v["byteOffset"].get<std::size_t>();
    const std::size_t per = a["type"] == "SCALAR" ? 1 : a["type"] == "VEC2" ? 2 : 3;
    const std::size_t count = a["count"].get<std::size_t>() * per;
    const int type = a["componentType"];
    const std::size_t size = type == 5123 ? 2 : 4;
    EXPECT_EQ(v["byteLength"].get<std::size_t>(), count * size);
    EXPECT_EQ(offset % size, 0u);
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + size * i;
        if (type == 5126)
            out.push_back(std::bit_cast<float>(u32(g.bin, at)));
        else if (type == 5125)
            out.push_back(u32(g.bin, at));
        else
            out.push_back(static_cast<unsigned char>(g.bin[at]) | static_cast<unsigned char>(g.bin[at + 1]) << 8);
    }
    return out;
}

// ---- Matrices ---------------------------------------------------------------

M mul(const M& a, const M& b) {
    M r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[static_cast<std::size_t>(c * 4 + row)] +=
                    a[static_cast<std::size_t>(k * 4 + row)] * b[static_cast<std::size_t>(c * 4 + k)];
    return r;
}
std::array<double, 3> apply(const M& m, std::array<double, 3> p, double w = 1) {
    std::array<double, 3> r{};
    for (std::size_t row = 0; row < 3; ++row)
        r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row] * w;
    return r;
}
double det3(const M& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}
// The normal matrix: the inverse transpose of the linear part, as a glTF
// reader transforms a NORMAL (its scale aside).
std::array<double, 3> normal_to_world(const M& m, std::array<double, 3> n) {
    // The cofactor matrix is det * inverse-transpose; its sign is kept apart.
    const auto at = [&](int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; };
    std::array<double, 3> r{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3, c1 = (col + 1) % 3, c2 = (col + 2) % 3;
            const double cof = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
            r[static_cast<std::size_t>(row)] += cof * n[static_cast<std::size_t>(col)];
        }
    const double d = det3(m);
    for (double& x : r) x /= d;
    return r;
}
std::array<double, 3> unit(std::array<double, 3> v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}
M json_matrix(const Json& node) {
    M m = asset::identity;
    if (node.contains("matrix"))
        for (std::size_t k = 0; k < 16; ++k) m[k] = node["matrix"][k];
    return m;
}
M scale_move(double sx, double sy, double sz, double tx, double ty, double tz) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, tx, ty, tz, 1};
}
// ---- Hand-built assets ------------------------------------------------------

// One triangle (three vertices) at the given node-space corners.
asset::Mesh triangle_mesh(std::array<scene::Vec3, 3> corners, scene::Vec3 normal, int material = -1) {
    asset::Mesh mesh;
    for (std::uint32_t k = 0; k < 3; ++k) {
        mesh.point.push_back(k);
        mesh.points.push_back(corners[k]);
        mesh.normals.push_back(normal);
    }
    mesh.primitives.push_back({material, {0, 1, 2}});
    mesh.normal_source = asset::Mesh::NormalSource::file;
    return mesh;
}

asset::Node node(std::string name, int parent, M local, M world, int mesh) {
    asset::Node n;
    n.name = std::move(name);
    n.parent = parent;
    n.local = local;
    n.world = world;
    n.mirrored = det3(world) < 0;
    n.mesh = mesh;
    return n;
}

// A parent scaled (2, 1, 0.5) and moved, a mirrored child turned a
// quarter about z, each with a triangle facing +z in its own space.
asset::Asset hierarchy() {
    asset::Asset a;
    const M parent = scale_move(2, 1, 0.5, 1, 2, 3);
    const M quarter_mirrored = {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5, 0, -1, 1};  // det -1
    a.nodes.push_back(node("Base", -1, parent, parent, 0));
    a.nodes.push_back(node("Mirror", 0, quarter_mirrored, mul(parent, quarter_mirrored), 1));
    a.nodes.push_back(node("Dummy", 0, asset::identity, parent, -1));
    const float s = 1 / std::sqrt(2.0f);
    a.meshes.push_back(triangle_mesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 1}));
    // A sloped face: its normal bends under a non-uniform scale.  The asset
    // keeps the file's winding, counter-clockwise from the front in world
    // space: under the mirror the node-space normal is opposite to the
    // node-space winding's.
    a.meshes.push_back(triangle_mesh({{{0, 0, 0}, {1, 0, 1}, {0, 1, 0}}}, {s, 0, -s}));
    return a;
}

struct Written {
    formats::SceneResult result;
    Gltf gltf;
};

Written write(const TempDir& dir, const std::string& name, const asset::Asset& a, formats::SceneOptions options = {}) {
    Written w;
    const std::string path = dir / name;
    w.result = formats::write_scene(formats::format_of_path(name).value(), a, path.c_str(), options);
    EXPECT_NE(w.result.verdict, Verdict::failed) << w.result.error;
    if (w.result.verdict != Verdict::failed) w.gltf = read_any(path);
    return w;
}

// Every vertex lands where the asset's world matrix puts it (turned to Y up
// unless told Z), the front glTF draws is the file's (counter-clockwise in
// world space in the asset's order of corners: glTF flips the front face
// where the world matrix mirrors, so a mirrored node's corners are
// swapped), and every normal, through the normal matrix of the written
// world matrix, points to that front.
TEST(SceneWriter, EveryVertexAndNormalLandsWhereTheAssetPutsIt) {
    const asset::Asset a = hierarchy();
    TempDir dir;
    for (const std::string name : {"h.glb", "h.gltf", "z.glb"}) {
        SCOPED_TRACE(name);
        formats::SceneOptions options;
        const bool y_up = name[0] != 'z';
        if (!y_up) options.up = formats::UpAxis::z;
        const Written w = write(dir, name, a, options);
        const Json& j = w.gltf.json;
        EXPECT_EQ(w.result.verdict, Verdict::complete);
        EXPECT_EQ(w.result.nodes, 3);
        EXPECT_EQ(w.result.meshes, 2);
        EXPECT_EQ(w.result.triangles, 2);
        ASSERT_EQ(j["nodes"].size(), 3u);
        EXPECT_EQ(j["scenes"][0]["nodes"], Json::array({0}));
        EXPECT_EQ(j["nodes"][0]["name"], "Base");
        EXPECT_EQ(j["nodes"][0]["children"], Json::array({1, 2}));
        EXPECT_FALSE(j["nodes"][2].contains("mesh"));
        EXPECT_FALSE(j["nodes"][2].contains("matrix"));  // the identity is left out
        const M turn = y_up ? M{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1} : asset::identity;
        for (std::size_t n = 0; n < 2; ++n) {
            SCOPED_TRACE(n);
            const asset::Node& an = a.nodes[n];
            const asset::Mesh& mesh = a.meshes[static_cast<std::size_t>(an.mesh)];
            M world = json_matrix(j["nodes"][n]);
            if (an.parent >= 0) world = mul(json_matrix(j["nodes"][static_cast<std::size_t>(an.parent)]), world);
            EXPECT_EQ(det3(world) < 0, an.mirrored);
            const Json& primitive = j["meshes"][j["nodes"][n]["mesh"].get<std::size_t>()]["primitives"][0];
            const std::vector<double> p = elements(w.gltf, primitive["attributes"]["POSITION"]);
            const std::vector<double> normals = elements(w.gltf, primitive["attributes"]["NORMAL"]);
            const std::vector<double> indices = elements(w.gltf, primitive["indices"]);
            ASSERT_EQ(p.size(), 9u);
            ASSERT_EQ(indices.size(), 3u);
            const auto cross = [](const std::array<std::array<double, 3>, 3>& t) {
                const std::array<double, 3> u = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
                const std::array<double, 3> v = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
                return unit({u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]});
            };
            std::array<std::array<double, 3>, 3> corner, file;
            for (std::size_t k = 0; k < 3; ++k) {
                const auto i = static_cast<std::size_t>(indices[k]);
                corner[k] = apply(world, {p[3 * i], p[3 * i + 1], p[3 * i + 2]});
                const scene::Vec3 q = mesh.points[mesh.point[i]];
                const auto want = apply(turn, apply(an.world, {q.x, q.y, q.z}));
                for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(corner[k][c], want[c], 1e-6);
                const scene::Vec3 r = mesh.points[mesh.point[mesh.primitives[0].indices[k]]];
                file[k] = apply(turn, apply(an.world, {r.x, r.y, r.z}));
            }
            auto front = cross(corner);
            if (det3(world) < 0) front = {-front[0], -front[1], -front[2]};
            const auto file_front = cross(file);
            for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(front[c], file_front[c], 1e-9) << "the front glTF draws";
            for (std::size_t k = 0; k < 3; ++k) {
                const auto nw = unit(normal_to_world(world, {normals[3 * k], normals[3 * k + 1], normals[3 * k + 2]}));
                for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(nw[c], front[c], 1e-6) << "normal " << k;
            }
        }
    }
}

// A mesh drawn with several materials: a primitive each, the materials
// written only as far as a primitive uses them, their factors as the
// asset's, and the indices unsigned short up to 65535 vertices, unsigned
// int beyond.
TEST(SceneWriter, APrimitivePerMaterialAndOnlyTheMaterialsUsed) {
    asset::Asset a;
    a.nodes.push_back(node("Box", -1, asset::identity, asset::identity, 0));
    asset::Mesh mesh = triangle_mesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 1}, 2);
    mesh.points.push_back({1, 1, 0});
    mesh.point.push_back(3);
    mesh.normals.push_back({0, 0, 1});
    mesh.primitives.push_back({0, {1, 3, 2}});
    mesh.primitives.push_back({-1, {0, 3, 1}});
    mesh.primitives.push_back({1, {}});  // no triangle: no primitive, and its material not written
    a.meshes.push_back(mesh);
    for (const char* name : {"Red", "Unused", "Glass"}) {
        asset::Material m;
        m.name = name;
        a.materials.push_back(m);
    }
    a.materials[0].diffuse = {1, 0.25f, 0};
    a.materials[0].shine = 0.25f;
    a.materials[0].self_illumination = 0.5f;
    a.materials[0].two_sided = true;
    a.materials[2].diffuse = {0.1f, 0.2f, 0.3f};
    a.materials[2].transparency = 0.75f;
    TempDir dir;
    const Written w = write(dir, "m.glb", a);
    const Json& j = w.gltf.json;
    EXPECT_EQ(w.result.materials, 2);
    EXPECT_EQ(w.result.triangles, 3);
    const Json& primitives = j["meshes"][0]["primitives"];
    ASSERT_EQ(primitives.size(), 3u);
    ASSERT_EQ(j["materials"].size(), 2u);
    EXPECT_EQ(j["materials"][primitives[0]["material"].get<std::size_t>()]["name"], "Glass");
    EXPECT_EQ(j["materials"][primitives[1]["material"].get<std::size_t>()]["name"], "Red");
    EXPECT_FALSE(primitives[2].contains("material"));
    EXPECT_EQ(elements(w.gltf, primitives[1]["indices"]), std::vector<double>({1, 3, 2}));
    EXPECT_EQ(j["accessors"][primitives[1]["indices"].get<std::size_t>()]["componentType"], 5123);
    // The primitives share their vertices.
    EXPECT_EQ(primitives[0]["attributes"], primitives[1]["attributes"]);
    const Json red = j["materials"][primitives[1]["material"].get<std::size_t>()];
    EXPECT_EQ(red["pbrMetallicRoughness"]["baseColorFactor"], Json::parse("[1.0,0.25,0.0,1.0]"));
    EXPECT_EQ(red["pbrMetallicRoughness"]["metallicFactor"], 0);
    EXPECT_EQ(red["pbrMetallicRoughness"]["roughnessFactor"], 0.75);
    EXPECT_EQ(red["emissiveFactor"], Json::parse("[0.5,0.125,0.0]"));
    EXPECT_EQ(red["doubleSided"], true);
    EXPECT_FALSE(red.contains("alphaMode"));
    const Json glass = j["materials"][primitives[0]["material"].get<std::size_t>()];
    // The diffuse colour as written: 0.1f read back as the same float.
    EXPECT_EQ(static_cast<float>(glass["pbrMetallicRoughness"]["baseColorFactor"][0].get<double>()), 0.1f);
    EXPECT_EQ(glass["pbrMetallicRoughness"]["baseColorFactor"][3], 0.25);
    EXPECT_EQ(glass["alphaMode"], "BLEND");
    EXPECT_FALSE(glass.contains("doubleSided"));
    EXPECT_FALSE(glass.contains("emissiveFactor"));
    EXPECT_FALSE(j.contains("extensionsUsed"));

    // 65536 vertices: unsigned int.
    asset::Mesh& big = a.meshes[0];
    for (std::uint32_t k = 4; k < 65536; ++k) {
        big.point.push_back(0);
        big.normals.push_back({0, 0, 1});
    }
    big.primitives[1].indices = {65535, 0, 1};
    const Written wide = write(dir, "w.glb", a);
    const Json& wp = wide.gltf.json["meshes"][0]["primitives"][1];
    EXPECT_EQ(wide.gltf.json["accessors"][wp["indices"].get<std::size_t>()]["componentType"], 5125);
    EXPECT_EQ(elements(wide.gltf, wp["indices"]), std::vector<double>({65535, 0, 1}));
}

// A file, with its folders.
void put(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, bytes);
}

const std::string& png = tiny_png;

// A textured quad's asset: its material's diffuse map found at `texture`.
asset::Asset textured(const std::string& texture, asset::Texture map = {}) {
    asset::Asset a;
    a.nodes.push_back(node("Quad", -1, asset::identity, asset::identity, 0));
    asset::Mesh mesh = triangle_mesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 1}, 0);
    mesh.texcoords.push_back({{0, 0}, {1, 0.25f}, {0, 1}});
    a.meshes.push_back(mesh);
    asset::Material m;
    m.name = "Checker";
    m.has_diffuse_map = true;
    m.diffuse_map = map;
    m.diffuse_map.bitmap = "C:\\maps\\" + fs::path(texture).filename().string();
    m.diffuse_map.found = texture;
    a.materials.push_back(m);
    return a;
}

// KHR_texture_transform where the map's offset, tiling or angle is not the
// identity, and then only with what differs, in the extensions used.
TEST(SceneWriter, TextureTransformOnlyWhereTheMapNeedsIt) {
    TempDir dir;
    put(dir / "maps/c.png", png);
    struct Case {
        const char* what;
        float u_offset, v_offset, u_tiling, v_tiling, angle;
        const char* transform;  // the extension's JSON, or "" for none
    };
    const Case cases[] = {
        {"identity", 0, 0, 1, 1, 0, ""},
        {"u tiling alone", 0, 0, 4, 1, 0, R"({"scale":[4.0,1.0]})"},
        // The v tiling scales about glTF's v = 1, the file's v = 0.
        {"v tiling", 0, 0, 1, 2, 0, R"({"scale":[1.0,2.0],"offset":[0.0,-1.0]})"},
        {"offset", 0.5, 0.25, 1, 1, 0, R"({"offset":[0.5,-0.25]})"},
        {"a quarter turn", 0, 0, 1, 1, 1.5707963267948966f, R"({"rotation":1.5707963705062866,"offset":[-1.0,1.0]})"},
    };
    // A map of amount a over the diffuse colour D: a + (1 - a) D.
    {
        asset::Texture half;
        half.amount = 0.5f;
        asset::Asset a = textured(dir / "maps/c.png", half);
        a.materials[0].diffuse = {0.2f, 0.4f, 0.6f};
        const Written w = write(dir, "h.glb", a);
        const Json f = w.gltf.json["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"];
        EXPECT_NEAR(f[0].get<double>(), 0.6, 1e-6);
        EXPECT_NEAR(f[1].get<double>(), 0.7, 1e-6);
        EXPECT_NEAR(f[2].get<double>(), 0.8, 1e-6);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asset::Texture map;
        map.u_offset = c.u_offset, map.v_offset = c.v_offset, map.u_tiling = c.u_tiling, map.v_tiling = c.v_tiling;
        map.angle = c.angle;
        const Written w = write(dir, "t.glb", textured(dir / "maps/c.png", map));
        const Json& j = w.gltf.json;
        EXPECT_EQ(w.result.verdict, Verdict::complete) << (w.result.warnings.empty() ? "" : w.result.warnings[0]);
        const Json& info = j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"];
        EXPECT_EQ(info["index"], 0);
        // v = 1 - v, glTF's origin being top left.
        EXPECT_EQ(elements(w.gltf, j["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"]),
                  std::vector<double>({0, 1, 1, 0.75, 0, 0}));
        if (*c.transform == 0) {
            EXPECT_FALSE(info.contains("extensions"));
            EXPECT_FALSE(j.contains("extensionsUsed"));
        } else {
            const Json t = info["extensions"]["KHR_texture_transform"];
            const Json want = Json::parse(c.transform);
            EXPECT_EQ(t.size(), want.size()) << t;
            for (const auto& [key, value] : want.items()) {
                ASSERT_TRUE(t.contains(key)) << key;
                for (std::size_t k = 0; k < (value.is_array() ? value.size() : 1); ++k) {
                    const double got = value.is_array() ? t[key][k].get<double>() : t[key].get<double>();
                    EXPECT_NEAR(got, value.is_array() ? value[k].get<double>() : value.get<double>(), 1e-7) << key;
                }
            }
            EXPECT_EQ(j["extensionsUsed"], Json::array({"KHR_texture_transform"}));
        }
    }
}

// The image: in a GLB a buffer view with its type; in a .gltf a relative
// URI to the file written beside it; never written over the texture read
// (here the PNG beside the output is that very texture, referred to as it
// is) nor the input.
TEST(SceneWriter, ImagesEmbeddedInGlbAndBesideGltf) {
    TempDir dir;
    put(dir / "maps/my wall.png", png);
    const asset::Asset a = textured(dir / "maps/my wall.png");
    const Written glb = write(dir, "t.glb", a);
    const Json& image = glb.gltf.json["images"][0];
    EXPECT_EQ(image["mimeType"], "image/png");
    const Json& view = glb.gltf.json["bufferViews"][image["bufferView"].get<std::size_t>()];
    EXPECT_EQ(glb.gltf.bin.substr(view["byteOffset"].get<std::size_t>(), view["byteLength"].get<std::size_t>()), png);
    EXPECT_EQ(glb.gltf.json["samplers"], Json::parse(R"([{"wrapS":10497,"wrapT":10497}])"));
    // The texture as it is (a map of amount 1): the factor white, whatever
    // the diffuse colour (here none, 0 0 0).
    EXPECT_EQ(glb.gltf.json["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"],
              Json::parse("[1.0,1.0,1.0,1.0]"));
    EXPECT_EQ(glb.gltf.json["textures"], Json::parse(R"([{"sampler":0,"source":0}])"));
    EXPECT_TRUE(glb.result.files.empty());

    std::filesystem::create_directories(dir.path() / "out");
    const Written gltf = write(dir, "out/t.gltf", a);
    EXPECT_EQ(gltf.gltf.json["images"][0], Json::parse(R"({"uri":"my%20wall.png"})"));
    EXPECT_EQ(read_file(dir / "out/my wall.png"), png);
    EXPECT_EQ(gltf.result.files, std::vector<std::string>({dir / "out/my wall.png"}));
    EXPECT_EQ(gltf.result.textures, 1);

    // Beside the texture itself: it serves as it is.
    const Written beside = write(dir, "maps/t.gltf", a);
    EXPECT_EQ(beside.gltf.json["images"][0]["uri"], "my%20wall.png");
    EXPECT_TRUE(beside.result.files.empty());

    // An input of the image's name is not written over: the image takes another.
    put(dir / "in/my wall.png", "the input");
    formats::SceneOptions options;
    options.input = dir / "in/my wall.png";
    const Written other = write(dir, "in/t.gltf", a, options);
    EXPECT_EQ(other.gltf.json["images"][0]["uri"], "my%20wall-2.png");
    EXPECT_EQ(read_file(dir / "in/my wall.png"), "the input");
    EXPECT_EQ(read_file(dir / "in/my wall-2.png"), png);
}

// What cannot be carried is a warning and a `lost` verdict, and the file
// stays valid: a texture that cannot be read leaves its material's colour;
// a mesh without texture coordinates gets the material without its map
// (and no TEXCOORD); no texture is written that nothing uses.
TEST(SceneWriter, TexturesThatCannotBeCarried) {
    TempDir dir;
    put(dir / "broken.png", "not a picture");
    const Written broken = write(dir, "b.glb", textured(dir / "broken.png"));
    EXPECT_EQ(broken.result.verdict, Verdict::lost);
    ASSERT_EQ(broken.result.warnings.size(), 1u);
    EXPECT_NE(broken.result.warnings[0].find("C:\\maps\\broken.png"), std::string::npos) << broken.result.warnings[0];
    EXPECT_FALSE(broken.gltf.json.contains("images"));
    EXPECT_FALSE(broken.gltf.json["materials"][0]["pbrMetallicRoughness"].contains("baseColorTexture"));

    put(dir / "c.png", png);
    asset::Asset bare = textured(dir / "c.png");
    bare.meshes[0].texcoords.clear();
    const Written w = write(dir, "n.glb", bare);
    EXPECT_EQ(w.result.verdict, Verdict::complete);
    EXPECT_FALSE(w.gltf.json["meshes"][0]["primitives"][0]["attributes"].contains("TEXCOORD_0"));
    EXPECT_FALSE(w.gltf.json["materials"][0]["pbrMetallicRoughness"].contains("baseColorTexture"));
    EXPECT_FALSE(w.gltf.json.contains("images"));
    EXPECT_FALSE(w.gltf.json.contains("samplers"));
}

// Names as UTF-8 (an old exporter's Latin-1 taken byte by byte), and an
// asset with nothing to draw: a scene without nodes, no buffer.
TEST(SceneWriter, NamesAndAnEmptyAsset) {
    asset::Asset a = hierarchy();
    a.nodes[0].name = "Caf\xe9";
    a.nodes[1].name =
        "Stra\xc3\x9f"
        "e \"quoted\"";
    TempDir dir;
    const Written w = write(dir, "n.gltf", a);
    EXPECT_EQ(w.gltf.json["nodes"][0]["name"], "Caf\xc3\xa9");
    EXPECT_EQ(w.gltf.json["nodes"][1]["name"],
              "Stra\xc3\x9f"
              "e \"quoted\"");

    const Written empty = write(dir, "e.glb", asset::Asset{});
    EXPECT_EQ(empty.result.verdict, Verdict::complete);
    EXPECT_EQ(empty.gltf.json["scenes"], Json::parse("[{}]"));
    EXPECT_FALSE(empty.gltf.json.contains("buffers"));
    EXPECT_FALSE(empty.gltf.json.contains("nodes"));
}

// A failure names its cause and keeps the old file: the output a folder,
// or (for a .gltf) an image that cannot be written beside it.
TEST(SceneWriter, AFailureKeepsTheOldFile) {
    TempDir dir;
    put(dir / "c.png", png);
    const asset::Asset a = textured(dir / "c.png");
    std::filesystem::create_directories(dir.path() / "x.glb");
    const formats::SceneResult folder = formats::write_scene(Format::glb, a, (dir / "x.glb").c_str(), {});
    EXPECT_EQ(folder.verdict, Verdict::failed);
    EXPECT_EQ(folder.error, (dir / "x.glb") + ": cannot write it: Is a directory");

    put(dir / "out/t.gltf", "old");
    std::filesystem::create_directories(dir.path() / "out/c.png");
    const formats::SceneResult image = formats::write_scene(Format::gltf, a, (dir / "out/t.gltf").c_str(), {});
    EXPECT_EQ(image.verdict, Verdict::failed);
    EXPECT_EQ(image.error, (dir / "out/c.png") + ": cannot write it: Is a directory");
    EXPECT_EQ(read_file(dir / "out/t.gltf"), "old");

    // A format of one mesh holds no scene.
    EXPECT_FALSE(formats::writes_scenes(Format::svg));
    EXPECT_EQ(formats::write_scene(Format::svg, a, (dir / "s.svg").c_str(), {}).verdict, Verdict::failed);
}

}  // namespace
