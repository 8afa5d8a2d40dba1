// SPDX-License-Identifier: MIT
// facetor-split and facetor-merge as a user runs them: on fixtures (texture
// values carried across objects, repairs, the 4096-entry table, outputs that
// are the input), and on every corpus file against facetor, facetor-check
// and Assimp, a reader no one here wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scene/scene.hpp"
#include "test_support.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace facetor::testing {
namespace {

const std::string split_binary = FACETOR_SPLIT_BINARY;
const std::string merge_binary = FACETOR_MERGE_BINARY;
const std::string check_binary = FACETOR_CHECK_BINARY;
const fs::path corpus = FACETOR_CORPUS;

struct Smf {
    std::int64_t vertices = -1, faces = -1;
    std::vector<std::array<double, 3>> positions;
    struct Face {
        std::int64_t pt[3];
        double st[6];
    };
    std::vector<Face> face_list;
};

// An SMF as facetor writes it: comment lines, the count line, the vertex
// lines, two flag lines, the face lines.
Smf read_smf(const std::string& path) {
    std::istringstream in(read_file(path));
    Smf smf;
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ';') lines.push_back(line);
    if (lines.empty()) return smf;
    std::istringstream(lines[0]) >> smf.vertices >> smf.faces;
    std::size_t i = 1;
    for (std::int64_t v = 0; v < smf.vertices && i < lines.size(); ++v, ++i) {
        std::array<double, 3> p{};
        std::istringstream(lines[i]) >> p[0] >> p[1] >> p[2];
        smf.positions.push_back(p);
    }
    i += 2;
    for (std::int64_t f = 0; f < smf.faces && i < lines.size(); ++f, ++i) {
        Smf::Face face{};
        std::istringstream l(lines[i]);
        for (int c = 0; c < 3; ++c) l >> face.pt[c] >> face.st[2 * c] >> face.st[2 * c + 1];
        smf.face_list.push_back(face);
    }
    return smf;
}

ProgramRun convert(const std::string& in, const std::string& out) { return run_facetor({in, out}); }

std::vector<std::string> pieces_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Two objects: the second one's texture faces use texture vertices that only
// the first one's list defined (facetor's table is carried across objects),
// and one (9) that no list gives: the input's check warns of it
// (texture-vertex-missing), and so does the check of every file written from
// it, so each program's status is 1.
const char* const carried_texture =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*COMMENT \"texture vertices carried\"\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"first\"\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 3\n"
    "\t\t*MESH_NUMFACES 1\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t0.0\n"
    "\t\t\t*MESH_VERTEX 1\t1.0\t0.0\t0.0\n"
    "\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t0.0\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0\n"
    "\t\t}\n"
    "\t\t*MESH_TVERTLIST {\n"
    "\t\t\t*MESH_TVERT 0\t0.25\t0.75\t0.0\n"
    "\t\t\t*MESH_TVERT 1\t0.5\t0.125\t0.0\n"
    "\t\t\t*MESH_TVERT 7\t-3.5\t2.0\t0.0\n"
    "\t\t}\n"
    "\t\t*MESH_TFACELIST {\n"
    "\t\t\t*MESH_TFACE 0\t0\t1\t7\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"second/../CON\"\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 4\n"
    "\t\t*MESH_NUMFACES 2\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0\t5.0\t5.0\t5.0\n"
    "\t\t\t*MESH_VERTEX 1\t6.0\t5.0\t5.0\n"
    "\t\t\t*MESH_VERTEX 2\t5.0\t6.0\t5.0\n"
    "\t\t\t*MESH_VERTEX 3\t6.0\t6.0\t5.0\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 0 CA: 1\n"
    "\t\t\t*MESH_FACE 1:\tA: 1 B: 3 C: 2 AB: 0 BC: 1 CA: 1\n"
    "\t\t}\n"
    "\t\t*MESH_TVERTLIST {\n"
    "\t\t\t*MESH_TVERT 2\t0.875\t0.0625\t0.0\n"
    "\t\t}\n"
    "\t\t*MESH_TFACELIST {\n"
    "\t\t\t*MESH_TFACE 0\t7\t0\t2\n"
    "\t\t\t*MESH_TFACE 1\t1\t2\t9\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

TEST(Split, EachPieceConvertsToTheTextureValuesOfTheOriginalRun) {
    TempDir dir;
    write_file(dir / "in.ase", carried_texture);
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "out"});
    ASSERT_EQ(split.status, 1) << split.errors;
    EXPECT_NE(split.errors.find("2-second_CON.ase:"), std::string::npos) << split.errors;
    EXPECT_NE(split.errors.find("[texture-vertex-missing] (facetor-check on the file written)"), std::string::npos)
        << split.errors;
    const std::vector<std::string> pieces = pieces_in(dir.path() / "out");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(fs::path(pieces[0]).filename(), "1-first.ase");
    EXPECT_EQ(fs::path(pieces[1]).filename(), "2-second_CON.ase");
    // The second object is the one facetor converts: its piece gives the very same SMF.
    ASSERT_EQ(convert(dir / "in.ase", dir / "whole.smf").status, 0);
    ASSERT_EQ(convert(pieces[1], dir / "second.smf").status, 0);
    EXPECT_EQ(read_file(dir / "second.smf"), read_file(dir / "whole.smf"));
    const Smf second = read_smf(dir / "second.smf");
    ASSERT_EQ(second.face_list.size(), 2u);
    EXPECT_EQ(second.face_list[0].st[0], -3.5);  // entry 7, from the first object's list
    EXPECT_EQ(second.face_list[0].st[3], 0.75);  // entry 0, likewise
    EXPECT_EQ(second.face_list[1].st[4], 0.0);   // entry 9 was never set: 0 in both
    EXPECT_NE(split.errors.find("facetor converts this object"), std::string::npos) << split.errors;
    EXPECT_NE(split.errors.find("replace its mesh"), std::string::npos) << split.errors;
    // The first piece holds the first object's mesh and its own texture values.
    ASSERT_EQ(convert(pieces[0], dir / "first.smf").status, 0);
    const Smf first = read_smf(dir / "first.smf");
    ASSERT_EQ(first.face_list.size(), 1u);
    EXPECT_EQ(first.face_list[0].st[0], 0.25);
    EXPECT_EQ(first.face_list[0].st[5], 2.0);
}

// A texture value set only by an object facetor skips (inside *SCENE) is
// not what facetor's run gives a later object: it gives what the objects it
// read left in the table.
std::string textured(const char* name, const char* tverts, const char* tface) {
    return std::string("*GEOMOBJECT {\n\t*NODE_NAME \"") + name +
           "\"\n\t*MESH {\n\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
           "\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t\t*MESH_VERTEX 1 1 0 0\n\t\t\t*MESH_VERTEX 2 0 1 0\n\t\t}\n"
           "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n"
           "\t\t*MESH_TVERTLIST {\n" +
           tverts + "\t\t}\n\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 " + tface + "\n\t\t}\n\t}\n}\n";
}

TEST(Split, TextureValuesOfSkippedObjectsDoNotReachLaterPiecesFacetorReads) {
    TempDir dir;
    const std::string text = "*3DSMAX_ASCIIEXPORT\t200\n" +
                             textured("a", "\t\t\t*MESH_TVERT 0 0.25 0.75 0\n", "0 0 0") + "*SCENE {\n" +
                             textured("b", "\t\t\t*MESH_TVERT 0 9 9 0\n", "0 0 0") + "}\n" + textured("c", "", "0 0 0");
    write_file(dir / "in.ase", text);
    ASSERT_EQ(run_program(split_binary, {dir / "in.ase", dir / "out"}).status, 0);
    ASSERT_EQ(convert(dir / "in.ase", dir / "whole.smf").status, 0);
    ASSERT_EQ(convert((dir.path() / "out" / "3-c.ase").string(), dir / "c.smf").status, 0);
    EXPECT_EQ(read_file(dir / "c.smf"), read_file(dir / "whole.smf"));
    EXPECT_EQ(read_smf(dir / "c.smf").face_list.at(0).st[0], 0.25);
    // The skipped object's own piece has its own values.
    ASSERT_EQ(convert((dir.path() / "out" / "2-b.ase").string(), dir / "b.smf").status, 0);
    EXPECT_EQ(read_smf(dir / "b.smf").face_list.at(0).st[1], 9.0);
}

