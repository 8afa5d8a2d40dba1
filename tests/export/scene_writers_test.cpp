// SPDX-License-Identifier: MIT
// The OBJ and PLY scene writers on small assets built by hand: each node's
// world matrix applied, a mirrored node's faces still facing their normals,
// normals by the inverse transpose, the up axis, colours, materials per
// primitive and the .mtl's values, names made safe and unique, and a
// failure that leaves the old files as they were.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asset/asset.hpp"
#include "formats/export.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;
using asset::Asset;
using asset::Matrix;
using formats::Format;
using formats::SceneOptions;
using formats::SceneResult;
using formats::UpAxis;
using report::Verdict;

Matrix translate_scale(double tx, double ty, double tz, double sx, double sy, double sz) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, tx, ty, tz, 1};
}

// One triangle in the node's z = 0 plane, wound counter-clockwise seen
// from +z, with the normal +z at every corner but the second, whose normal
// leans (1, 1, 0) to test the inverse transpose.
asset::Mesh triangle_mesh(int material) {
    asset::Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.point = {0, 1, 2};
    const float r = 1 / std::sqrt(2.0f);
    m.normals = {{0, 0, 1}, {r, r, 0}, {0, 0, 1}};
    m.normal_source = asset::Mesh::NormalSource::file;
    m.primitives = {{material, {0, 1, 2}}};
    return m;
}

// The same triangle as the asset holds it for a node mirrored in z: the
// file's winding is counter-clockwise from the front in world space, so in
// the node's space the corners wind clockwise about the normals (-z).
asset::Mesh mirrored_mesh(int material) {
    asset::Mesh m = triangle_mesh(material);
    for (scene::Vec3& n : m.normals) n.z = -n.z;
    return m;
}

asset::Node object(std::string name, int mesh, Matrix world) {
    asset::Node n;
    n.name = std::move(name);
    n.mesh = mesh;
    n.local = n.world = world;
    const double det = world[0] * (world[5] * world[10] - world[9] * world[6]) -
                       world[4] * (world[1] * world[10] - world[9] * world[2]) +
                       world[8] * (world[1] * world[6] - world[5] * world[2]);
    n.mirrored = det < 0;
    return n;
}

// A triangle of one material: an OBJ with an .mtl.
Asset one_material_triangle() {
    Asset a;
    a.meshes.push_back(triangle_mesh(0));
    a.nodes.push_back(object("t", 0, asset::identity));
    a.materials.push_back({});
    a.materials[0].name = "m";
    return a;
}

// A little-endian 32-bit value, whatever the host's byte order.
std::uint32_t le32(const char* p) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
    return v;
}

struct Vec {
    double x, y, z;
};
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// An OBJ as a reader sees it.
struct Obj {
    struct Face {
        std::string object, material;
        int smooth = -1;
        int v[3], t[3], n[3];
    };
    std::vector<std::vector<double>> v, vt, vn;
    std::vector<Face> faces;
    std::vector<std::string> objects, mtllib;
};

Obj parse_obj(const std::string& text) {
    Obj obj;
    std::istringstream in(text);
    std::string line, object, material;
    int smooth = -1;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        std::vector<double> values;
        if (key == "v" || key == "vt" || key == "vn") {
            double x;
            while (w >> x) values.push_back(x);
            (key == "v" ? obj.v : key == "vt" ? obj.vt : obj.vn).push_back(values);
        } else if (key == "o") {
            object = line.substr(2);
            obj.objects.push_back(object);
        } else if (key == "usemtl") {
            material = line.substr(7);
        } else if (key == "mtllib") {
            obj.mtllib.push_back(line.substr(7));
        } else if (key == "s") {
            std::string s;
            w >> s;
            smooth = s == "off" ? 0 : std::stoi(s);
        } else if (key == "f") {
            Obj::Face f{object, material, smooth, {}, {}, {}};
            for (int k = 0; k < 3; ++k) {
                std::string c;
                w >> c;
                f.v[k] = f.t[k] = f.n[k] = 0;
                const std::size_t a = c.find('/'), b = a == std::string::npos ? a : c.find('/', a + 1);
                f.v[k] = std::stoi(c.substr(0, a));
                if (a != std::string::npos && b != a + 1) f.t[k] = std::stoi(c.substr(a + 1, b - a - 1));
                if (b != std::string::npos) f.n[k] = std::stoi(c.substr(b + 1));
            }
            std::string more;
            EXPECT_FALSE(w >> more) << "a triangle has three corners: " << line;
            obj.faces.push_back(f);
        } else {
            EXPECT_TRUE(key.empty() || key[0] == '#') << "unexpected line: " << line;
        }
    }
    return obj;
}

