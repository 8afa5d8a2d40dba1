// SPDX-License-Identifier: MIT
// The writers on small models: exact OBJ, PLY and Garland texts, the bytes
// of binary PLY and GLB, the glTF JSON (accessors, min/max, the texture
// flip, the turn of the axes, the corner-pair integers), what is left out,
// and numbers that read back as the same float.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/export.hpp"
#include "formats/format.hpp"
#include "test_support.hpp"

namespace {

#ifdef _WIN32
constexpr bool SKIP_CAUSE = true;
#else
constexpr bool SKIP_CAUSE = false;
#endif

using namespace facetor::formats;
using facetor::model::MeshModel;
using namespace facetor::testing;
using facetor::report::Verdict;

// Three vertices and one textured face, plus whatever the test adds.
MeshModel triangle(int extra_vertices = 0, int extra_faces = 0) {
    MeshModel m;
    facetor::model::size_vertex_array(m, 3 + extra_vertices);
    facetor::model::size_face_array(m, 1 + extra_faces);
    facetor::model::store_vertex(m, 0, 0, 0, 0);
    facetor::model::store_vertex(m, 1, 1.5f, 0, 0);
    facetor::model::store_vertex(m, 2, 0, 2, -0.25f);
    facetor::model::store_face_corners(m, 0, 0, 1, 2, 1, 1, 0);
    facetor::model::store_face_texture(m, 0, {0, 0}, {1, 0}, {0, 0.25f});
    return m;
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
}
float f32(const std::string& b, std::size_t at) { return std::bit_cast<float>(u32(b, at)); }

// Every row of the format table (which the enumeration's static_asserts
// tie to every Format): its name and extension lead back to it, the list
// names it, and write_model writes it.
TEST(Formats, NamesAndExtensions) {
    std::string names;
    TempDir dir;
    for (const FormatRow& row : format_table) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(format_name(row.format), row.name);
        EXPECT_EQ(parse_format_name(row.name), row.format);
        if (!row.extension.empty()) {
            std::string path = "x";
            path += row.extension;
            EXPECT_EQ(format_of_path(path), row.format);
        }
        if (!names.empty()) names += ", ";
        names += row.name;
        std::string file = "t.";
        file += row.name;
        const ExportResult r = write_model(row.format, triangle(), (dir / file).c_str(), {});
        EXPECT_EQ(r.verdict, Verdict::complete) << r.error;
        EXPECT_EQ(r.faces_written, 1);
    }
    EXPECT_EQ(format_names_list(), names);
    EXPECT_EQ(format_names_list(), "obj, ply, glb, gltf, smf-garland, svg, png");
    EXPECT_EQ(format_of_path("a/b.SVG"), Format::svg);
    EXPECT_EQ(format_of_path("x.png"), Format::png);
    EXPECT_EQ(parse_format_name("GLB"), std::nullopt);
    EXPECT_EQ(parse_format_name("smf"), std::nullopt);
    EXPECT_EQ(format_of_path("a/b.GLB"), Format::glb);
    EXPECT_EQ(format_of_path("x.gltf"), Format::gltf);
    EXPECT_EQ(format_of_path("x.Obj"), Format::obj);
    EXPECT_EQ(format_of_path("x.ply"), Format::ply);
    EXPECT_EQ(format_of_path("x.smf"), std::nullopt);
    EXPECT_EQ(format_of_path("glb"), std::nullopt);
    EXPECT_EQ(format_of_path("x.glb.txt"), std::nullopt);
}

