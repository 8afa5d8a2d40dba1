// SPDX-License-Identifier: MIT
// The strict SMF reader: facetor's own files read back to the same model,
// and a table of hostile files, each refused at its line with what was
// expected.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "facetor/facetor.hpp"
#include "formats/smf_reader.hpp"
#include "smf/smf_writer.hpp"
#include "test_support.hpp"

namespace {

using facetor::formats::read_smf_file;
using facetor::formats::read_smf_text;
using facetor::model::MeshModel;
using namespace facetor::testing;

// Feeds SMF text to the reader, from files and from memory, and checks either the model that comes
// out or the exact message that comes back. Round trips go through written_again, which runs
// facetor's own SMF writer into a captured log and returns that text; log and memo are new on each
// call, so nothing carries over between fixtures. The refusal table is built from one small valid
// text kept in named pieces, and a test of its own checks that this text is accepted.
std::string written_again(const MeshModel& model) {
    CapturedLog out;
    auto memo = std::make_unique<facetor::text::Fixed6Memo>();
    facetor::smf::write_smf_body(out.sink(), model, *memo);
    return out.text();
}

// Each fixture SMF is what facetor writes for its ASE: reading it and
// writing it again gives the same bytes, so every field was read.
TEST(SmfReader, ReadsFacetorsFilesBackToTheSameBytes) {
    for (const char* name : {"triangle", "structure", "two_objects", "empty"}) {
        const std::string path = std::string(FACETOR_FIXTURES) + "/" + name + ".smf";
        MeshModel model;
        const auto r = read_smf_file(path.c_str(), model);
        // A fixture that is refused ends the whole test here, since an unread model has nothing to
        // compare; a byte difference below only fails its own name and the loop goes on.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(written_again(model), read_file(path)) << name;
    }
}

TEST(SmfReader, ReadsTheFieldsIntoTheirPlaces) {
    const std::string text = read_file(std::string(FACETOR_EXPORT_FIXTURES) + "/dropped.smf");
    MeshModel model;
    ASSERT_TRUE(read_smf_text(text, "dropped.smf", model).ok);
    // Both counts are asserted, not merely expected, because the lines below index vertices and
    // faces up to 3.
    ASSERT_EQ(model.NumVerts, 4);
    ASSERT_EQ(model.NumFaces, 4);
    EXPECT_EQ(model.Verts[2].Z, -0.25f);
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(model.Verts[3].X));
    const auto& f = model.Faces[3];
    // The three values differ within each triple, so a reader that swapped two corners or two
    // normal fields would be caught.
    EXPECT_EQ(std::vector<int>({f.Pt1, f.Pt2, f.Pt3, f.N1, f.N2, f.N3}), std::vector<int>({2, 1, 0, -1, 0, 1}));
    EXPECT_EQ(std::vector<float>({f.S1, f.T1, f.S2, f.T2, f.S3, f.T3}),
              std::vector<float>({0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}));
    // With 4 vertices the valid indices are 0 to 3, so 7 points at nothing. The reader does not
    // refuse it, and code that uses the model must check the range before indexing Verts.
    EXPECT_EQ(model.Faces[1].Pt3, 7);  // kept as the file gives it
}

TEST(SmfReader, TakesTheClosingCommentWithOrWithoutALineFeed) {
    const std::string text = read_file(std::string(FACETOR_FIXTURES) + "/triangle.smf");
    MeshModel model;
    EXPECT_TRUE(read_smf_text(text + "\n", "t.smf", model).ok);
    // The first line feed ends the closing comment; the second makes one more, empty line, and
    // that line is the one the message numbers.
    const auto r = read_smf_text(text + "\n\n", "t.smf", model);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "t.smf:16: expected the end of the file after the closing comment");
}

struct Hostile {
    const char* name;
    // A std::string keeps its length, so the case with a NUL byte reaches the reader whole.
    std::string text;
    const char* error;  // the whole message
};

// A valid file of 2 vertices and 1 face, lines 1..13, to be damaged.
const std::string head = "; -- Simple Model Format v1.5 [.SMF] --\n;\n; [# of Vertices] [# of Faces]\n";
const std::string vlist = "; Vertex List [X Y Z]\n";
const std::string flags =
    "; Does face section contain normal information?\n1\n; Does face section contain texture coordinates?\n1\n"
    "; Face List [Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3]\n";
const std::string face = "0 0.000000 0.000000 1 1.000000 0.000000 1 0.000000 1.000000 1 1 0\n";
const std::string end = "; End of .SMF Simple Model Format";
const std::string verts = "0.000000 0.000000 0.000000\n1.500000 -2.000000 3.250000\n";
// Must stay below its pieces: globals of one file are initialised in the order they are defined,
// and this one joins strings that have to exist already.
const std::string valid = head + "2 1\n" + vlist + verts + flags + face + end;

// Changes only the first match, in a copy, so `valid` stays intact for the next case. A `from`
// that does not occur makes replace throw std::out_of_range, so a mistyped case can't pass
// unnoticed as an undamaged file.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

// If the base were refused, the cases below could fail for a reason other than their own damage.
TEST(SmfReader, TheBaseOfTheHostileTableIsValid) {
    MeshModel model;
    const auto r = read_smf_text(valid, "h.smf", model);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(model.Verts[1].Y, -2.0f);
}