Vec at(const std::vector<std::vector<double>>& list, int one_based) {
    const std::vector<double>& p = list.at(static_cast<std::size_t>(one_based - 1));
    return {p.at(0), p.at(1), p.at(2)};
}

void expect_near(Vec got, Vec want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6) << what;
}

SceneResult write(Format format, const Asset& a, const std::string& path, UpAxis up = UpAxis::format_default,
                  bool ascii = false) {
    SceneOptions options;
    options.up = up;
    options.ascii = ascii;
    return formats::write_scene(format, a, path.c_str(), options);
}

// Two objects: one moved and stretched, one mirrored in z and moved; in
// both the written face must wind counter-clockwise about its own written
// normal (a reader's front face; the file's winding kept, the normals
// through the inverse transpose) and land where the world matrix puts it.
TEST(ObjScene, WorldMatrixWindingAndNormals) {
    Asset a;
    a.meshes.push_back(triangle_mesh(-1));
    a.meshes.push_back(mirrored_mesh(-1));
    a.nodes.push_back(object("stretched", 0, translate_scale(10, 0, 0, 2, 1, 1)));
    a.nodes.push_back(object("mirrored", 1, translate_scale(0, 5, 0, 1, 1, -1)));
    ASSERT_TRUE(a.nodes[1].mirrored);
    TempDir dir;
    for (const UpAxis up : {UpAxis::z, UpAxis::format_default, UpAxis::y}) {
        SCOPED_TRACE(static_cast<int>(up));
        const SceneResult r = write(Format::obj, a, dir / "s.obj", up);
        ASSERT_EQ(r.verdict, Verdict::complete) << r.error;
        EXPECT_EQ(r.triangles, 2);
        EXPECT_EQ(r.nodes, 2);
        EXPECT_TRUE(r.files.empty());  // no material, no .mtl
        const Obj obj = parse_obj(read_file(dir / "s.obj"));
        EXPECT_TRUE(obj.mtllib.empty());
        ASSERT_EQ(obj.faces.size(), 2u);
        EXPECT_EQ(obj.objects, std::vector<std::string>({"stretched", "mirrored"}));
        // Written (x, y, z) from the file's: Z up as it is, Y up turned.
        const auto turn = [&](Vec p) { return up == UpAxis::z ? p : Vec{p.x, p.z, -p.y}; };
        const double r2 = 1 / std::sqrt(2.0), r5 = 1 / std::sqrt(1.25);
        const struct {
            Vec corner[3];  // the node's corners 0, 1, 2 in world space
            Vec normal1;    // corner 1's normal in world space
        } want[] = {
            {{{10, 0, 0}, {12, 0, 0}, {10, 1, 0}}, {0.5 * r5, 1 * r5, 0}},  // (r, r, 0) by diag(1/2, 1, 1)
            {{{0, 5, 0}, {1, 5, 0}, {0, 6, 0}}, {r2, r2, 0}},
        };
        for (std::size_t f = 0; f < 2; ++f) {
            SCOPED_TRACE(obj.faces[f].object);
            const Obj::Face& face = obj.faces[f];
            // The corners as written, matched back to the node's by position.
            std::map<int, int> which;  // written k -> node corner
            for (int k = 0; k < 3; ++k) {
                const Vec p = at(obj.v, face.v[k]);
                for (int c = 0; c < 3; ++c) {
                    const Vec w = turn(want[f].corner[c]);
                    if (std::abs(p.x - w.x) + std::abs(p.y - w.y) + std::abs(p.z - w.z) < 1e-6) which[k] = c;
                }
            }
            ASSERT_EQ(which.size(), 3u) << "every corner where the world matrix puts it";
            const Vec n0 = at(obj.vn, face.n[0]);
            const Vec wound = cross(sub(at(obj.v, face.v[1]), at(obj.v, face.v[0])),
                                    sub(at(obj.v, face.v[2]), at(obj.v, face.v[0])));
            const Vec flat = {0, 0, 1};  // +z; the mirrored node's -z mirrored to +z
            EXPECT_GT(dot(wound, n0), 0) << "the face winds counter-clockwise about its normal";
            for (int k = 0; k < 3; ++k) {
                const Vec n = at(obj.vn, face.n[k]);
                expect_near(n, turn(which[k] == 1 ? want[f].normal1 : flat), "normal");
            }
            EXPECT_EQ(face.smooth, 1);  // the corners' normals differ
        }
    }
}