TEST(Writers, ObjAndGarlandTexts) {
    TempDir dir;
    const MeshModel m = triangle();
    // OBJ is Y up unless told z: (x, y, z) written as (x, z, -y).
    ASSERT_EQ(write_model(Format::obj, m, (dir / "t.obj").c_str(), {}).verdict, Verdict::complete);
    EXPECT_EQ(read_file(dir / "t.obj"),
              "# facetor-export: one v and one vt per distinct corner, then the triangles\n"
              "v 0 0 -0\nv 1.5 0 -0\nv 0 -0.25 -2\nvt 0 0\nvt 1 0\nvt 0 0.25\nf 1/1 2/2 3/3\n");
    ExportOptions z_up;
    z_up.up = UpAxis::z;
    ASSERT_EQ(write_model(Format::obj, m, (dir / "z.obj").c_str(), z_up).verdict, Verdict::complete);
    EXPECT_EQ(read_file(dir / "z.obj"),
              "# facetor-export: one v and one vt per distinct corner, then the triangles\n"
              "v 0 0 0\nv 1.5 0 0\nv 0 2 -0.25\nvt 0 0\nvt 1 0\nvt 0 0.25\nf 1/1 2/2 3/3\n");
    ASSERT_EQ(write_model(Format::smf_garland, m, (dir / "g.smf").c_str(), {}).verdict, Verdict::complete);
    EXPECT_EQ(read_file(dir / "g.smf"),
              "# facetor-export: the converted mesh in Garland's SMF (1-based v and f lines)\n"
              "v 0 0 0\nv 1.5 0 0\nv 0 2 -0.25\nf 1 2 3\n");
    ExportOptions up;
    up.up = UpAxis::y;
    ASSERT_EQ(write_model(Format::smf_garland, m, (dir / "y.smf").c_str(), up).verdict, Verdict::complete);
    EXPECT_NE(read_file(dir / "y.smf").find("v 0 -0.25 -2\n"), std::string::npos);
}

TEST(Writers, AVertexWithSeveralTexturePairsIsSplit) {
    MeshModel m = triangle(0, 1);
    facetor::model::store_face_corners(m, 1, 2, 1, 0, 0, 0, 0);
    facetor::model::store_face_texture(m, 1, {0, 0.25f}, {1, 0}, {0.5f, 0.5f});  // vertex 0 with a new pair
    TempDir dir;
    const ExportResult r = write_model(Format::obj, m, (dir / "t.obj").c_str(), {});
    ASSERT_EQ(r.verdict, Verdict::complete);
    EXPECT_EQ(r.vertices_written, 4);
    EXPECT_EQ(read_file(dir / "t.obj"),
              "# facetor-export: one v and one vt per distinct corner, then the triangles\n"
              "v 0 0 -0\nv 1.5 0 -0\nv 0 -0.25 -2\nv 0 0 -0\nvt 0 0\nvt 1 0\nvt 0 0.25\nvt 0.5 0.5\n"
              "f 1/1 2/2 3/3\nf 3/3 2/2 4/4\n");
}

TEST(Writers, BinaryPlyHoldsTheFloatsLittleEndian) {
    TempDir dir;
    const MeshModel m = triangle();
    ASSERT_EQ(write_model(Format::ply, m, (dir / "t.ply").c_str(), {}).verdict, Verdict::complete);
    const std::string b = read_file(dir / "t.ply");
    const std::string header_end = "end_header\n";
    const std::size_t body = b.find(header_end) + header_end.size();
    EXPECT_NE(b.find("format binary_little_endian 1.0\nc"), std::string::npos);
    EXPECT_NE(b.find("element vertex 3\n"), std::string::npos);
    EXPECT_NE(b.find("element face 1\n"), std::string::npos);
    ASSERT_EQ(b.size(), body + 3 * 20 + 13);
    EXPECT_EQ(f32(b, body + 20 + 0), 1.5f);    // vertex 1: x
    EXPECT_EQ(f32(b, body + 40 + 8), -0.25f);  // vertex 2: z
    EXPECT_EQ(f32(b, body + 40 + 16), 0.25f);  // vertex 2: t, as it is
    EXPECT_EQ(b[body + 60], 3);
    EXPECT_EQ(u32(b, body + 61 + 8), 2u);
    ExportOptions ascii;
    ascii.ascii = true;
    ASSERT_EQ(write_model(Format::ply, m, (dir / "a.ply").c_str(), ascii).verdict, Verdict::complete);
    const std::string a = read_file(dir / "a.ply");
    EXPECT_EQ(a.substr(a.find(header_end) + header_end.size()), "0 0 0 0 0\n1.5 0 0 1 0\n0 2 -0.25 0 0.25\n3 0 1 2\n");
}

