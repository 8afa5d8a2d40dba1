// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "ase/list_readers.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::ase;
using facetor::testing::CapturedLog;
using facetor::testing::file_holding;
using model::MeshModel;

// The texture vertex table of the readers these tests run: one for the whole
// test program, as a run's is one for all its objects.
model::TextureVertexTable table;

// Runs one list reader over `body` (the lines after the list's opening line)
// and returns its log; `rest` receives the first line after the list.
template <class Reader>
std::string read_list(Reader reader, MeshModel& model, const std::string& body, std::string* rest = nullptr) {
    CapturedLog log;
    io::ByteSource source;
    // ASSERT_EQ returns from the enclosing function without a value, so it cannot be used in one
    // that returns a string. A failed open is therefore recorded and the helper carries on.
    EXPECT_EQ(source.open_memory(body.data(), body.size()), io::no_cause);
    // Stream and log are new for each call but the table is shared, so texture vertices read by
    // one call are there for a later call that reads faces.
    ReaderContext ctx(source, log.sink(), table);
    reader(model, ctx);
    if (rest != nullptr) {
        LinePiece piece;
        // Reads on from the same stream the reader used, so the piece shows exactly where the
        // reader stopped, line ending included.
        read_line_piece(ctx.stream, piece);
        *rest = ctx.stream.at_end() ? "" : std::string(piece.text, piece.length);
    }
    return log.text();
}

// Sizing has to come before the list is read, because an entry is stored only if its index is
// below the count given here. With a count of 0, that array takes no entries.
MeshModel sized(std::int32_t verts, std::int32_t faces) {
    MeshModel m;
    size_vertex_array(m, verts);
    size_face_array(m, faces);
    return m;
}

TEST(ListReaders, VertexListLogsAndStoresEachEntry) {
    MeshModel m = sized(2, 0);
    std::string rest;
    const std::string log = read_list(read_vertex_list, m,
                                      "\t\t\t*MESH_VERTEX    0\t-21.4560\t-20.0000\t0.0000\r\n"
                                      "\t\t\t*MESH_VERTEX    1\t1e39\t-0.0000\t0.1\r\n"
                                      "\t\t}\r\n*AFTER 1\n",
                                      &rest);
    // The log prints the stored float with six decimals. The float nearest -21.456 shows as
    // -21.455999, and 1e39 is beyond the largest float (about 3.4e38), so it becomes inf.
    EXPECT_EQ(log,
              "GO-MESH-VTXLIST-> Vertex 0 (-21.455999,-20.000000,0.000000)\n"
              "GO-MESH-VTXLIST-> Vertex 1 (inf,0.000000,0.100000)\n");
    EXPECT_EQ(m.Verts[0].X, -21.456f);
    EXPECT_EQ(m.Verts[0].Y, -20.0f);
    EXPECT_TRUE(std::isinf(m.Verts[1].X));
    EXPECT_TRUE(std::signbit(m.Verts[1].Y));  // stored as a negative zero, logged without sign
    EXPECT_EQ(rest, "*AFTER 1\n");
}

TEST(ListReaders, FaceListStoresCornersAndCornerPairs) {
    // Five faces make index 4, the highest one the list stores, the last valid slot.
    MeshModel m = sized(0, 5);
    const std::string log =
        read_list(read_face_list, m,
                  "*MESH_FACE    3:    A:    4 B:    5 C:    6 AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1\n"
                  "*MESH_FACE 0: A: 1 B: 2 C: 0 *MESH_SMOOTHING 0\n"   // no corner pairs
                  "*MESH_FACE 1 : A: 7 B: 7 C: 7 AB: 1 BC: 1 CA: 1\n"  // blank before colon
                  "*MESH_FACE 0000000000000000000004: A: 00000000000000000009 B: 8 C: 7 "
                  "AB: 0000000000000000000001 BC: 0 CA: 1\n"  // long fields, small values
                  "}\n");
    // Three entries from four lines, in file order and not by index. The line with a blank before
    // the colon leaves no entry.
    EXPECT_EQ(log,
              "GO-MESH-FACELIST-> Face 3 (4,5,6)\n"
              "GO-MESH-FACELIST-> Face 0 (1,2,0)\n"
              "GO-MESH-FACELIST-> Face 4 (9,8,7)\n");
    // Leading zeros do not count towards a number's size: the 22-digit index reads as 4 and the
    // 20-digit corner as 9.
    const auto& f4 = m.Faces[4];
    EXPECT_EQ((std::vector<int>{f4.Pt1, f4.Pt2, f4.Pt3, f4.N1, f4.N2, f4.N3}), (std::vector<int>{9, 8, 7, 1, 0, 1}));
    const auto& f3 = m.Faces[3];
    EXPECT_EQ((std::vector<int>{f3.Pt1, f3.Pt2, f3.Pt3, f3.N1, f3.N2, f3.N3}), (std::vector<int>{4, 5, 6, 1, 1, 0}));
    // Without the AB, BC and CA fields the face is still stored, and its N1 to N3 are zero.
    const auto& f0 = m.Faces[0];
    EXPECT_EQ((std::vector<int>{f0.Pt1, f0.Pt2, f0.Pt3, f0.N1, f0.N2, f0.N3}), (std::vector<int>{1, 2, 0, 0, 0, 0}));
    // The rejected line carried 7 for each corner, so a zero here shows that no part of it was
    // stored.
    EXPECT_EQ(m.Faces[1].Pt1, 0);
}