// Materials per primitive, the .mtl's values, names made safe and unique,
// the texture's relative path, and a texture not found left out.
TEST(ObjScene, MaterialsPerPrimitiveAndTheirLibrary) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "maps");
    write_file(dir / "maps/Checker.TGA", "pixels");
    Asset a;
    asset::Mesh m = triangle_mesh(0);
    m.points.push_back({1, 1, 0});
    m.point.push_back(3);
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.texcoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
    m.primitives = {{0, {0, 1, 2}}, {1, {1, 3, 2}}, {-1, {0, 1, 3}}};
    a.meshes.push_back(m);
    a.nodes.push_back(object("my box", 0, asset::identity));
    a.nodes.push_back(object("my box", 0, translate_scale(0, 0, 3, 1, 1, 1)));
    a.nodes.push_back(object("", 0, translate_scale(0, 0, 6, 1, 1, 1)));
    asset::Material red;
    red.name = "Red\tOne";
    red.ambient = {0.1f, 0.2f, 0.3f};
    red.diffuse = {0.8f, 0.1f, 0.1f};
    red.specular = {0.9f, 0.9f, 0.9f};
    red.shine = 0.5f;
    red.transparency = 0.25f;
    red.has_diffuse_map = true;
    red.diffuse_map.bitmap = "C:\\maps\\Checker.TGA";
    red.diffuse_map.found = dir / "maps/Checker.TGA";
    red.diffuse_map.u_tiling = 2;
    red.diffuse_map.v_tiling = 3;
    asset::Material lost = red;
    lost.name = "Red One";  // the same name once made safe
    lost.diffuse = {0, 0.5f, 0};
    lost.self_illumination = 0.5f;
    lost.diffuse_map.found.clear();
    lost.diffuse_map.looked_in = {dir.path().string()};
    a.materials = {red, lost};

    const SceneResult r = write(Format::obj, a, dir / "scene.obj");
    ASSERT_EQ(r.verdict, Verdict::lost) << r.error;  // the second mapping channel
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "OBJ holds one set of texture coordinates: 3 mapping channels beyond the first left out");
    EXPECT_EQ(r.files, std::vector<std::string>({dir / "scene.mtl"}));
    EXPECT_EQ(r.textures, 1);
    const Obj obj = parse_obj(read_file(dir / "scene.obj"));
    EXPECT_EQ(obj.mtllib, std::vector<std::string>({"scene.mtl"}));
    EXPECT_EQ(obj.objects, std::vector<std::string>({"my_box", "my_box_2", "object"}));
    ASSERT_EQ(obj.faces.size(), 9u);
    EXPECT_EQ(obj.v.size(), 12u);  // four points per object, no colour to tell corners apart
    EXPECT_EQ(obj.vt.size(), 12u);
    const std::string materials[] = {"Red_One", "Red_One_2", "no_material"};
    for (std::size_t f = 0; f < 9; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(obj.faces[f].material, materials[f % 3]);
        EXPECT_EQ(obj.faces[f].smooth, 0);  // one normal at every corner: flat
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(obj.faces[f].t[k], obj.faces[f].n[k]);
            EXPECT_GE(obj.faces[f].v[k], static_cast<int>(f / 3 * 4 + 1));  // each object its own points
            EXPECT_LE(obj.faces[f].v[k], static_cast<int>(f / 3 * 4 + 4));
        }
    }
    EXPECT_EQ(at(obj.v, obj.faces[4].v[0]).y, 3);  // moved by (0, 0, 3): Y up
    EXPECT_EQ(at(obj.v, obj.faces[7].v[0]).y, 6);
    EXPECT_EQ(obj.vt[1], std::vector<double>({1, 0}));  // as the file has it, v up

    EXPECT_EQ(read_file(dir / "scene.mtl"),
              "# facetor-export: the materials of the OBJ beside it\n"
              "\nnewmtl Red_One\nKa 0.1 0.2 0.3\nKd 0.8 0.1 0.1\nKs 0.9 0.9 0.9\nNs 250\nd 0.75\nillum 2\n"
              "map_Kd -s 2 3 1 maps/Checker.TGA\n"
              "\nnewmtl Red_One_2\nKa 0.1 0.2 0.3\nKd 0 0.5 0\nKs 0.9 0.9 0.9\nNs 250\nd 0.75\nKe 0 0.25 0\n"
              "illum 2\n"
              "\nnewmtl no_material\nKd 0.8 0.8 0.8\nd 1\nillum 2\n");
}