TEST(Split, AHostileNameGivesASafeFileAndAPlainMessage) {
    TempDir dir;
    std::string text = carried_texture;
    const std::string hostile = "../\x1b[2J" + std::string(300, 'n');
    text.replace(text.find("second/../CON"), 13, hostile);
    write_file(dir / "in.ase", text);
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "out"});
    ASSERT_EQ(split.status, 1) << split.errors;  // texture-vertex-missing, as the input's check says
    EXPECT_EQ(split.errors.find('\x1b'), std::string::npos);
    EXPECT_NE(split.errors.find("\"../\\x1b[2Jnnn"), std::string::npos) << split.errors;
    const std::vector<std::string> pieces = pieces_in(dir.path() / "out");
    ASSERT_EQ(pieces.size(), 2u);
    const std::string name = fs::path(pieces[1]).filename().string();
    EXPECT_EQ(name.substr(0, 5), "2-2Jn") << name;  // "../" and the escape bytes gone
    EXPECT_LE(name.size(), 2u + 64u + 4u) << name;  // the 300 bytes cut to 64
    ASSERT_EQ(convert(pieces[1], dir / "second.smf").status, 0);
    ASSERT_EQ(convert(dir / "in.ase", dir / "whole.smf").status, 0);
    EXPECT_EQ(read_file(dir / "second.smf"), read_file(dir / "whole.smf"));
}

TEST(Merge, OneObjectWithEveryMeshAndItsOffsets) {
    TempDir dir;
    write_file(dir / "in.ase", carried_texture);
    const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", dir / "all.ase"});
    ASSERT_EQ(merge.status, 1) << merge.errors;
    ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
    const Smf all = read_smf(dir / "all.smf");
    ASSERT_EQ(all.vertices, 7);
    ASSERT_EQ(all.faces, 3);
    EXPECT_EQ(all.face_list[1].pt[0], 3);  // the second object's vertex 0, after the first's 3
    EXPECT_EQ(all.face_list[2].pt[1], 6);
    EXPECT_EQ(all.face_list[2].pt[2], 5);
    EXPECT_EQ(all.positions[6][0], 6.0);
    EXPECT_EQ(all.face_list[1].st[0], -3.5);
    EXPECT_EQ(all.face_list[2].st[2], 0.875);
    EXPECT_EQ(all.face_list[2].st[5], 0.0);  // entry 9, which no list gives, is still given by none
    const ProgramRun check = run_program(check_binary, {dir / "all.ase"});
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_NE(check.output.find("[texture-vertex-missing]"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("[object-replaced]"), std::string::npos) << check.output;
}

// Objects facetor does not reach, each for its own reason.
const char* const unreached =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*SCENE {\n"
    "\t*GEOMOBJECT {\n"
    "\t\t*NODE_NAME \"in-block\"\n"
    "\t}\n"
    "}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"indented\"\n"
    "\t}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"swallowed\"\n"
    "}\n"
    "*MATERIAL_LIST {\n"
    "\t*MATERIAL 0 {\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"left-open\"\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 1\n"
    "\t\t*MESH_NUMFACES 0\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0 1 2 3\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

TEST(Split, SaysWhyFacetorDoesNotReachAnObject) {
    TempDir dir;
    write_file(dir / "in.ase", unreached);
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "out"});
    ASSERT_EQ(split.status, 0) << split.errors;
    const std::string in = dir / "in.ase";
    for (const std::string& expected : std::vector<std::string>{
             in + ":3: object 1 \"in-block\": ", "facetor skips it whole, inside the *SCENE block of line 2",
             in + ":7: object 2 \"indented\": ", "facetor reads it; it has no count lines",
             in + ":10: object 3 \"swallowed\": ",
             "facetor skips it as a block inside the object of line 7, whose closing '}' (line 9) is not at the left "
             "margin",
             in + ":15: object 4 \"left-open\": ", "inside the *MATERIAL_LIST block of line 13, which is never closed",
             in + ":14: the *MATERIAL block opened here is never closed"})
        EXPECT_NE(split.errors.find(expected), std::string::npos) << expected << "\n" << split.errors;
    ASSERT_EQ(convert((dir.path() / "out" / "4-left-open.ase").string(), dir / "4.smf").status, 0);
    EXPECT_EQ(read_smf(dir / "4.smf").positions.at(0)[2], 3.0);
}

