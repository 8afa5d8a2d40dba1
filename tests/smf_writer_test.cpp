// SPDX-License-Identifier: MIT
// The SMF file's bytes and the writer's log; where the file goes and what an
// existing one goes through is output_file_test.cpp's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smf/smf_writer.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;
using model::MeshModel;

text::Fixed6Memo memo;  // the writer's memo of texture renderings, as a run holds it

// The two complete files of the format's own examples, written out by hand.
const std::string empty_smf = read_file(std::string(FACETOR_FIXTURES) + "/empty.smf");
const std::string triangle_smf = read_file(std::string(FACETOR_FIXTURES) + "/triangle.smf");

MeshModel triangle_model() {
    MeshModel m;
    size_vertex_array(m, 3);
    size_face_array(m, 1);
    store_vertex(m, 1, 1.5f, 0, 0);
    store_vertex(m, 2, 0, 2, -0.25f);
    store_face_corners(m, 0, 0, 1, 2, 1, 1, 0);
    store_face_texture(m, 0, {0, 0}, {1, 0}, {0, 1});
    return m;
}

const char complete_line[] = ".SMF File Format Write Complete\n";

TEST(SmfWriter, WritesTheTriangleFileByteForByte) {
    TempDir dir;
    CapturedLog log;
    ASSERT_EQ(smf::write_smf_file((dir / "t.smf").c_str(), triangle_model(), memo, log.sink()), io::no_cause);
    EXPECT_EQ(read_file(dir / "t.smf"), triangle_smf);
    EXPECT_EQ(log.text(), complete_line);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"t.smf"});  // no temporary left
}

TEST(SmfWriter, EmptyModelGivesThe286ByteFile) {
    TempDir dir;
    CapturedLog log;
    ASSERT_EQ(smf::write_smf_file((dir / "e.smf").c_str(), MeshModel{}, memo, log.sink()), io::no_cause);
    EXPECT_EQ(read_file(dir / "e.smf"), empty_smf);
}

TEST(SmfWriter, UnfilledElementsAreWrittenAsZeros) {
    MeshModel m;
    size_vertex_array(m, 2);
    size_face_array(m, 1);
    CapturedLog out;
    smf::write_smf_body(out.sink(), m, memo);
    const std::string text = out.text();
    EXPECT_NE(text.find("2 1\n; Vertex List [X Y Z]\n0.000000 0.000000 0.000000\n0.000000 0.000000 0.000000\n"),
              std::string::npos);
    EXPECT_NE(text.find("]\n0 0.000000 0.000000 0 0.000000 0.000000 0 0.000000 0.000000 0 0 0\n; End"),
              std::string::npos);
}

// Each with the cause of the call that failed: the open of a missing
// folder's file, a folder, a write to a full device.
TEST(SmfWriter, PathsThatCannotBeWrittenFailWithTheirCauseWithoutLogging) {
    TempDir dir;
    CapturedLog log;
    std::vector<std::pair<std::string, int>> cases = {{dir / "missing/out.smf", ENOENT}, {dir.path().string(), EISDIR}};
#ifndef _WIN32
    cases.push_back({"/dev/full", ENOSPC});
#endif
    for (const auto& [path, cause] : cases) {
        EXPECT_EQ(smf::write_smf_file(path.c_str(), triangle_model(), memo, log.sink()), io::system_cause(cause))
            << path;
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