// Colours: "v x y z r g b" on every v where an object has colours (white
// for one without); the v, vt and vn lists as long as one another (meshio
// refuses lists that differ), an object without texture or normals filling
// its place with lines its faces do not name.
TEST(ObjScene, VertexColoursAndListsOfOneLength) {
    Asset a;
    asset::Mesh m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.point = {0, 1, 2, 1, 3, 2};
    m.colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0, 0, 1}};
    m.primitives = {{-1, {0, 1, 2, 3, 4, 5}}};
    a.meshes.push_back(m);
    asset::Mesh plain = triangle_mesh(-1);
    plain.texcoords = {{{0, 0}, {1, 0}, {0, 1}}};
    a.meshes.push_back(plain);
    a.nodes.push_back(object("coloured", 0, asset::identity));
    a.nodes.push_back(object("plain", 1, asset::identity));
    TempDir dir;
    const SceneResult r = write(Format::obj, a, dir / "c.obj", UpAxis::z);
    ASSERT_EQ(r.verdict, Verdict::complete) << r.error;
    EXPECT_EQ(r.vertices, 9);
    const Obj obj = parse_obj(read_file(dir / "c.obj"));
    ASSERT_EQ(obj.v.size(), 9u);
    EXPECT_EQ(obj.vt.size(), 9u);
    EXPECT_EQ(obj.vn.size(), 9u);
    ASSERT_EQ(obj.faces.size(), 3u);
    EXPECT_EQ(obj.faces[0].smooth, 0);  // no normals
    const std::vector<std::vector<double>> want_corners[3] = {
        {{0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 1}},
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0.5, 0.5, 0.5}, {0, 1, 0, 0, 0, 1}},
        {{0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 1}, {0, 1, 0, 1, 1, 1}},  // white
    };
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t k = 0; k < 3; ++k) {
            const Obj::Face& face = obj.faces[f];
            EXPECT_EQ(obj.v[static_cast<std::size_t>(face.v[k] - 1)], want_corners[f][k]) << f << " " << k;
            // The coloured object names no vt or vn; the plain one names its own.
            EXPECT_EQ(face.t[k], f < 2 ? 0 : face.v[k]);
            EXPECT_EQ(face.n[k], f < 2 ? 0 : face.v[k]);
        }
    EXPECT_EQ(obj.vt[7], std::vector<double>({1, 0}));
}