// Q3Map2's face lines: no colon after the face number.
const char* const q3map2 =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*GEOMOBJECT\t{\n"
    "\t*NODE_NAME\t\"q\"\n"
    "\t*MESH\t{\n"
    "\t\t*MESH_NUMVERTEX\t3\n"
    "\t\t*MESH_NUMFACES\t1\n"
    "\t\t*MESH_VERTEX_LIST\t{\n"
    "\t\t\t*MESH_VERTEX\t0\t0.0\t0.0\t0.0\n"
    "\t\t\t*MESH_VERTEX\t1\t2.0\t0.0\t0.0\n"
    "\t\t\t*MESH_VERTEX\t2\t0.0\t2.0\t0.0\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST\t{\n"
    "\t\t\t*MESH_FACE\t0\tA:\t2\tB:\t1\tC:\t0\tAB:\t1\tBC:\t1\tCA:\t1\t*MESH_SMOOTHING\t0\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

TEST(Repair, FaceLinesWithoutTheColonAreFacesOnlyWithRepair) {
    TempDir dir;
    write_file(dir / "in.ase", q3map2);
    const ProgramRun plain = run_program(merge_binary, {dir / "in.ase", dir / "plain.ase"});
    EXPECT_EQ(plain.status, 1) << plain.errors;
    EXPECT_NE(plain.errors.find(":13: object 1 \"q\": 1 face line has no colon after the face number: not a face"),
              std::string::npos)
        << plain.errors;
    EXPECT_NE(plain.errors.find("--repair would read it as a face"), std::string::npos);
    ASSERT_EQ(convert(dir / "plain.ase", dir / "plain.smf").status, 0);
    EXPECT_EQ(read_smf(dir / "plain.smf").face_list.at(0).pt[0], 0);  // zero-filled, as facetor gives the input

    const ProgramRun repaired = run_program(merge_binary, {"--repair", dir / "in.ase", dir / "fixed.ase"});
    EXPECT_EQ(repaired.status, 0) << repaired.errors;
    EXPECT_NE(repaired.errors.find("1 face line without the colon after the face number read as a face"),
              std::string::npos)
        << repaired.errors;
    EXPECT_NE(read_file(dir / "fixed.ase").find("*MESH_FACE 0:\tA: 2\tB: 1\tC: 0"), std::string::npos);
    ASSERT_EQ(convert(dir / "fixed.ase", dir / "fixed.smf").status, 0);
    const Smf fixed = read_smf(dir / "fixed.smf");
    ASSERT_EQ(fixed.face_list.size(), 1u);
    EXPECT_EQ(fixed.face_list[0].pt[0], 2);
    EXPECT_EQ(fixed.face_list[0].pt[1], 1);

    const ProgramRun split = run_program(split_binary, {"--repair", dir / "in.ase", dir / "pieces"});
    EXPECT_EQ(split.status, 0) << split.errors;
    EXPECT_NE(read_file(dir.path() / "pieces" / "1-q.ase").find("*MESH_FACE 0:"), std::string::npos);

    // A file with nothing to repair says nothing of repairs (its status is
    // the texture vertex it lacks).
    write_file(dir / "clean.ase", carried_texture);
    const ProgramRun clean = run_program(merge_binary, {"--repair", dir / "clean.ase", dir / "clean-out.ase"});
    EXPECT_EQ(clean.status, 1) << clean.errors;
    EXPECT_EQ(clean.errors.find("colon"), std::string::npos) << clean.errors;
}

// One object with more distinct texture values than facetor's table holds.
std::string many_texture_vertices(int faces) {
    std::string s = "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n*NODE_NAME \"big\"\n*MESH {\n*MESH_NUMVERTEX 3\n";
    s += "*MESH_NUMFACES " + std::to_string(faces) + "\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n";
    s += "*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n*MESH_FACE_LIST {\n";
    for (int f = 0; f < faces; ++f) s += "*MESH_FACE " + std::to_string(f) + ": A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n";
    s += "}\n*MESH_TVERTLIST {\n";
    for (int t = 0; t < 3 * faces && t < 4096; ++t)
        s += "*MESH_TVERT " + std::to_string(t) + " " + std::to_string(t) + ".5 0.25 0\n";
    s += "}\n*MESH_TFACELIST {\n";
    for (int f = 0; f < faces; ++f) {
        const int t = (3 * f) % 4096;
        s += "*MESH_TFACE " + std::to_string(f) + " " + std::to_string(t) + " " + std::to_string((t + 1) % 4096) + " " +
             std::to_string((t + 2) % 4096) + "\n";
    }
    return s + "}\n}\n}\n";
}

TEST(Merge, TextureVerticesBeyondTheTableAreSaidAndFacetorCheckAgrees) {
    TempDir dir;
    // Two objects of 1000 faces, each using 3000 distinct values: 6000 merged.
    std::string one = many_texture_vertices(1000);
    std::string two = one.substr(one.find("*GEOMOBJECT"));
    std::string shifted = two;
    for (std::size_t p = 0; (p = shifted.find(".5 0.25", p)) != std::string::npos; p += 7)
        shifted.replace(p, 7, ".5 0.75");
    write_file(dir / "in.ase", one + shifted);
    const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", dir / "all.ase"});
    EXPECT_EQ(merge.status, 1) << merge.errors;
    EXPECT_NE(merge.errors.find("6000 texture vertices do not fit facetor's table of 4096"), std::string::npos)
        << merge.errors;
    const ProgramRun check = run_program(check_binary, {dir / "all.ase"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.output.find("[entry-out-of-range]"), std::string::npos) << check.output;
    // What fits is there: the first faces keep their values.
    ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
    const Smf all = read_smf(dir / "all.smf");
    ASSERT_EQ(all.faces, 2000);
    EXPECT_EQ(all.face_list[1].st[0], 3.5);
    EXPECT_EQ(all.face_list[1999].st[1], 0.0);  // uses entries beyond 4095: zeros
    // Each piece on its own fits.
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "pieces"});
    EXPECT_EQ(split.status, 0) << split.errors;
}

TEST(Outputs, TheInputIsNeverWrittenOverUnderAnyName) {
    SKIP_ON_WINDOWS("hard and symbolic links");
    TempDir dir;
    write_file(dir / "in.ase", carried_texture);
    fs::create_hard_link(dir / "in.ase", dir / "hard.ase");
    fs::create_symlink(dir / "in.ase", dir / "soft.ase");
    for (const std::string& out :
         {dir / "in.ase", dir / "hard.ase", dir / "soft.ase", (dir.path() / "." / "in.ase").string()}) {
        const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", out});
        EXPECT_EQ(merge.status, 2) << out;
        EXPECT_NE(merge.errors.find("is the input itself"), std::string::npos) << merge.errors;
    }
    fs::create_directory(dir.path() / "pieces");
    fs::create_hard_link(dir / "in.ase", dir.path() / "pieces" / "2-second_CON.ase");
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "pieces"});
    EXPECT_EQ(split.status, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "pieces" / "1-first.ase"));  // refused before anything is written
    EXPECT_EQ(read_file(dir / "in.ase"), carried_texture);
}

TEST(Inputs, AFifoIsReadOnceAndStillToldApartByFacetorsReading) {
    SKIP_ON_WINDOWS("FIFOs");
#ifndef _WIN32
    TempDir dir;
    const std::string fifo = dir / "in.ase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { write_file(fifo, carried_texture); });
    const ProgramRun merge = run_program(merge_binary, {fifo, dir / "all.ase"});
    // A program that never opened the FIFO leaves the writer waiting for a
    // reader: this one lets it finish, so that the test fails instead of hanging.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) ::close(release);
    EXPECT_EQ(merge.status, 1) << merge.errors;  // texture-vertex-missing, as the input's check says
    EXPECT_NE(merge.errors.find("facetor converts this object"), std::string::npos) << merge.errors;
    ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
    EXPECT_EQ(read_smf(dir / "all.smf").faces, 3);
#endif
}

// The check of the input and its reading by the braces come from one read:
// each program opens its input once (strace, where it is installed).
TEST(Inputs, EachProgramOpensARegularInputOnce) {
    SKIP_ON_WINDOWS("strace");
#ifndef _WIN32
    if (emulated) GTEST_SKIP() << "under a processor emulator strace would trace the emulator";
    const std::string strace = "/usr/bin/strace";  // Debian's strace
    if (!fs::exists(strace)) GTEST_SKIP() << "no " << strace;
    TempDir dir;
    const std::string input = dir / "in.ase";
    write_file(input, carried_texture);
    const struct {
        const std::string& program;
        std::string output;
    } runs[] = {{merge_binary, dir / "all.ase"}, {split_binary, dir / "pieces"}};
    for (const auto& run : runs) {
        const std::string trace = dir / "trace.txt";
        const ProgramRun traced =
            run_host_program(strace, {"-f", "-qq", "-e", "trace=open,openat", "-o", trace, run.program, input, run.output});
        ASSERT_EQ(traced.status, 1) << run.program << ": " << traced.errors;  // texture-vertex-missing, as above
        std::istringstream lines(read_file(trace));
        int opened = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"" + input + "\"") != std::string::npos) ++opened;
        EXPECT_EQ(opened, 1) << run.program << " opened its input " << opened << " times:\n" << read_file(trace);
    }
#endif
}