// The JSON chunk and the BIN chunk of a GLB file.
struct Glb {
    nlohmann::json json;
    std::string bin;
};
Glb read_glb(const std::string& b) {
    EXPECT_EQ(b.substr(0, 4), "glTF");
    EXPECT_EQ(u32(b, 4), 2u);
    EXPECT_EQ(u32(b, 8), b.size());
    const std::uint32_t json_length = u32(b, 12);
    EXPECT_EQ(b.substr(16, 4), "JSON");
    EXPECT_EQ(json_length % 4, 0u);
    Glb g{nlohmann::json::parse(b.substr(20, json_length)), {}};
    if (20 + json_length < b.size()) {
        EXPECT_EQ(b.substr(24 + json_length, 4), std::string("BIN\0", 4));
        g.bin = b.substr(28 + json_length, u32(b, 20 + json_length));
        EXPECT_EQ(28 + json_length + g.bin.size(), b.size());
    }
    return g;
}

TEST(Writers, GlbHoldsYUpPositionsFlippedTexturesAndTheCornerPairs) {
    TempDir dir;
    const MeshModel m = triangle();
    const ExportResult r = write_model(Format::glb, m, (dir / "t.glb").c_str(), {});
    ASSERT_EQ(r.verdict, Verdict::complete) << r.error;
    const Glb g = read_glb(read_file(dir / "t.glb"));
    const auto& acc = g.json["accessors"];
    EXPECT_EQ(acc[0]["count"], 3);
    // (x, y, z) -> (x, z, -y): vertex 2 (0, 2, -0.25) is (0, -0.25, -2).
    EXPECT_EQ(acc[0]["min"], nlohmann::json::array({0.0, -0.25, -2.0}));
    EXPECT_EQ(acc[0]["max"], nlohmann::json::array({1.5, 0.0, 0.0}));
    const auto& views = g.json["bufferViews"];
    auto at = [&](std::size_t view, std::size_t k) {
        return static_cast<std::size_t>(views[view]["byteOffset"].get<std::uint64_t>()) + 4 * k;
    };
    EXPECT_EQ(f32(g.bin, at(0, 2 * 3 + 1)), -0.25f);
    EXPECT_EQ(f32(g.bin, at(0, 2 * 3 + 2)), -2.0f);
    EXPECT_EQ(f32(g.bin, at(1, 2 * 2 + 1)), 0.75f);  // t 0.25 -> 1 - 0.25
    EXPECT_EQ(f32(g.bin, at(1, 1 * 2 + 1)), 1.0f);   // t 0 -> 1
    EXPECT_EQ(u32(g.bin, at(2, 2)), 2u);
    const auto& pairs = g.json["meshes"][0]["primitives"][0]["extras"]["facetor_corner_pairs"];
    const std::size_t pv = pairs["bufferView"];
    EXPECT_EQ(std::vector<std::uint32_t>({u32(g.bin, at(pv, 0)), u32(g.bin, at(pv, 1)), u32(g.bin, at(pv, 2))}),
              std::vector<std::uint32_t>({1, 1, 0}));

    ExportOptions keep;
    keep.up = UpAxis::z;
    ASSERT_EQ(write_model(Format::glb, m, (dir / "z.glb").c_str(), keep).verdict, Verdict::complete);
    EXPECT_EQ(read_glb(read_file(dir / "z.glb")).json["accessors"][0]["min"], nlohmann::json::array({0.0, 0.0, -0.25}));
}

