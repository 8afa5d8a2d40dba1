// SPDX-License-Identifier: MIT
// The rewrite room's parts: safe file names, float texts that read back to
// the same bits, and the brace reading of objects that facetor's rules miss.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "ase/number_grammar.hpp"
#include "rewrite/ase_text.hpp"

namespace facetor::rewrite {
namespace {

// Checks file names, float texts and object texts produced for rewritten pieces. The portable
// helper states the naming rule on its own terms, 1 to 64 ASCII letters, digits, '-', '_' or '.',
// with no dot at either end, so each table row is held both to its expected name and to the rule.
// Float texts are read back through the ase grammar, and object texts are searched for their
// layout.
bool portable(const std::string& s) {
    if (s.empty() || s.size() > 64 || s.front() == '.' || s.back() == '.') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

TEST(SafeName, HostileNamesBecomePortableFileNames) {
    // A run of unsuitable characters becomes one underscore and none is left at the ends, so
    // "../../etc/passwd" gives "etc_passwd". Reserved device names get a leading underscore in
    // either case and with an extension, but not as part of a longer word such as CONSOLE. The
    // length 11 takes in the literal's closing NUL as a character of the name.
    const struct {
        std::string name, expected;
    } table[] = {
        {"Box01", "Box01"},
        {"a/b\\c", "a_b_c"},
        {"../../etc/passwd", "etc_passwd"},
        {"..", "object"},
        {".hidden", "hidden"},
        {"", "object"},
        {std::string("tab\there\x01\x7f", 11), "tab_here"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"LPT1", "_LPT1"},
        {"COM9", "_COM9"},
        {"CONSOLE", "CONSOLE"},
        {"name.", "name"},
        {"w\xc3\xbcrfel", "w_rfel"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"second/../CON", "second_CON"},
        {"v1.2", "v1.2"},
        {"a..b", "a_b"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(safe_name(row.name), row.expected) << row.name;
        EXPECT_TRUE(portable(safe_name(row.name))) << row.name;
    }
    const std::string long_name(300, 'x');
    EXPECT_EQ(safe_name(long_name), std::string(64, 'x'));
}

TEST(SafeName, PieceNamesArePaddedToTheWidthOfTheCountAndSortInFileOrder) {
    EXPECT_EQ(piece_file_name(1, 9, "a"), "1-a.ase");
    EXPECT_EQ(piece_file_name(7, 70, "Box"), "07-Box.ase");
    EXPECT_EQ(piece_file_name(70, 70, "Box"), "70-Box.ase");
    EXPECT_EQ(piece_file_name(3, 336, "CON"), "003-_CON.ase");
    // Padded, "09-z.ase" sorts before "10-a.ase"; without the zero, "9" would sort after "1".
    EXPECT_LT(piece_file_name(9, 12, "z"), piece_file_name(10, 12, "a"));
}

TEST(FloatText, ReadsBackToTheSameBitsThroughFacetorsGrammar) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -21.456f,
                            0.1f,
                            1e-30f,
                            3.4028235e38f,
                            1.17549435e-38f,
                            1.4e-45f,
                            123456.789f,
                            -1.0f / 3.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float v : values) {
        const std::string text = float_text(v);
        const char* p = text.c_str();
        // Starts from a value that is not in the list, so a scan that stores nothing is noticed.
        float back = 7;
        ASSERT_TRUE(ase::scan_real(p, back)) << text;
        EXPECT_EQ(*p, '\0') << text;
        // Compares bits because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << text;
    }
}

TEST(AseText, ObjectsCloseAtTheLeftMarginWithCountsBeforeTheLists) {
    scene::Scene scene;
    scene.version = "200";
    scene::Mesh mesh;
    mesh.vertex_count = 3;
    mesh.face_count = 1;
    mesh.vertices = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}};
    scene::Face face;
    // The order is number, corners A, B, C, then edge flags AB, BC, CA, as the expected face line
    // below shows.
    face.corners = {0, 0, 1, 2, 1, 1, 1};
    mesh.faces = {face};
    std::string out;
    append_header(out, scene);
    const WrittenCounts c = append_object(out, "inner", &mesh);
    EXPECT_EQ(c.vertices, 3);
    EXPECT_EQ(c.faces, 1);
    EXPECT_EQ(c.face_entries, 1);
    EXPECT_NE(out.find("\n}\n"), std::string::npos);
    EXPECT_LT(out.find("*MESH_NUMFACES"), out.find("*MESH_VERTEX_LIST"));
    EXPECT_NE(out.find("*MESH_FACE 0:\tA: 0\tB: 1\tC: 2\tAB: 1\tBC: 1\tCA: 1\n"), std::string::npos) << out;
    // The closing brace has to be the last line of the text, with nothing after it.
    EXPECT_EQ(out.rfind("}\n"), out.size() - 2);
}

}  // namespace
}  // namespace facetor::rewrite