// A folder's ASE files are one split's pieces: a folder holding ASE files
// this split does not write (an earlier split's pieces of other objects, in
// any case of letters) is refused with nothing written; its own pieces' names
// (a split run again), the input itself and files of other kinds are no
// trouble.
TEST(Outputs, ASplitNeverMixesItsPiecesWithOtherASEFiles) {
    TempDir dir;
    std::string renamed = carried_texture;
    renamed.replace(renamed.find("\"first\""), 7, "\"other\"");
    write_file(dir / "in.ase", carried_texture);
    write_file(dir / "renamed.ase", renamed);
    const struct {
        const char* what;
        std::string already;  // a file in the folder before the split, empty for none
        bool refused;
    } cases[] = {
        {"an empty folder", "", false},
        {"a split run again", "1-first.ase", false},
        {"another split's piece", "1-other.ase", true},
        {"another split's piece, upper case", "1-OTHER.ASE", true},
        {"a file of another kind", "notes.txt", false},
        {"a folder named like a piece", "1-old.ase/", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path folder = dir.path() / ("pieces" + std::to_string(n++));
        fs::create_directory(folder);
        if (c.already.ends_with("/"))
            fs::create_directory(folder / c.already.substr(0, c.already.size() - 1));
        else if (!c.already.empty())
            write_file(folder / c.already, c.already == "1-first.ase" ? std::string("old piece\n") : renamed);
        const ProgramRun split = run_program(split_binary, {dir / "in.ase", folder.string()});
        std::vector<std::string> names;
        for (const std::string& p : pieces_in(folder)) names.push_back(fs::path(p).filename().string());
        if (c.refused) {
            EXPECT_EQ(split.status, 2) << c.what << ": " << split.errors;
            EXPECT_NE(split.errors.find(c.already + "): its pieces would be mixed with them; nothing written"),
                      std::string::npos)
                << c.what << ": " << split.errors;
            EXPECT_EQ(names, std::vector<std::string>{c.already}) << c.what;  // nothing written
        } else {
            EXPECT_EQ(split.status, 1) << c.what << ": " << split.errors;  // texture-vertex-missing, as above
            EXPECT_TRUE(fs::exists(folder / "2-second_CON.ase")) << c.what;
            EXPECT_NE(read_file(folder / "1-first.ase"), "old piece\n") << c.what;
        }
    }
    // The input in the folder it is split into is not another file.
    const ProgramRun beside = run_program(split_binary, {dir / "in.ase", dir.path().string()});
    EXPECT_EQ(beside.status, 2) << beside.errors;  // renamed.ase stands there too, and is named
    EXPECT_NE(beside.errors.find("renamed.ase): its pieces would be mixed"), std::string::npos) << beside.errors;
    fs::remove(dir / "renamed.ase");
    const ProgramRun alone = run_program(split_binary, {dir / "in.ase", dir.path().string()});
    EXPECT_EQ(alone.status, 1) << alone.errors;
}

TEST(Outputs, AFailedWriteLeavesTheExistingFileAndSaysSo) {
    TempDir dir;
    write_file(dir / "in.ase", carried_texture);
    const ProgramRun missing = run_program(merge_binary, {dir / "in.ase", dir / "no/such/folder/out.ase"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.errors.find("cannot write it"), std::string::npos) << missing.errors;
    const ProgramRun unreadable = run_program(merge_binary, {dir / "none.ase", dir / "out.ase"});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "out.ase"));
    const ProgramRun usage = run_program(split_binary, {dir / "in.ase"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.errors.find("Usage: facetor-split"), std::string::npos);
#ifndef _WIN32
    // The help that cannot be written is a failure too.
    for (const std::string& program : {split_binary, merge_binary}) {
        RunOptions full;
        full.program = program;
        full.standard_output = RunOptions::Output::full;
        EXPECT_EQ(run_facetor_with(full, {"--help"}).status, 2) << program;
        EXPECT_EQ(run_program(program, {"--help"}).status, 0) << program;
    }
#endif
}

// A face numbered beyond its count is not a face of the mesh, for the
// rewriting as for facetor: the merged file converts to facetor's SMF of
// the original (and the rewriting stores nothing outside its arrays, which
// the sanitizer build would see).
TEST(Merge, FacesNumberedOutsideTheCountAreLeftOutAsFacetorLeavesThem) {
    TempDir dir;
    write_file(dir / "in.ase",
               "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*NODE_NAME \"one\"\n\t*MESH {\n"
               "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
               "\t\t\t*MESH_VERTEX 0\t1\t2\t3\n\t\t\t*MESH_VERTEX 1\t4\t5\t6\n\t\t\t*MESH_VERTEX 2\t7\t8\t9\n\t\t}\n"
               "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n"
               "\t\t\t*MESH_FACE 1: A: 2 B: 1 C: 0 AB: 0 BC: 0 CA: 0\n"
               "\t\t\t*MESH_FACE 7: A: 1 B: 1 C: 1 AB: 0 BC: 0 CA: 0\n\t\t}\n\t}\n}\n");
    ASSERT_EQ(run_program(merge_binary, {dir / "in.ase", dir / "all.ase"}).status, 0);
    ASSERT_EQ(convert(dir / "in.ase", dir / "in.smf").status, 0);
    ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
    EXPECT_EQ(read_file(dir / "all.smf"), read_file(dir / "in.smf"));
    EXPECT_EQ(read_smf(dir / "all.smf").faces, 1);
    // Nor does the merged file carry the line, which would be a face there
    // if another object's faces came first.
    std::istringstream merged(read_file(dir / "all.ase"));
    int face_lines = 0;
    for (std::string line; std::getline(merged, line);) {
        const std::size_t at = line.find_first_not_of(" \t");
        face_lines += at != std::string::npos && line.compare(at, 11, "*MESH_FACE ") == 0;
        face_lines += at != std::string::npos && line.compare(at, 11, "*MESH_FACE\t") == 0;
    }
    EXPECT_EQ(face_lines, 1) << read_file(dir / "all.ase");
}

// --- The corpus ----------------------------------------------------------

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".ase") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// What the count lines of a file announce, found by a plain text search
// (the keyword, blanks, digits), independent of any reader here.
std::pair<std::int64_t, std::int64_t> announced(const std::string& text) {
    std::pair<std::int64_t, std::int64_t> sum{0, 0};
    for (const auto& [keyword, total] : {std::pair{std::string("*MESH_NUMVERTEX"), &sum.first},
                                         std::pair{std::string("*MESH_NUMFACES"), &sum.second}}) {
        for (std::size_t p = text.find(keyword); p != std::string::npos; p = text.find(keyword, p + 1)) {
            std::size_t i = p + keyword.size();
            if (i >= text.size() || (text[i] != ' ' && text[i] != '\t')) continue;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            std::int64_t n = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i++] - '0');
            *total += n;
        }
    }
    return sum;
}

// The piece that split's messages name for the object facetor converts.
std::string converted_piece(const std::string& messages) {
    std::istringstream lines(messages);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("facetor converts this object") == std::string::npos) continue;
        const std::size_t end = line.find(".ase: ", line.find("\": ") + 3);
        const std::size_t start = line.find("\": ") + 3;
        if (end != std::string::npos) return line.substr(start, end + 4 - start);
    }
    return "";
}

// One test per corpus file, so that the files spread over the cores (under
// the sanitizers the whole corpus is minutes of one core).
class EveryPiece : public ::testing::TestWithParam<fs::path> {};

