// SPDX-License-Identifier: MIT
// Input that other programs wrote badly, or that is not ASE at all, must
// always end the reading normally with a mesh the writer can walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "ase/structure_readers.hpp"
#include "facetor/facetor.hpp"
#include "smf/smf_writer.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;

struct Converted {
    ase::LoadStatus status;
    std::string log;
    std::string smf;
    std::int32_t verts = 0, faces = 0;
};

Converted convert(const std::string& bytes, std::size_t block = 4096) {
    CapturedLog log, out;
    const auto run = std::make_unique<Conversion>();
    model::MeshModel& m = run->model;
    Converted c;
    io::ByteSource source;
    EXPECT_EQ(source.adopt(file_holding(bytes), block), io::no_cause);
    c.status = ase::load_ase(source, m, run->texture_vertices, log.sink()).status;
    c.verts = m.NumVerts;
    c.faces = m.NumFaces;
    if (c.status == ase::LoadStatus::complete) smf::write_smf_body(out.sink(), m, run->memo);
    c.log = log.text();
    c.smf = out.text();
    model::release_mesh_arrays(m);
    return c;
}

std::size_t count_lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// The line feeds an SMF of these counts holds: ten fixed lines and one per element.
std::size_t smf_lines(const Converted& c) {
    return 10u + static_cast<std::size_t>(c.verts) + static_cast<std::size_t>(c.faces);
}

// Every cut of a file must read completely, and the SMF must hold exactly
// as many vertex and face lines as its counts say.
void expect_every_prefix_reads(const std::string& file) {
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Converted c = convert(file.substr(0, n), 512);
        ASSERT_EQ(c.status, ase::LoadStatus::complete) << "prefix " << n;
        ASSERT_TRUE(c.log.ends_with("ASE Read Complete.\n")) << "prefix " << n;
        ASSERT_EQ(count_lines(c.smf), smf_lines(c)) << "prefix " << n;
    }
}

TEST(HostileInput, EveryPrefixOfAnExportReads) {
    expect_every_prefix_reads(read_file(std::string(FACETOR_FIXTURES) + "/triangle.ase"));
}

TEST(HostileInput, EveryPrefixOfARealExportReads) {
    const std::string path = std::string(FACETOR_CORPUS) + "/darkradiant-single-triangle.ase";
    if (!fs::exists(path)) GTEST_SKIP() << "no corpus file " << path;
    expect_every_prefix_reads(read_file(path));
}