// A mesh whose faces hold no texture value but 0 (its file had no texture
// lists) carries no texture: no texture coordinates are made up in any format.
TEST(Writers, AMeshWithoutTextureHasNoTextureCoordinates) {
    MeshModel m = triangle();
    facetor::model::store_face_texture(m, 0, {0, 0}, {0, 0}, {0, 0});
    TempDir dir;
    const ExportResult obj = write_model(Format::obj, m, (dir / "t.obj").c_str(), {});
    ASSERT_EQ(obj.verdict, Verdict::complete);
    EXPECT_FALSE(obj.texture_written);
    EXPECT_EQ(read_file(dir / "t.obj"),
              "# facetor-export: one v per distinct corner (no texture), then the triangles\n"
              "v 0 0 -0\nv 1.5 0 -0\nv 0 -0.25 -2\nf 1 2 3\n");
    ExportOptions ascii;
    ascii.ascii = true;
    ASSERT_EQ(write_model(Format::ply, m, (dir / "a.ply").c_str(), ascii).verdict, Verdict::complete);
    const std::string ply = read_file(dir / "a.ply");
    EXPECT_EQ(ply.find("property float s"), std::string::npos) << ply;
    EXPECT_NE(ply.find("end_header\n0 0 0\n1.5 0 0\n0 2 -0.25\n3 0 1 2\n"), std::string::npos) << ply;
    ASSERT_EQ(write_model(Format::ply, m, (dir / "b.ply").c_str(), {}).verdict, Verdict::complete);
    const std::string binary = read_file(dir / "b.ply");
    EXPECT_EQ(binary.size() - binary.find("end_header\n") - 11, 3 * 12 + 13u);  // x y z per vertex, one face
    for (const Format f : {Format::glb, Format::gltf}) {
        const std::string path = dir / ("t." + std::string(format_name(f)));
        ASSERT_EQ(write_model(f, m, path.c_str(), {}).verdict, Verdict::complete);
        const nlohmann::json j =
            f == Format::glb ? read_glb(read_file(path)).json : nlohmann::json::parse(read_file(path));
        const auto& primitive = j["meshes"][0]["primitives"][0];
        EXPECT_EQ(primitive["attributes"], nlohmann::json::parse(R"({"POSITION":0})"));
        EXPECT_EQ(primitive["indices"], 1);
        EXPECT_EQ(primitive["extras"]["facetor_corner_pairs"]["bufferView"], 2);
        EXPECT_EQ(j["accessors"].size(), 2u);
        EXPECT_EQ(j["accessors"][1]["bufferView"], 1);
        EXPECT_EQ(j["bufferViews"].size(), 3u);
        EXPECT_EQ(j["bufferViews"][1]["byteOffset"], 36);  // the indices right after the positions
        EXPECT_EQ(j["buffers"][0]["byteLength"], 36 + 12 + 12);
    }
    // One texture value is enough for all of them.
    facetor::model::store_face_texture(m, 0, {0, 0}, {0, 0}, {0, 0.5f});
    EXPECT_TRUE(write_model(Format::obj, m, (dir / "u.obj").c_str(), {}).texture_written);
    EXPECT_NE(read_file(dir / "u.obj").find("f 1/1 2/2 3/3"), std::string::npos);
}

TEST(Writers, GltfEmbedsTheSameBufferAsBase64) {
    TempDir dir;
    const MeshModel m = triangle();
    ASSERT_EQ(write_model(Format::glb, m, (dir / "t.glb").c_str(), {}).verdict, Verdict::complete);
    ASSERT_EQ(write_model(Format::gltf, m, (dir / "t.gltf").c_str(), {}).verdict, Verdict::complete);
    const Glb g = read_glb(read_file(dir / "t.glb"));
    const auto j = nlohmann::json::parse(read_file(dir / "t.gltf"));
    const std::string uri = j["buffers"][0]["uri"];
    const std::string prefix = "data:application/octet-stream;base64,";
    ASSERT_EQ(uri.substr(0, prefix.size()), prefix);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : uri.substr(prefix.size())) {
        if (c == '=') break;
        acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    EXPECT_EQ(decoded, g.bin);
    EXPECT_EQ(j["buffers"][0]["byteLength"], g.bin.size());
    EXPECT_EQ(j["accessors"], g.json["accessors"]);
}