TEST_P(EveryPiece, AndTheMergedFileConvertWholeAndAddUp) {
    const fs::path& file = GetParam();
    if (file.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    {
        TempDir dir;
        const ProgramRun split = run_program(split_binary, {file.string(), dir / "pieces"});
        ASSERT_TRUE(split.status == 0 || split.status == 1) << split.errors;
        std::int64_t vertices = 0, faces = 0;
        for (const std::string& piece : pieces_in(dir.path() / "pieces")) {
            const ProgramRun check = run_program(check_binary, {piece});
            EXPECT_EQ(check.output.find("[object-replaced]"), std::string::npos) << check.output;
            ASSERT_EQ(convert(piece, dir / "piece.smf").status, 0);
            const Smf smf = read_smf(dir / "piece.smf");
            vertices += smf.vertices;
            faces += smf.faces;
        }
        const auto [announced_vertices, announced_faces] = announced(read_file(file));
        EXPECT_EQ(vertices, announced_vertices);
        EXPECT_EQ(faces, announced_faces);

        // Texture values beyond facetor's table are kept, and said: status 1
        // where, and only where, facetor-check finds the input's texture
        // faces reading beyond the table, and the merged file's check says
        // the same of it.
        const ProgramRun merge = run_program(merge_binary, {"--repair", file.string(), dir / "all.ase"});
        // A texture vertex the input names but never gives stays missing
        // in the merged file, which its check says too.
        const std::string input_check = run_program(check_binary, {file.string()}).output;
        const bool beyond = input_check.find("[texture-outside-table]") != std::string::npos;
        const bool missing = input_check.find("[texture-vertex-missing]") != std::string::npos;
        ASSERT_EQ(merge.status, beyond || missing ? 1 : 0) << merge.errors;
        const ProgramRun check = run_program(check_binary, {dir / "all.ase"});
        EXPECT_EQ(check.output.find("[object-replaced]"), std::string::npos) << check.output;
        EXPECT_EQ(check.output.find("[texture-outside-table]") != std::string::npos, beyond) << check.output;
        EXPECT_EQ(check.output.find("[texture-vertex-missing]") != std::string::npos ||
                      check.output.find("[texture-before-vertices]") != std::string::npos,
                  missing)
            << check.output;
        ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
        const Smf all = read_smf(dir / "all.smf");
        EXPECT_EQ(all.vertices, announced_vertices);
        EXPECT_EQ(all.faces, announced_faces);

        // The object facetor converts in the original gives the same SMF
        // alone; a file whose SMF holds anything has such an object.
        ASSERT_EQ(convert(file.string(), dir / "original.smf").status, 0);
        const std::string converted = converted_piece(split.errors);
        if (read_smf(dir / "original.smf").vertices > 0) {
            ASSERT_FALSE(converted.empty()) << split.errors;
        }
        if (!converted.empty()) {
            ASSERT_EQ(convert(converted, dir / "converted.smf").status, 0);
            EXPECT_EQ(read_file(dir / "converted.smf"), read_file(dir / "original.smf"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EveryPiece, ::testing::ValuesIn([] {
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

// --- Against Assimp --------------------------------------------------------

using Position = std::array<double, 3>;
using Triangle = std::array<Position, 3>;

// A triangle as its corners' positions, in a fixed corner order, so that a
// set of them compares as sets of positions.
Triangle canonical(Triangle t) {
    std::sort(t.begin(), t.end());
    return t;
}

bool close_to(const Triangle& a, const Triangle& b, double tolerance) {
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            if (std::abs(a[i][k] - b[i][k]) > tolerance * std::max(1.0, std::abs(a[i][k]))) return false;
    return true;
}

// Degenerate triangles (two corners at one position) are dropped on both
// sides: facetor writes a face that a count line announced but no face line
// filled as (0, 0, 0), and Assimp drops such faces.
bool degenerate(const Triangle& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }

std::vector<Triangle> smf_triangles(const Smf& smf) {
    std::vector<Triangle> out;
    for (const Smf::Face& f : smf.face_list) {
        Triangle t{};
        bool ok = true;
        for (int c = 0; c < 3; ++c) {
            if (f.pt[c] < 0 || f.pt[c] >= static_cast<std::int64_t>(smf.positions.size()))
                ok = false;
            else
                t[static_cast<std::size_t>(c)] = smf.positions[static_cast<std::size_t>(f.pt[c])];
        }
        if (ok && !degenerate(t)) out.push_back(canonical(t));
    }
    return out;
}

// Assimp's OBJ: "v x y z" and "f a/b/c ..." (1-based, polygons as fans),
// with Z-up turned into Y-up: its (x, y, z) is facetor's (x, -z, y).
std::vector<Triangle> obj_triangles(const std::string& path) {
    std::istringstream in(read_file(path));
    std::vector<Position> v;
    std::vector<Triangle> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        if (tag == "v") {
            double x = 0, y = 0, z = 0;
            l >> x >> y >> z;
            v.push_back({x, -z, y});
        } else if (tag == "f") {
            std::vector<long> corners;
            for (std::string c; l >> c;) corners.push_back(std::stol(c.substr(0, c.find('/'))) - 1);
            for (std::size_t k = 2; k < corners.size(); ++k) {
                Triangle t{v.at(static_cast<std::size_t>(corners[0])), v.at(static_cast<std::size_t>(corners[k - 1])),
                           v.at(static_cast<std::size_t>(corners[k]))};
                if (!degenerate(t)) out.push_back(canonical(t));
            }
        }
    }
    return out;
}

// How many triangles of `a` have no match in `b` within the tolerance.
std::size_t unmatched(const std::vector<Triangle>& a, const std::vector<Triangle>& b) {
    std::vector<Triangle> sorted_b = b;
    std::sort(sorted_b.begin(), sorted_b.end());
    std::size_t missing = 0;
    for (const Triangle& t : a) {
        // Candidates share the first corner's x within the tolerance.
        const double tol = 1e-3 * std::max(1.0, std::abs(t[0][0]));
        auto lo = std::lower_bound(sorted_b.begin(), sorted_b.end(), Triangle{{{t[0][0] - tol, -1e300, -1e300}}});
        bool found = false;
        for (auto it = lo; it != sorted_b.end() && (*it)[0][0] <= t[0][0] + tol && !found; ++it)
            found = close_to(t, *it, 1e-4);
        if (!found) {
            // Corners whose x ties within the tolerance may sort apart: look everywhere.
            // Any corner order: the sort puts corners apart by differences below the tolerance.
            for (const Triangle& u : sorted_b) {
                Triangle p = u;
                std::sort(p.begin(), p.end());
                do found = found || close_to(t, p, 1e-4);
                while (!found && std::next_permutation(p.begin(), p.end()));
            }
        }
        missing += !found;
    }
    return missing;
}

// Files Assimp does not read correctly, with the reason.
const std::map<std::string, std::string> assimp_fails = {
    {"tdm-hits1-bluefish-nan.ase", "Assimp crashes on it"},
    {"unv-vega-plant2.ase", "Assimp crashes on it"},
    {"unv-vega-vehicle.ase", "Assimp crashes on it"},
    {"unv-vega-console.ase", "Assimp gives NaN positions"},
};

// Files where Assimp moves objects: it places the objects with a
// *NODE_PARENT by its own reading of the parent's transform (the *GROUP has
// no *NODE_TM), away from the positions the mesh lists give.  There the
// triangles are compared by number only.
const std::map<std::string, std::string> assimp_moves = {
    {"xon-rainbowfactory-jumppad.ase", "Assimp moves its 64 objects with a *NODE_PARENT"},
};

TEST(Assimp, MergedAndSplitTrianglesAreAssimpsOnEveryFileItReads) {
#ifdef FACETOR_CROSS_BUILD
    GTEST_SKIP() << "a cross build: the native build's tests compare with Assimp";
#endif
    const std::string assimp = FACETOR_ASSIMP_BINARY;
    const char* ci = std::getenv("CI");
    if (assimp.empty()) {
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "CI runs need assimp: tools/install-deps";
        GTEST_SKIP() << "no assimp (Debian's assimp-utils: tools/install-deps)";
    }
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    int compared = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        if (assimp_fails.count(name) != 0) {
            std::cout << "[ SKIPPED  ] " << name << ": " << assimp_fails.at(name) << "\n";
            continue;
        }
        TempDir dir;
        const ProgramRun exported = run_host_program(assimp, {"export", file.string(), dir / "assimp.obj"});
        ASSERT_EQ(exported.status, 0) << exported.output << exported.errors;
        const std::vector<Triangle> theirs = obj_triangles(dir / "assimp.obj");
        ASSERT_FALSE(theirs.empty());

        ASSERT_LE(run_program(merge_binary, {"--repair", file.string(), dir / "all.ase"}).status, 1);
        ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
        const std::vector<Triangle> merged = smf_triangles(read_smf(dir / "all.smf"));
        const bool by_number = assimp_moves.count(name) != 0;
        if (by_number) {
            std::cout << "[ NOTE     ] " << name << ": " << assimp_moves.at(name) << ": compared by number\n";
            EXPECT_EQ(merged.size(), theirs.size());
        } else {
            EXPECT_EQ(unmatched(theirs, merged), 0u) << "of Assimp's " << theirs.size() << " triangles";
            EXPECT_EQ(unmatched(merged, theirs), 0u) << "of the merged " << merged.size() << " triangles";
        }

        ASSERT_LE(run_program(split_binary, {"--repair", file.string(), dir / "pieces"}).status, 1);
        std::vector<Triangle> pieces;
        for (const std::string& piece : pieces_in(dir.path() / "pieces")) {
            ASSERT_EQ(convert(piece, dir / "piece.smf").status, 0);
            const std::vector<Triangle> t = smf_triangles(read_smf(dir / "piece.smf"));
            pieces.insert(pieces.end(), t.begin(), t.end());
        }
        if (by_number) {
            EXPECT_EQ(pieces.size(), theirs.size());
        } else {
            EXPECT_EQ(unmatched(theirs, pieces), 0u);
            EXPECT_EQ(unmatched(pieces, theirs), 0u);
        }
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(files.size() - assimp_fails.size()));
}


// Each piece is a whole ASE asset for a reader no one here wrote: Assimp
// reads it with the object's name, its material (the material list and the
// reference come with it) and the triangles facetor reads from it.
TEST(Assimp, EveryPieceIsAWholeAssetWithItsNameMaterialAndTriangles) {
#ifdef FACETOR_CROSS_BUILD
    GTEST_SKIP() << "a cross build: the native build's tests compare with Assimp";
#endif
    const std::string assimp = FACETOR_ASSIMP_BINARY;
    if (assimp.empty()) GTEST_SKIP() << "no assimp (Debian's assimp-utils: tools/install-deps)";
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    int pieces_read = 0, with_material = 0, with_name = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        if (assimp_fails.count(name) != 0) continue;
        TempDir dir;
        ASSERT_LE(run_program(split_binary, {"--repair", file.string(), dir / "pieces"}).status, 1);
        for (const std::string& piece : pieces_in(dir.path() / "pieces")) {
            SCOPED_TRACE(piece);
            const std::string text = read_file(piece);
            ASSERT_EQ(convert(piece, dir / "piece.smf").status, 0);
            const std::vector<Triangle> ours = smf_triangles(read_smf(dir / "piece.smf"));
            const ProgramRun exported = run_host_program(assimp, {"export", piece, dir / "piece.obj"});
            if (ours.empty()) continue;  // Assimp refuses a file without a triangle
            ASSERT_EQ(exported.status, 0) << exported.output << exported.errors;
            const std::vector<Triangle> theirs = obj_triangles(dir / "piece.obj");
            // Without the *NODE_PARENT (whose node is not in the piece),
            // Assimp leaves even xon-rainbowfactory-jumppad's objects in
            // place, though it takes each vertex into the node's space and
            // back through the *NODE_TM.
            EXPECT_EQ(unmatched(theirs, ours), 0u) << "of Assimp's " << theirs.size() << " triangles";
            EXPECT_EQ(unmatched(ours, theirs), 0u) << "of the piece's " << ours.size() << " triangles";
            // The object's name, as the piece's *NODE_NAME line gives it.
            const std::size_t at = text.find("*NODE_NAME\t\"");
            ASSERT_NE(at, std::string::npos);
            const std::string node = text.substr(at + 12, text.find('"', at + 12) - at - 12);
            const ProgramRun info = run_host_program(assimp, {"info", piece});
            if (!node.empty()) {
                EXPECT_NE(info.output.find(node + " (mesh"), std::string::npos) << info.output;
                ++with_name;
            }
            // The material it refers to, by name, in the OBJ's material file.
            const std::size_t ref = text.find("\t*MATERIAL_REF ");
            if (ref != std::string::npos && text.find("*NUMSUBMTLS") == std::string::npos) {
                const int number = std::stoi(text.substr(ref + 15));
                std::size_t m = text.find("\t*MATERIAL " + std::to_string(number) + " {");
                ASSERT_NE(m, std::string::npos);
                m = text.find("*MATERIAL_NAME \"", m) + 16;
                const std::string material = text.substr(m, text.find('"', m) - m);
                EXPECT_NE(read_file(dir / "piece.mtl").find("newmtl " + material + "\n"), std::string::npos)
                    << material;
                EXPECT_NE(read_file(dir / "piece.obj").find("usemtl " + material + "\n"), std::string::npos);
                ++with_material;
            }
            ++pieces_read;
        }
    }
    // The comparisons above ran, on many pieces, named and with materials.
    EXPECT_GT(pieces_read, 100);
    EXPECT_GT(with_name, 100);
    EXPECT_GT(with_material, 50);
}

// --- Broken inputs ---------------------------------------------------------

const std::string triangle_mesh =
    "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0\t1\t2\t3\n\t\t\t*MESH_VERTEX 1\t4\t5\t6\n\t\t\t*MESH_VERTEX 2\t7\t8\t9\n\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n";

// The header line without which facetor-check calls a file not-ase-text,
// which split and merge refuse.
const std::string export_header = "*3DSMAX_ASCIIEXPORT\t200\n";

std::string geomobject(const std::string& name, const std::string& mesh, const std::string& before = "") {
    return "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n" + before + "\t*MESH {\n" + mesh + "\t}\n}\n";
}

// Where the braces and facetor read an object otherwise, split and merge say
// so, and the piece of the object facetor converts is facetor's own SMF.
TEST(Split, TheConvertedPieceIsFacetorsMeshWhereTheReadingsDiffer) {
    const struct {
        const char* shape;
        std::string text;
    } cases[] = {
        {"'{ stray' in the vertex list",
         geomobject("o", "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n\t\t\t{ stray\n"
                         "\t\t\t*MESH_VERTEX 0\t1\t2\t3\n\t\t\t*MESH_VERTEX 1\t4\t5\t6\n\t\t\t*MESH_VERTEX 2\t7\t8\t9\n"
                         "\t\t}\n\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n")},
        {"'\\t}' after *NODE_NAME", geomobject("o", triangle_mesh, "\t}\n")},
        {"a last face line without a line end",
         "*GEOMOBJECT {\n\t*NODE_NAME \"o\"\n\t*MESH {\n" +
             triangle_mesh.substr(0, triangle_mesh.find("\t\t\t*MESH_FACE 0")) +
             "\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1"},
        {"an entry line over 254 bytes",
         geomobject("o", "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n"
                         "\t\t\t*MESH_VERTEX 0\t1\t2\t3" +
                             std::string(300, ' ') + "}\n" + triangle_mesh.substr(triangle_mesh.find("\t\t\t*MESH_VERTEX 1")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        TempDir dir;
        write_file(dir / "in.ase", export_header + c.text);
        ASSERT_EQ(convert(dir / "in.ase", dir / "in.smf").status, 0);
        const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "pieces"});
        ASSERT_LE(split.status, 1) << split.errors;
        const std::string piece = converted_piece(split.errors);
        ASSERT_FALSE(piece.empty()) << split.errors;
        ASSERT_EQ(convert(piece, dir / "piece.smf").status, 0);
        EXPECT_EQ(read_file(dir / "piece.smf"), read_file(dir / "in.smf")) << split.errors;
        // The merged file converts to facetor's mesh of the input too.
        const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", dir / "all.ase"});
        ASSERT_LE(merge.status, 1) << merge.errors;
        ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
        const Smf in = read_smf(dir / "in.smf"), all = read_smf(dir / "all.smf");
        EXPECT_EQ(all.positions, in.positions);
        ASSERT_EQ(all.face_list.size(), in.face_list.size()) << merge.errors;
    }
    // Where they differ, each program says so of the object.
    TempDir dir;
    write_file(dir / "in.ase", export_header + cases[1].text);
    for (const std::string& program : {split_binary, merge_binary}) {
        const ProgramRun run = run_program(program, {dir / "in.ase", dir / "out"});
        EXPECT_NE(run.errors.find("in.ase:2: object 1 \"o\": facetor reads this object otherwise than its braces say"),
                  std::string::npos)
            << run.errors;
    }
}

TEST(Merge, NoFaceTakesAnotherObjectsVertices) {
    TempDir dir;
    // The first object has faces but no vertex list; the second's face
    // names a corner of 2147483647, which offset by the first object's
    // vertices would overflow.
    const std::string faces_only = "\t\t*MESH_NUMFACES 1\n\t\t*MESH_FACE_LIST {\n"
                                   "\t\t\t*MESH_FACE 0:\tA: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n";
    const std::string huge_corner = triangle_mesh + "\t\t*MESH_FACE_LIST {\n"
                                                    "\t\t\t*MESH_FACE 0:\tA: 2147483647 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n"
                                                    "\t\t}\n";
    write_file(dir / "in.ase", export_header + geomobject("a", triangle_mesh) + geomobject("faces", faces_only) +
                                   geomobject("b", triangle_mesh) + geomobject("c", huge_corner));
    const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", dir / "all.ase"});
    EXPECT_EQ(merge.status, 1) << merge.errors;
    EXPECT_NE(merge.errors.find("object 2 \"faces\": 1 face (the first face 0) name vertices the object does not "
                                "hold (it has 0 vertices)"),
              std::string::npos)
        << merge.errors;
    EXPECT_NE(merge.errors.find("object 4 \"c\": 1 face (the first face 0) name vertices"), std::string::npos)
        << merge.errors;
    ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
    const Smf all = read_smf(dir / "all.smf");
    ASSERT_EQ(all.vertices, 9);
    // The faces of a and b, each within its own object's vertices (0 to 2,
    // 3 to 5); the two left out are faces of zeros.
    ASSERT_EQ(all.faces, 4);
    std::int64_t triangles = 0;
    for (const Smf::Face& f : all.face_list) {
        if (f.pt[0] == 0 && f.pt[1] == 0 && f.pt[2] == 0) continue;
        ++triangles;
        const std::int64_t first = f.pt[0] / 3 * 3;
        for (const std::int64_t corner : f.pt) {
            EXPECT_GE(corner, first);
            EXPECT_LT(corner, first + 3);
        }
        EXPECT_LT(first, 6);
    }
    EXPECT_EQ(triangles, 2);
}

TEST(Merge, ACountNoFileCouldFillIsNotWrittenOut) {
    TempDir dir;
    // An object facetor never reaches (inside a block left open) announces
    // 2147483647 vertices and faces.
    write_file(dir / "in.ase", export_header + geomobject("a", triangle_mesh) + "*SCENE {\n" +
                                   geomobject("b", "\t\t*MESH_NUMVERTEX 2147483647\n\t\t*MESH_NUMFACES 2147483647\n"
                                                   "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 1\t5\t5\t5\n\t\t}\n"));
    const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", dir / "all.ase"});
    EXPECT_LE(merge.status, 1) << merge.errors;
    EXPECT_NE(merge.errors.find("its count of 2147483647 vertices is more than the file's"), std::string::npos)
        << merge.errors;
    ASSERT_EQ(convert(dir / "all.ase", dir / "all.smf").status, 0);
    const Smf all = read_smf(dir / "all.smf");
    EXPECT_EQ(all.vertices, 5);
    EXPECT_EQ(all.faces, 1);
    EXPECT_EQ(all.positions[4][0], 5.0);
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "pieces"});
    EXPECT_LE(split.status, 1) << split.errors;
    for (const std::string& piece : pieces_in(dir.path() / "pieces")) EXPECT_EQ(convert(piece, dir / "p.smf").status, 0);
}

// Texture values numbered beyond facetor's table are kept in the rewritten
// files, numbered beyond the table there too, so that facetor-check says of
// them what it says of the input.
TEST(Split, TextureValuesBeyondTheTableAreKeptAndStillSaid) {
    TempDir dir;
    const std::string textured = triangle_mesh +
                                 "\t\t*MESH_NUMTVERTEX 5001\n\t\t*MESH_TVERTLIST {\n"
                                 "\t\t\t*MESH_TVERT 0\t0.25\t0.75\t0\n\t\t\t*MESH_TVERT 5000\t0.375\t0.625\t0\n\t\t}\n"
                                 "\t\t*MESH_NUMTVFACES 1\n\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0\t0\t5000\t0\n\t\t}\n";
    write_file(dir / "in.ase", export_header + geomobject("t", textured));
    const ProgramRun input_check = run_program(check_binary, {dir / "in.ase"});
    ASSERT_NE(input_check.output.find("[texture-outside-table]"), std::string::npos) << input_check.output;
    ASSERT_EQ(convert(dir / "in.ase", dir / "in.smf").status, 0);
    const ProgramRun split = run_program(split_binary, {dir / "in.ase", dir / "pieces"});
    EXPECT_EQ(split.status, 1) << split.errors;
    const ProgramRun merge = run_program(merge_binary, {dir / "in.ase", dir / "all.ase"});
    EXPECT_EQ(merge.status, 1) << merge.errors;
    for (const std::string& out : {pieces_in(dir.path() / "pieces").at(0), (dir / "all.ase")}) {
        SCOPED_TRACE(out);
        const std::string text = read_file(out);
        EXPECT_NE(text.find("*MESH_TVERT 4096\t0.375\t0.625\t0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("*MESH_TFACE 0\t0\t4096\t0\n"), std::string::npos) << text;
        const ProgramRun check = run_program(check_binary, {out});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.output.find("[texture-outside-table]"), std::string::npos) << check.output;
        ASSERT_EQ(convert(out, dir / "out.smf").status, 0);
        EXPECT_EQ(read_file(dir / "out.smf"), read_file(dir / "in.smf"));
    }
}

// Every *GEOMOBJECT counts, wherever it stands: the pieces are as many as
// the file's *GEOMOBJECT lines (counted by hand with grep, e.g. 70 in
// xon-rainbowfactory-jumppad), and each piece's vertices and faces are its
// object's.
TEST(Corpus, AsManyPiecesAsTheFileHasObjects) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = read_file(file);
        std::size_t objects = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t k = line.find_first_not_of(" \t");
            const std::size_t end = line.find_first_of(" \t\r{", k);
            objects += k != std::string::npos && line.substr(k, end - k) == "*GEOMOBJECT";
        }
        TempDir dir;
        const ProgramRun split = run_program(split_binary, {file.string(), dir / "pieces"});
        ASSERT_LE(split.status, 1) << split.errors;
        EXPECT_EQ(pieces_in(dir.path() / "pieces").size(), objects);
        EXPECT_NE(split.errors.find(": " + std::to_string(objects) + (objects == 1 ? " object into " : " objects into ")),
                  std::string::npos);
        if (file.filename() == "xon-rainbowfactory-jumppad.ase") {
            EXPECT_EQ(objects, 70u);
        }
    }
}


// The scene reader holds every entry line of the corpus: per file, the
// number of lines that start with each keyword (a plain text search, no
// reader of ours) against what the scene holds of it.
TEST(Corpus, TheSceneHoldsEveryEntryLineOfEachFile) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    using scene::Scene;
    const auto sum = [](const Scene& sc, auto per_mesh) {
        std::size_t n = 0;
        for (const scene::Node& node : sc.nodes) n += per_mesh(node.mesh);
        return n;
    };
    const std::function<std::size_t(const std::vector<scene::Material>&)> materials =
        [&](const std::vector<scene::Material>& list) {
            std::size_t n = list.size();
            for (const scene::Material& m : list) n += materials(m.submaterials);
            return n;
        };
    const std::function<std::size_t(const std::vector<scene::Material>&)> bitmaps =
        [&](const std::vector<scene::Material>& list) {
            std::size_t n = 0;
            for (const scene::Material& m : list) {
                for (const scene::TextureMap& map : m.maps) n += map.line != 0 && !map.bitmap.empty();
                n += bitmaps(m.submaterials);
            }
            return n;
        };
    const struct {
        const char* keyword;
        std::function<std::size_t(const Scene&)> held;
    } rows[] = {
        {"*GEOMOBJECT", [](const Scene& sc) { return sc.objects().size(); }},
        {"*HELPEROBJECT",
         [](const Scene& sc) {
             return static_cast<std::size_t>(std::count_if(sc.nodes.begin(), sc.nodes.end(), [](const scene::Node& n) {
                 return n.kind == scene::NodeKind::helper;
             }));
         }},
        {"*MESH_VERTEX", [&](const Scene& sc) { return sum(sc, [](const scene::Mesh& m) { return m.vertices.size(); }); }},
        {"*MESH_FACE", [&](const Scene& sc) { return sum(sc, [](const scene::Mesh& m) { return m.faces.size(); }); }},
        {"*MESH_TVERT",
         [&](const Scene& sc) {
             return sum(sc, [](const scene::Mesh& m) {
                 std::size_t n = m.texture_vertices.size();
                 for (const scene::MappingChannel& c : m.channels) n += c.vertices.size();
                 return n;
             });
         }},
        {"*MESH_TFACE",
         [&](const Scene& sc) {
             return sum(sc, [](const scene::Mesh& m) {
                 std::size_t n = m.texture_faces.size();
                 for (const scene::MappingChannel& c : m.channels) n += c.faces.size();
                 return n;
             });
         }},
        {"*MESH_VERTCOL",
         [&](const Scene& sc) { return sum(sc, [](const scene::Mesh& m) { return m.colour_vertices.size(); }); }},
        {"*MESH_CFACE", [&](const Scene& sc) { return sum(sc, [](const scene::Mesh& m) { return m.colour_faces.size(); }); }},
        {"*MESH_FACENORMAL",
         [&](const Scene& sc) { return sum(sc, [](const scene::Mesh& m) { return m.normals.size(); }); }},
        {"*MESH_VERTEXNORMAL",
         [&](const Scene& sc) {
             return sum(sc, [](const scene::Mesh& m) {
                 std::size_t n = 0;
                 for (const scene::FaceNormals& f : m.normals) n += static_cast<std::size_t>(f.corners);
                 return n + m.vertex_normals.size();
             });
         }},
        {"*MATERIAL_NAME", [&](const Scene& sc) { return materials(sc.materials); }},
        {"*BITMAP", [&](const Scene& sc) { return bitmaps(sc.materials); }},
        {"*MATERIAL_REF",
         [](const Scene& sc) {
             return static_cast<std::size_t>(std::count_if(sc.nodes.begin(), sc.nodes.end(),
                                                           [](const scene::Node& n) { return n.material_ref >= 0; }));
         }},
    };
    std::map<std::string, std::size_t> seen;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = read_file(file);
        std::map<std::string, std::size_t> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::size_t k = line.find_first_not_of(" \t");
            if (k == std::string::npos) continue;
            lines[line.substr(k, line.find_first_of(" \t\r{", k) - k)]++;
        }
        Scene sc;
        std::string error;
        ASSERT_TRUE(scene::read_scene(file.string().c_str(), scene::ReadOptions{}, sc, error)) << error;
        // Lines no entry pattern matches (tdm-hits1-bluefish-nan's "-nan(ind)"
        // normals: facetor's number grammar reads no NaN) are warned of,
        // counted; every other line is held.
        std::size_t unread = 0;
        for (const scene::Warning& w : sc.warnings) {
            // unv-moonbase-utilitylamp's *MATERIAL_LIST is never closed (SOURCES.md).
            if (w.text.find("*MATERIAL_LIST block opened here is never closed") != std::string::npos) continue;
            EXPECT_NE(w.text.find("no entry pattern matches"), std::string::npos) << w.line << ": " << w.text;
            unread += w.count;
        }
        std::size_t held = 0, written = 0;
        for (const auto& row : rows) {
            held += row.held(sc);
            written += lines[row.keyword];
            if (unread == 0) {
                EXPECT_EQ(row.held(sc), lines[row.keyword]) << row.keyword;
            }
            seen[row.keyword] += lines[row.keyword];
        }
        EXPECT_EQ(held + unread, written);
        if (file.filename() == "tdm-hits1-bluefish-nan.ase") {
            EXPECT_EQ(unread, 8u);  // 24 NaN values on 8 lines, found by hand with grep -c 'nan(ind)'
        }
    }
    // Each row met lines of its keyword somewhere in the corpus.
    for (const auto& row : rows) EXPECT_GT(seen[row.keyword], 0u) << row.keyword;
}