// A failure of either file leaves both as they were: the .mtl's folder in
// its place, then an .obj larger than the file size limit while the .mtl
// fits (the .mtl, already replaced, is put back; or removed where there
// was none).
TEST(ObjScene, AFailureKeepsTheOldFiles) {
    Asset a;
    asset::Mesh m = triangle_mesh(0);
    for (int i = 0; i < 20000; ++i) m.primitives[0].indices.insert(m.primitives[0].indices.end(), {0, 1, 2});
    a.meshes.push_back(m);
    a.nodes.push_back(object("big", 0, asset::identity));
    a.materials.push_back({});
    a.materials[0].name = "m";
    TempDir dir;
    write_file(dir / "old.obj", "old obj\n");
    std::filesystem::create_directory(dir.path() / "old.mtl");
    SceneResult r = write(Format::obj, a, dir / "old.obj");
    EXPECT_EQ(r.verdict, Verdict::failed);
    EXPECT_EQ(r.error, (dir / "old.mtl") + ": cannot write it: Is a directory");
    EXPECT_EQ(read_file(dir / "old.obj"), "old obj\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>({"old.mtl", "old.obj"}));
    std::filesystem::remove(dir.path() / "old.mtl");

#ifndef _WIN32  // a file size limit is POSIX's
    struct rlimit was {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 64 * 1024;  // the .mtl is some 100 bytes, the .obj some 400 kB
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const bool mtl_before : {true, false}) {
        SCOPED_TRACE(mtl_before);
        if (mtl_before) write_file(dir / "old.mtl", "old mtl\n");
        r = write(Format::obj, a, dir / "old.obj");
        EXPECT_EQ(r.verdict, Verdict::failed);
        EXPECT_EQ(r.error, (dir / "old.obj") + ": cannot write it: File too large");
        EXPECT_EQ(read_file(dir / "old.obj"), "old obj\n");
        if (mtl_before) {
            EXPECT_EQ(read_file(dir / "old.mtl"), "old mtl\n");
            EXPECT_EQ(dir.entries(), std::vector<std::string>({"old.mtl", "old.obj"}));
            std::filesystem::remove(dir.path() / "old.mtl");
        } else {
            EXPECT_EQ(dir.entries(), std::vector<std::string>({"old.obj"}));
        }
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);
    std::signal(SIGXFSZ, old_handler);
#endif
    r = write(Format::obj, a, dir / "old.obj");
    EXPECT_EQ(r.verdict, Verdict::complete) << r.error;
    EXPECT_EQ(dir.entries(), std::vector<std::string>({"old.mtl", "old.obj"}));
}

// The .mtl's name: the OBJ's with .mtl in place of its extension.
TEST(ObjScene, TheMaterialsFileIsNamedAfterTheObj) {
    TempDir dir;
    Asset a = one_material_triangle();
    std::filesystem::create_directory(dir.path() / "a.b");
    const struct {
        const char* obj;
        const char* mtl;
    } cases[] = {{"scene.OBJ", "scene.mtl"}, {"a.b/noext", "a.b/noext.mtl"}, {"x.mtl", "x.mtl.mtl"}};
    for (const auto& c : cases) {
        const SceneResult r = write(Format::obj, a, dir / c.obj);
        ASSERT_EQ(r.verdict, Verdict::complete) << r.error;
        EXPECT_EQ(r.files, std::vector<std::string>({dir / c.mtl}));
        const std::string mtl = std::string(c.mtl).substr(std::string(c.mtl).rfind('/') + 1);
        EXPECT_EQ(parse_obj(read_file(dir / c.obj)).mtllib, std::vector<std::string>({mtl}));
    }
}

// The .mtl never replaces the input or a texture it names: the OBJ fails
// and nothing is written.
TEST(ObjScene, TheMaterialsNeverReplaceTheInputOrATexture) {
    TempDir dir;
    Asset a = one_material_triangle();
    write_file(dir / "scene.mtl", "the input\n");
    SceneOptions options;
    options.input = dir / "scene.mtl";
    SceneResult r = formats::write_scene(Format::obj, a, (dir / "scene.obj").c_str(), options);
    EXPECT_EQ(r.verdict, Verdict::failed);
    EXPECT_EQ(r.error, (dir / "scene.mtl") + ": cannot write the materials there: it is the input, the OBJ or a texture");
    a.materials[0].has_diffuse_map = true;
    a.materials[0].diffuse_map.found = dir / "scene.mtl";
    r = write(Format::obj, a, dir / "scene.obj");
    EXPECT_EQ(r.verdict, Verdict::failed);
    EXPECT_EQ(read_file(dir / "scene.mtl"), "the input\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>({"scene.mtl"}));
}

// PLY: one mesh in world space, normals and colours where a mesh has them
// (white for a mesh without), binary little-endian or text, Z up by default.
TEST(PlyScene, OneMeshInWorldSpace) {
    Asset a;
    a.meshes.push_back(triangle_mesh(-1));
    asset::Mesh coloured = mirrored_mesh(-1);
    coloured.colours = {{1, 0, 0}, {0, 0.5f, 0}, {0, 0, 1}};
    a.meshes.push_back(coloured);
    a.nodes.push_back(object("stretched", 0, translate_scale(10, 0, 0, 2, 1, 1)));
    a.nodes.push_back(object("mirrored", 1, translate_scale(0, 5, 0, 1, 1, -1)));
    TempDir dir;
    for (const bool ascii : {false, true}) {
        SCOPED_TRACE(ascii);
        const SceneResult r = write(Format::ply, a, dir / "s.ply", UpAxis::format_default, ascii);
        ASSERT_EQ(r.verdict, Verdict::complete) << r.error;
        EXPECT_EQ(r.vertices, 6);
        EXPECT_EQ(r.triangles, 2);
        const std::string bytes = read_file(dir / "s.ply");
        const std::size_t end = bytes.find("end_header\n");
        ASSERT_NE(end, std::string::npos);
        const std::string head = bytes.substr(0, end);
        EXPECT_EQ(head.substr(0, 36), ascii ? "ply\nformat ascii 1.0\ncomment facetor" : "ply\nformat binary_little_endian 1.0\n");
        EXPECT_NE(head.find("element vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
                            "property float nx\nproperty float ny\nproperty float nz\n"
                            "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                            "element face 2\nproperty list uchar int vertex_indices\n"),
                  std::string::npos)
            << head;
        // The body read back: six floats and three bytes per vertex.
        std::vector<std::vector<double>> verts;
        std::vector<std::vector<int>> faces;
        const char* p = bytes.data() + end + 11;
        if (ascii) {
            std::istringstream in(bytes.substr(end + 11));
            for (int i = 0; i < 6; ++i) {
                std::vector<double> v(9);
                for (double& x : v) in >> x;
                verts.push_back(v);
            }
            for (int i = 0; i < 2; ++i) {
                std::vector<int> f(4);
                for (int& x : f) in >> x;
                faces.push_back({f[1], f[2], f[3]});
                EXPECT_EQ(f[0], 3);
            }
        } else {
            for (int i = 0; i < 6; ++i, p += 27) {
                std::vector<double> v;
                for (int k = 0; k < 6; ++k) {
                    v.push_back(std::bit_cast<float>(le32(p + 4 * k)));
                }
                for (int k = 0; k < 3; ++k) v.push_back(static_cast<unsigned char>(p[24 + k]));
                verts.push_back(v);
            }
            for (int i = 0; i < 2; ++i, p += 13) {
                EXPECT_EQ(p[0], 3);
                std::vector<int> f(3);
                for (int k = 0; k < 3; ++k) f[static_cast<std::size_t>(k)] = static_cast<int>(le32(p + 1 + 4 * k));
                faces.push_back(f);
            }
            EXPECT_EQ(p, bytes.data() + bytes.size());
        }
        const double r5 = 1 / std::sqrt(1.25);
        const std::vector<std::vector<double>> want = {
            {10, 0, 0, 0, 0, 1, 255, 255, 255},
            {12, 0, 0, 0.5 * r5, r5, 0, 255, 255, 255},
            {10, 1, 0, 0, 0, 1, 255, 255, 255},
            {0, 5, 0, 0, 0, 1, 255, 0, 0},
            {1, 5, 0, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0, 0, 128, 0},
            {0, 6, 0, 0, 0, 1, 0, 0, 255},
        };
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(verts[i][k], want[i][k], 1e-6) << i << " " << k;
        EXPECT_EQ(faces[0], std::vector<int>({0, 1, 2}));
        EXPECT_EQ(faces[1], std::vector<int>({3, 4, 5})) << "the file's winding, mirrored node or not";
    }
    // Y up when told: (x, y, z) becomes (x, z, -y).
    const SceneResult r = write(Format::ply, a, dir / "y.ply", UpAxis::y, true);
    ASSERT_EQ(r.verdict, Verdict::complete);
    const std::string text = read_file(dir / "y.ply");
    EXPECT_NE(text.find("end_header\n10 0 -0 0 1 -0 255 255 255\n"), std::string::npos) << text;
}

// A scene without a triangle is still a valid file of each.
TEST(SceneWriters, AnEmptyScene) {
    Asset a;
    a.nodes.push_back(object("helper", -1, asset::identity));
    TempDir dir;
    SceneResult r = write(Format::obj, a, dir / "e.obj");
    EXPECT_EQ(r.verdict, Verdict::complete) << r.error;
    EXPECT_EQ(read_file(dir / "e.obj"), "# facetor-export: the scene in world space, Y up\n");
    r = write(Format::ply, a, dir / "e.ply", UpAxis::format_default, true);
    EXPECT_EQ(r.verdict, Verdict::complete) << r.error;
    EXPECT_NE(read_file(dir / "e.ply").find("element vertex 0\nproperty float x\nproperty float y\nproperty float z\n"
                                            "element face 0\n"),
              std::string::npos);
}

}  // namespace