TEST(Writers, AnEmptyModelIsAFileWithoutMesh) {
    TempDir dir;
    const MeshModel empty;
    const ExportResult r = write_model(Format::glb, empty, (dir / "e.glb").c_str(), {});
    ASSERT_EQ(r.verdict, Verdict::complete);
    const Glb g = read_glb(read_file(dir / "e.glb"));
    EXPECT_FALSE(g.json.contains("meshes"));
    EXPECT_FALSE(g.json.contains("buffers"));
    EXPECT_EQ(g.json["scenes"], nlohmann::json::parse("[{}]"));
    EXPECT_TRUE(g.bin.empty());
}

TEST(Writers, FacesOnMissingOrNonFiniteVerticesAreLeftOutAndCounted) {
    MeshModel m = triangle(1, 3);
    facetor::model::store_vertex(m, 3, std::numeric_limits<float>::quiet_NaN(), 1, 1);
    facetor::model::store_face_corners(m, 1, 0, 1, 3, 0, 0, 0);   // on the NaN vertex
    facetor::model::store_face_corners(m, 2, 0, 1, 4, 0, 0, 0);   // beyond the list
    facetor::model::store_face_corners(m, 3, -1, 1, 2, 0, 0, 0);  // before it
    TempDir dir;
    for (const Format f : {Format::obj, Format::ply, Format::glb, Format::gltf, Format::smf_garland}) {
        const std::string path = dir / ("t." + std::string(format_name(f)));
        const ExportResult r = write_model(f, m, path.c_str(), {});
        ASSERT_EQ(r.verdict, Verdict::lost) << format_name(f);
        EXPECT_EQ(r.dropped_faces, 3) << format_name(f);
        EXPECT_EQ(r.dropped_vertices, 1) << format_name(f);
        EXPECT_EQ(r.faces_written, 1) << format_name(f);
        EXPECT_EQ(read_file(path).find("nan"), std::string::npos) << format_name(f);
    }
    EXPECT_EQ(read_file(dir / "t.smf-garland").find("v 0 0 0\nv 1.5 0 0\nv 0 2 -0.25\nf 1 2 3\n"), 78u);
}

TEST(Writers, TextNumbersReadBackAsTheSameFloat) {
    const std::vector<float> values = {0.1f,        -0.0f,       123456.703125f, 1e-45f,         3.4028235e38f,
                                       0.99999988f, 16777217.0f, -7.0e-10f,      1.17549435e-38f};
    MeshModel m;
    facetor::model::size_vertex_array(m, static_cast<std::int32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        facetor::model::store_vertex(m, static_cast<std::int32_t>(i), values[i], -values[i], 1);
    TempDir dir;
    ASSERT_EQ(write_model(Format::smf_garland, m, (dir / "n.smf").c_str(), {}).verdict, Verdict::complete);
    const std::string text = read_file(dir / "n.smf");
    std::size_t at = text.find("\nv ");
    for (const float want : values) {
        ASSERT_NE(at, std::string::npos);
        at += 3;
        float got = 0;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), got);
        ASSERT_EQ(ec, std::errc());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << want;
        at = text.find("\nv ", static_cast<std::size_t>(end - text.data()));
    }
}

TEST(Writers, AFailedOutputNamesItsCauseAndKeepsTheOldFile) {
    TempDir dir;
    const MeshModel m = triangle();
    const ExportResult r = write_model(Format::glb, m, (dir / "no/such/t.glb").c_str(), {});
    EXPECT_EQ(r.verdict, Verdict::failed);
    const std::string want = (dir / "no/such/t.glb") + ": cannot write it: ";
    ASSERT_EQ(r.error.substr(0, want.size()), want);
    // The Windows side of the platform seam does not give its causes yet.
    if (!SKIP_CAUSE) {
        EXPECT_EQ(r.error.substr(want.size()), "No such file or directory");
    }
    // A folder: its own cause, not what errno held after the calls that
    // came later.
    write_file(dir / "old.obj", "old");
    const ExportResult d = write_model(Format::obj, m, dir.path().string().c_str(), {});
    EXPECT_EQ(d.verdict, Verdict::failed);
    EXPECT_EQ(d.error, dir.path().string() + ": cannot write it: Is a directory");
    EXPECT_EQ(dir.entries(), std::vector<std::string>({"old.obj"}));
}

}  // namespace