// The program's memory is fixed blocks beside the mesh, so a line of 100 MB
// costs no more than a short one: the peak stays far below the line's size.
TEST(HostileInput, HundredMegabyteLineIsReadInPiecesWithFixedMemory) {
    TempDir dir;
    std::string line(100u << 20, 'x');
    line[1000] = ' ';  // gives that piece a value, "{xxx...", which opens a block
    line[1001] = '{';
    line += "\n*COMMENT after\n";
    write_file(dir / "long.ase", line);
    line.clear();
    line.shrink_to_fit();
    write_file(dir / "short.ase", "*COMMENT short\n");
    const ProgramRun baseline = run_facetor({"short.ase", "short.smf"}, dir.path());
    const ProgramRun run = run_facetor({"long.ase", "long.smf"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // The skip ran to the end and took the comment.
    EXPECT_NE(run.output.find("\nASE Read Complete.\n.SMF File Format Write Complete\n"), std::string::npos);
    EXPECT_EQ(run.output.find("Comment"), std::string::npos);
#ifndef _WIN32
    EXPECT_LT(run.max_rss_kb - baseline.max_rss_kb, 16 * 1024)
        << "peak resident memory " << run.max_rss_kb << " KiB, for a short file " << baseline.max_rss_kb;
#endif
}

TEST(HostileInput, MillionNestedBlocksInASkippedBlock) {
    std::string text = "*SCENE {\n";
    for (int i = 0; i < 1000000; ++i) text += "{\n";
    for (int i = 0; i < 1000000; ++i) text += "}\n";
    text += "}\n*COMMENT \"after\"\n";
    const Converted c = convert(text, io::ByteSource::default_block);
    EXPECT_EQ(c.log, "Comment: after\nASE Read Complete.\n");
}

TEST(HostileInput, NulBytesAndRandomBinaryRead) {
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(1 << 16, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        if (round % 2) {  // salt it with structure so that the readers go deep
            const char* pieces[] = {"*GEOMOBJECT {\n",     "*MESH {\n", "*MESH_NUMVERTEX 5\n", "*MESH_VERTEX_LIST {\n",
                                    "*MESH_FACE_LIST {\n", "}\n",       "*MESH_TFACELIST {\n", "0 1 2 3\n"};
            for (int k = 0; k < 200; ++k) {
                const std::string p = pieces[rng() % std::size(pieces)];
                bytes.replace(rng() % (bytes.size() - p.size()), p.size(), p);
            }
        }
        const Converted c = convert(bytes);
        ASSERT_EQ(c.status, ase::LoadStatus::complete) << "round " << round;
        ASSERT_EQ(count_lines(c.smf), smf_lines(c));
    }
}

std::string mesh_with(const std::string& body) { return "*GEOMOBJECT {\n*MESH {\n" + body + "}\n}\n"; }

TEST(HostileInput, CountsAtTheLimitFailToAllocateCleanly) {
    for (const char* count : {"2147483647", "99999999999999999999"}) {
        const Converted c = convert(mesh_with(std::string("*MESH_NUMFACES ") + count + "\n"));
        EXPECT_EQ(c.status, ase::LoadStatus::out_of_memory) << count;
        EXPECT_EQ(c.faces, 0);
    }
    const Converted negative = convert(mesh_with("*MESH_NUMVERTEX -99999999999\n*MESH_NUMFACES -1\n"));
    EXPECT_EQ(negative.status, ase::LoadStatus::complete);
    EXPECT_EQ(negative.verts, 0);
    EXPECT_EQ(negative.faces, 0);
}

TEST(HostileInput, NumbersAtAndBeyondEveryBoundStoreOnlyInside) {
    const char* numbers[] = {"-2147483648", "-1", "0", "2", "3", "2147483647", "2147483648", "4095", "4096"};
    std::string verts, faces, tverts, tfaces;
    for (const char* n : numbers) {
        verts += std::string("*MESH_VERTEX ") + n + " 7 7 7\n";
        faces += std::string("*MESH_FACE ") + n + ": A: 7 B: 7 C: 7 AB: 1 BC: 1 CA: 1\n";
        tverts += std::string("*MESH_TVERT ") + n + " 0.5 0.5\n";
        tfaces += std::string("*MESH_TFACE ") + n + " " + n + " " + n + " " + n + "\n";
    }
    const Converted c = convert(mesh_with("*MESH_NUMVERTEX 3\n*MESH_NUMFACES 3\n*MESH_VERTEX_LIST {\n" + verts +
                                          "}\n*MESH_FACE_LIST {\n" + faces + "}\n*MESH_TVERTLIST {\n" + tverts +
                                          "}\n*MESH_TFACELIST {\n" + tfaces + "}\n"));
    ASSERT_EQ(c.status, ase::LoadStatus::complete);
    // Indices 0 and 2 are inside the arrays; only they were stored.
    EXPECT_NE(c.smf.find("3 3\n; Vertex List [X Y Z]\n7.000000 7.000000 7.000000\n0.000000 0.000000 0.000000\n"
                         "7.000000 7.000000 7.000000\n"),
              std::string::npos);
    EXPECT_NE(c.smf.find("]\n7 0.500000 0.500000 7 0.500000 0.500000 7 0.500000 0.500000 1 1 1\n"
                         "0 0.000000 0.000000 0 0.000000 0.000000 0 0.000000 0.000000 0 0 0\n"
                         "7 0.500000 0.500000 7 0.500000 0.500000 7 0.500000 0.500000 1 1 1\n"),
              std::string::npos);
    // Every entry that matched was logged, inside its bounds or not; the
    // number beyond 32 bits matches nothing.
    EXPECT_EQ(c.log.find("Vertex 2147483648 "), std::string::npos);
    EXPECT_NE(c.log.find("GO-MESH-VTXLIST-> Vertex -2147483648 (7.000000,7.000000,7.000000)\n"), std::string::npos);
    EXPECT_NE(c.log.find("GO-MESH-TEXFACELIST-> Texture Face 4096 (4096,4096,4096)\n"), std::string::npos);
}

}  // namespace