TEST(ListReaders, TextureFacesCopyFromTheTableWhenTheyAreRead) {
    // The table is the process's own, so this test keeps to its own indices.
    MeshModel m = sized(0, 3);
    const std::string tverts = read_list(read_tvert_list, m,
                                         "*MESH_TVERT 3000\t0.2500\t0.7500\t0.0000\n"
                                         "*MESH_TVERT 3001\t1.0\t0.5\n"
                                         "}\n");
    // The second entry has only two coordinates and is still accepted, unlike a mesh vertex, which
    // needs three.
    EXPECT_EQ(tverts,
              "GO-MESH-TEXVTXLIST-> Texture Vertex 3000 (0.250000,0.750000)\n"
              "GO-MESH-TEXVTXLIST-> Texture Vertex 3001 (1.000000,0.500000)\n");
    const std::string tfaces = read_list(read_tface_list, m,
                                         "*MESH_TFACE 2\t3001\t3000\t3002\n"  // 3002 was never set
                                         "*MESH_TFACE 1\t3000\t5000\t-1\n"    // outside the table: zeros
                                         "}\n");
    EXPECT_EQ(tfaces,
              "GO-MESH-TEXFACELIST-> Texture Face 2 (3001,3000,3002)\n"
              "GO-MESH-TEXFACELIST-> Texture Face 1 (3000,5000,-1)\n");
    // Corners are looked up in the order written: 3001 gives (1, 0.5), 3000 gives (0.25, 0.75),
    // and the unset 3002 gives zeros.
    const auto& f2 = m.Faces[2];
    EXPECT_EQ((std::vector<float>{f2.S1, f2.T1, f2.S2, f2.T2, f2.S3, f2.T3}),
              (std::vector<float>{1.0f, 0.5f, 0.25f, 0.75f, 0, 0}));
    // The table holds indices 0 to 4095, so 5000 and -1 both read as (0, 0). The face is stored
    // all the same, with its first corner from 3000.
    const auto& f1 = m.Faces[1];
    EXPECT_EQ((std::vector<float>{f1.S1, f1.T1, f1.S2, f1.T2, f1.S3, f1.T3}),
              (std::vector<float>{0.25f, 0.75f, 0, 0, 0, 0}));

    // A later texture vertex list does not reach faces already stored, and a
    // later mesh still sees the table as this one left it.
    read_list(read_tvert_list, m, "*MESH_TVERT 3000 9 9\n}\n");
    // Entry 3000 now holds 9, but the face keeps the 0.25 it copied when its own line was read.
    EXPECT_EQ(m.Faces[1].S1, 0.25f);
    MeshModel next = sized(0, 1);
    read_list(read_tface_list, next, "*MESH_TFACE 0 3001 3001 3001\n}\n");
    // 3001 was set while reading for another mesh, through another context. Its S of 1 is found
    // here because only the table carries over.
    EXPECT_EQ(next.Faces[0].S3, 1.0f);
}

TEST(ListReaders, IncompleteLinesAreSkippedWithoutTrace) {
    MeshModel m = sized(3, 0);
    // Non-zero values put in beforehand would show a short line that overwrote or cleared part of
    // the vertex.
    store_vertex(m, 2, 5, 5, 5);
    const std::string log = read_list(read_vertex_list, m,
                                      "*MESH_VERTEX 0 1 2 3\n"
                                      "\n"                               // blank
                                      "*MESH_VERTEX 1 1.#INF 2 3\n"      // '#' ends the first real
                                      "*MESH_VERTEX 2 1 2\n"             // a field short
                                      "*MESH_VERTEX 2147483648 1 2 3\n"  // number beyond 32 bits
                                      "*MESH_VERTEX x 1 2 3\n"
                                      "}\n");
    EXPECT_EQ(log, "GO-MESH-VTXLIST-> Vertex 0 (1.000000,2.000000,3.000000)\n");
    // The real before '#' would read as 1, so a zero shows that the whole line was dropped and not
    // stored up to the bad field.
    EXPECT_EQ(m.Verts[1].X, 0);
    EXPECT_EQ(m.Verts[2].X, 5);
}