TEST(SmfReader, RefusesHostileFilesAtTheirLine) {
    const std::vector<Hostile> table = {
        {"empty file", "",
         "h.smf:1: expected the title line \"; -- Simple Model Format v1.5 [.SMF] --\", found the end of the file"},
        {"another title", replaced(valid, "v1.5", "v2.0"),
         "h.smf:1: expected the title line \"; -- Simple Model Format v1.5 [.SMF] --\", found \"; -- Simple Model "
         "Format v2.0 [.SMF] --\""},
        {"truncated in the vertex list", head + "2 1\n" + vlist + "0.000000 0.000000 0.000000\n",
         "h.smf:7: expected vertex line 2 of 2, found the end of the file"},
        {"truncated inside a line", head + "2 1\n" + vlist + verts + flags + face.substr(0, 20),
         "h.smf:13: expected face line 1 of 1 ending in a line feed, found the end of the file"},
        {"count larger than the vertex list", replaced(valid, "2 1\n", "3 1\n"),
         "h.smf:8: expected 3 numbers in a vertex line, found \"; Does face section contain normal information?\""},
        {"count larger than the face list", replaced(valid, "2 1\n", "2 2\n"),
         "h.smf:14: expected 12 fields in a face line (Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3), found \"; End of "
         ".SMF Simple Model Format\""},
        {"count smaller than the vertex list", replaced(valid, "2 1\n", "1 1\n"),
         "h.smf:7: expected the comment line \"; Does face section contain normal information?\" after 1 vertex "
         "lines, found \"1.500000 -2.000000 3.250000\""},
        {"huge counts", replaced(valid, "2 1\n", "2147483647 2147483647\n"),
         "h.smf:4: expected counts that the file can hold: 2147483647 vertex lines and 2147483647 face lines need at "
         "least 64424509410 bytes, the file has 425"},
        {"count beyond 32 bits", replaced(valid, "2 1\n", "2 4294967297\n"),
         "h.smf:4: expected the count line \"VERTICES FACES\" (two integers of 0 or more), found \"2 4294967297\""},
        {"negative count", replaced(valid, "2 1\n", "-2 1\n"),
         "h.smf:4: expected the count line \"VERTICES FACES\" (two integers of 0 or more), found \"-2 1\""},
        {"a word for a number", replaced(valid, "1.500000 -2", "1.500000 x2"),
         "h.smf:7: expected a number as field 2 of a vertex line, found \"x2.000000\""},
        {"an exponent", replaced(valid, "1.500000 -2", "1.5e0 -2"),
         "h.smf:7: expected a number as field 1 of a vertex line, found \"1.5e0\""},
        {"a float for an index", replaced(valid, face, "0.5" + face.substr(1)),
         "h.smf:13: expected an integer as field 1 (Pt1) of a face line, found \"0.5\""},
        {"two spaces", replaced(valid, "1.500000 -2", "1.500000  -2"),
         "h.smf:7: expected 3 numbers in a vertex line, found \"1.500000  -2.000000 3.250000\""},
        {"four numbers", replaced(valid, "3.250000\n", "3.250000 1\n"),
         "h.smf:7: expected 3 numbers in a vertex line, found \"1.500000 -2.000000 3.250000 1\""},
        {"CR line ends", replaced(valid, ";\n", ";\r\n"),
         "h.smf:2: expected the comment line \";\" ending in a line feed alone, found a carriage return"},
        {"a flag of 0", replaced(valid, "?\n1\n; Face", "?\n0\n; Face"),
         "h.smf:11: expected the flag line \"1\", found \"0\""},
        {"missing end comment", head + "2 1\n" + vlist + verts + flags + face,
         "h.smf:14: expected the closing comment \"; End of .SMF Simple Model Format\" after 1 face lines, found the "
         "end of the file"},
        {"text after the end", valid + "\n; more", "h.smf:15: expected the end of the file after the closing comment"},
        {"a NUL byte", replaced(valid, "1.500000", std::string("1.5\0", 4)),
         "h.smf:7: expected a number as field 1 of a vertex line, found \"1.5?\""},
    };
    for (const Hostile& h : table) {
        MeshModel model;
        const auto r = read_smf_text(h.text, "h.smf", model);
        EXPECT_FALSE(r.ok) << h.name;
        EXPECT_EQ(r.error, h.error) << h.name;
        EXPECT_EQ(model.NumVerts, 0) << h.name << ": a refused file leaves the model empty";
        EXPECT_EQ(model.NumFaces, 0) << h.name;
    }
}

TEST(SmfReader, AFileThatCannotBeOpenedGivesItsCause) {
    MeshModel model;
    const auto r = read_smf_file("/nonexistent-folder/x.smf", model);
    EXPECT_FALSE(r.ok);
    // No line number follows the path, as no line was reached; the rest is the system's own text
    // for a missing file.
    EXPECT_EQ(r.error, "/nonexistent-folder/x.smf: cannot read it: No such file or directory");
}

TEST(SmfReader, ReadsAFileLargerThanItsReadBlock) {
    // Lines that cross the reader's block boundary are joined.
    const int n = 120000;
    // Zero faces, so the closing comment follows the face list comment directly.
    std::string text = head + std::to_string(n) + " 0\n" + vlist;
    // Lines run from 28 to 33 bytes as the index grows, about 3.8 MB in all. X carries the index,
    // so a line lost, doubled or badly joined shows at its own place.
    for (int i = 0; i < n; ++i) text += std::to_string(i) + ".250000 -1.000000 0.000000\n";
    text += flags + end;
    TempDir dir;
    write_file(dir / "big.smf", text);
    MeshModel model;
    const auto r = read_smf_file((dir / "big.smf").c_str(), model);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(model.NumVerts, n);
    // Exact equality holds because floats below 2^22 can store a quarter exactly, and the largest
    // value is 119999.25. The assert stops at the first wrong vertex instead of reporting
    // thousands.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(model.Verts[static_cast<std::size_t>(i)].X, static_cast<float>(i) + 0.25f) << i;
}

}  // namespace