// Against Assimp's own import of each corpus file it reads correctly: every
// named object of the scene is one of Assimp's nodes, and every material
// name (submaterials included) one of Assimp's materials.
TEST(Assimp, TheSceneHasAssimpsNodesAndMaterials) {
#ifdef FACETOR_CROSS_BUILD
    GTEST_SKIP() << "a cross build: the native build's tests compare with Assimp";
#endif
    const std::string assimp = FACETOR_ASSIMP_BINARY;
    if (assimp.empty()) GTEST_SKIP() << "no assimp (Debian's assimp-utils: tools/install-deps)";
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpus;
    std::size_t names = 0, materials = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        if (assimp_fails.count(name) != 0) continue;
        const ProgramRun info = run_host_program(assimp, {"info", file.string()});
        ASSERT_EQ(info.status, 0) << info.errors;
        scene::Scene sc;
        std::string error;
        ASSERT_TRUE(scene::read_scene(file.string().c_str(), scene::ReadOptions{}, sc, error)) << error;
        for (const std::size_t i : sc.objects()) {
            const std::string& node = sc.nodes[i].name;
            if (node.empty() || !sc.nodes[i].has_mesh) continue;
            EXPECT_NE(info.output.find("╴" + node + " (mesh"), std::string::npos) << node;
            ++names;
        }
        // Assimp keeps the materials a mesh uses: those of the objects'
        // references (a material without submaterials, whose name it keeps).
        std::set<std::int32_t> used;
        for (const std::size_t i : sc.objects())
            if (sc.nodes[i].has_mesh && !sc.nodes[i].mesh.faces.empty()) used.insert(sc.nodes[i].material_ref);
        // unv-station15-grass: its two one-face objects are alike but for
        // their material, and Assimp makes them one mesh (both nodes name
        // "mesh 0"), keeping one of the two materials.
        if (name == "unv-station15-grass.ase") continue;
        for (const std::int32_t ref : used) {
            if (ref < 0 || static_cast<std::size_t>(ref) >= sc.materials.size()) continue;
            const scene::Material& m = sc.materials[static_cast<std::size_t>(ref)];
            if (!m.submaterials.empty()) continue;
            EXPECT_NE(info.output.find("    '" + m.name + "' (prop)"), std::string::npos) << m.name;
            ++materials;
        }
    }
    EXPECT_GT(names, 100u);
    EXPECT_GT(materials, 15u);
}

}  // namespace
}  // namespace facetor::testing