TEST(ListReaders, EntriesOutsideTheirBoundsAreLoggedButNotStored) {
    // One vertex and one face: index 0 is the only valid one, and 1 is the first past the end.
    MeshModel m = sized(1, 1);
    EXPECT_EQ(read_list(read_vertex_list, m, "*V -1 1 1 1\n*V 1 2 2 2\n*V 0 3 3 3\n}\n"),
              "GO-MESH-VTXLIST-> Vertex -1 (1.000000,1.000000,1.000000)\n"
              "GO-MESH-VTXLIST-> Vertex 1 (2.000000,2.000000,2.000000)\n"
              "GO-MESH-VTXLIST-> Vertex 0 (3.000000,3.000000,3.000000)\n");
    EXPECT_EQ(m.Verts[0].X, 3);
    EXPECT_EQ(read_list(read_face_list, m, "*F 1: A: 1 B: 1 C: 1 AB: 1 BC: 1 CA: 1\n}\n"),
              "GO-MESH-FACELIST-> Face 1 (1,1,1)\n");
    EXPECT_EQ(m.Faces[0].Pt1, 0);
    // 4096 is one past the table's last index. The table's bounds are fixed and do not depend on
    // the mesh's counts.
    EXPECT_EQ(read_list(read_tvert_list, m, "*T 4096 1 1\n*T -1 1 1\n}\n"),
              "GO-MESH-TEXVTXLIST-> Texture Vertex 4096 (1.000000,1.000000)\n"
              "GO-MESH-TEXVTXLIST-> Texture Vertex -1 (1.000000,1.000000)\n");
    EXPECT_EQ(model::texture_vertex(table, 4096).S, 0);

    // A model that was not sized has no arrays, so even index 0 is outside. Reading a list does
    // not allocate or grow them.
    MeshModel before_counts;
    EXPECT_EQ(read_list(read_vertex_list, before_counts, "*V 0 1 1 1\n}\n"),
              "GO-MESH-VTXLIST-> Vertex 0 (1.000000,1.000000,1.000000)\n");
    EXPECT_EQ(before_counts.NumVerts, 0);
}

TEST(ListReaders, AnyLineIsAnEntryAndOnlyAKeywordStartingWithBraceCloses) {
    MeshModel m = sized(3, 0);
    std::string rest;
    const std::string log = read_list(read_vertex_list, m,
                                      "*ANYTHING 0 1 1 1\n"
                                      "*MESH_VERTEX 1 2 2 2 {\n"  // opens nothing here
                                      "2 3 3 3 4\n"               // "2" is this line's keyword, not a number
                                      "   }junk\n"
                                      "*AFTER\n",
                                      &rest);
    // In "2 3 3 3 4" the first 2 stands where the keyword goes, leaving vertex 3 at (3, 3, 4).
    // With three vertices that index is outside, so it is logged only.
    EXPECT_EQ(log,
              "GO-MESH-VTXLIST-> Vertex 0 (1.000000,1.000000,1.000000)\n"
              "GO-MESH-VTXLIST-> Vertex 1 (2.000000,2.000000,2.000000)\n"
              "GO-MESH-VTXLIST-> Vertex 3 (3.000000,3.000000,4.000000)\n");
    // The closing line may be indented and may have text after the brace. It is consumed whole, so
    // "junk" is not left for the next read.
    EXPECT_EQ(rest, "*AFTER\n");
}

TEST(ListReaders, RepeatedNumberStoresTwiceAndTheLaterWins) {
    MeshModel m = sized(1, 0);
    const std::string log = read_list(read_vertex_list, m, "*V 0 1 1 1\n*V 0 2 2 2\n}\n");
    EXPECT_EQ(log,
              "GO-MESH-VTXLIST-> Vertex 0 (1.000000,1.000000,1.000000)\n"
              "GO-MESH-VTXLIST-> Vertex 0 (2.000000,2.000000,2.000000)\n");
    EXPECT_EQ(m.Verts[0].X, 2);
}

TEST(ListReaders, InputEndingInsideAListKeepsWhatWasStored) {
    MeshModel m = sized(2, 0);
    const std::string log = read_list(read_vertex_list, m, "*V 0 1 1 1\n*V 1 2 2 2");  // no LF: not taken
    // The second entry has every field, but its line lacks the LF, so it is neither logged nor
    // stored. The list also ends here without a closing brace.
    EXPECT_EQ(log, "GO-MESH-VTXLIST-> Vertex 0 (1.000000,1.000000,1.000000)\n");
    EXPECT_EQ(m.Verts[0].X, 1);
    EXPECT_EQ(m.Verts[1].X, 0);
}

}  // namespace
