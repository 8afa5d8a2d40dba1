// The built program on fixture files, compared byte for byte with logs and
// SMF files written out by hand from the format's rules.
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace facetor::testing;

const std::string fixtures = FACETOR_FIXTURES;
const std::string banner = "Facetor v1.5 | ASE to SMF mesh converter\n";
const std::string usage = "Usage: facetor [infile.ase] [outfile.smf]\n";

std::string fixture(const std::string& name) { return read_file(fixtures + "/" + name); }

// The fixture's log without its last line (the success line, which names the paths).
std::string log_without_success_line(const std::string& name) {
    std::string log = fixture(name + ".log");
    log.erase(log.rfind('\n', log.size() - 2) + 1);
    return log;
}

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ConvertsToTheExpectedLogAndFile) {
    const std::string name = GetParam();
    TempDir dir;
    write_file(dir / (name + ".ase"), fixture(name + ".ase"));
    const ProgramRun run = run_facetor({name + ".ase", name + ".smf"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, fixture(name + ".log"));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir / (name + ".smf")), fixture(name + ".smf"));
    EXPECT_EQ(dir.entries().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Fixture, ::testing::Values("triangle", "two_objects", "structure", "empty"));

TEST(EndToEnd, WrongArgumentCountsPrintUsageAndTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"a.ase"}, {"a.ase", "b.smf", "c", "d"}, {"a.ase", "b.smf", "c", "d", "e"}};
    for (const auto& args : cases) {
        TempDir dir;
        const ProgramRun run = run_facetor(args, dir.path());
        EXPECT_EQ(run.status, 0) << args.size();
        EXPECT_EQ(run.output, banner + usage) << args.size();
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST(EndToEnd, ThirdArgumentIsIgnored) {
    TempDir dir;
    write_file(dir / "triangle.ase", fixture("triangle.ase"));
    const ProgramRun run = run_facetor({"triangle.ase", "out.smf", "--whatever"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, log_without_success_line("triangle") + "triangle.ase successfully converted to out.smf\n");
    EXPECT_EQ(read_file(dir / "out.smf"), fixture("triangle.smf"));
}

TEST(EndToEnd, UnreadableInputFailsAndLeavesTheOutputAlone) {
    TempDir dir;
    write_file(dir / "out.smf", "keep");
    fs::create_directory(dir.path() / "folder");
    for (const std::string input : {"missing.ase", "folder"}) {
        const ProgramRun run = run_facetor({input, "out.smf"}, dir.path());
        EXPECT_EQ(run.status, 255) << input;  // exit status -1
        EXPECT_EQ(run.output, banner + "** Could not read " + input + " **\n");
        EXPECT_EQ(read_file(dir / "out.smf"), "keep");
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "out.smf"}));
}

TEST(EndToEnd, OutputInAMissingFolderFailsAfterTheWholeReadingLog) {
    TempDir dir;
    write_file(dir / "triangle.ase", fixture("triangle.ase"));
    const ProgramRun run = run_facetor({"triangle.ase", "missing/out.smf"}, dir.path());
    EXPECT_EQ(run.status, 255);
    std::string expected = log_without_success_line("triangle");
    expected.erase(expected.find(".SMF File Format Write Complete\n"));
    EXPECT_EQ(run.output, expected + "** Could not write missing/out.smf **\n");
}

TEST(EndToEnd, OutputToAFullDiskFails) {
    SKIP_ON_WINDOWS("no /dev/full");
    TempDir dir;
    write_file(dir / "triangle.ase", fixture("triangle.ase"));
    const ProgramRun run = run_facetor({"triangle.ase", "/dev/full"}, dir.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find("ASE Read Complete.\n** Could not write /dev/full **\n"), std::string::npos);
}

TEST(EndToEnd, SamePathForInputAndOutput) {
    TempDir dir;
    write_file(dir / "same.ase", fixture("triangle.ase"));
    const ProgramRun run = run_facetor({"same.ase", "same.ase"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, log_without_success_line("triangle") + "same.ase successfully converted to same.ase\n");
    EXPECT_EQ(read_file(dir / "same.ase"), fixture("triangle.smf"));
}

TEST(EndToEnd, PathsWithBlanksAndOddExtensions) {
    TempDir dir;
    fs::create_directory(dir.path() / "out dir");
    write_file(dir / "my mesh.export.txt", fixture("triangle.ase"));
    const ProgramRun run = run_facetor({"my mesh.export.txt", "out dir/result .smf.bak"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, log_without_success_line("triangle") +
                              "my mesh.export.txt successfully converted to out dir/result .smf.bak\n");
    EXPECT_EQ(read_file(dir / "out dir/result .smf.bak"), fixture("triangle.smf"));
}

TEST(EndToEnd, NonAsciiPathsWithBlanks) {
    TempDir dir;
    const std::u8string input = u8"maillage \u00e9t\u00e9 \u7db2.ase", output = u8"sortie \u00fc.smf";
    write_file(dir.path() / input, fixture("triangle.ase"));
    const std::string in(input.begin(), input.end()), out(output.begin(), output.end());  // UTF-8 bytes
    const ProgramRun run = run_facetor({in, out}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, log_without_success_line("triangle") + in + " successfully converted to " + out + "\n");
    EXPECT_EQ(read_file(dir.path() / output), fixture("triangle.smf"));
}

TEST(EndToEnd, CountThatCannotBeAllocatedEndsTheRunWithoutOutput) {
    TempDir dir;
    write_file(dir / "huge.ase", fixture("huge_count.ase"));
    const ProgramRun run = run_facetor({"huge.ase", "out.smf"}, dir.path());
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, fixture("huge_count.log"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"huge.ase"});
}

TEST(EndToEnd, BundledExampleConverts) {
    TempDir dir;
    const ProgramRun run = run_facetor({std::string(FACETOR_EXAMPLES) + "/box.ase", dir / "box.smf"});
    EXPECT_EQ(run.status, 0);
    const std::string smf = read_file(dir / "box.smf");
    const std::string head = "; -- Simple Model Format v1.5 [.SMF] --\n;\n; [# of Vertices] [# of Faces]\n8 12\n";
    EXPECT_EQ(smf.substr(0, head.size()), head);
    EXPECT_NE(run.output.find("GO-MESH-TEXFACELIST-> Texture Face 11 (3,2,0)\n"), std::string::npos);
}

}  // namespace
