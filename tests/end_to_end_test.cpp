// SPDX-License-Identifier: MIT
// The built program on fixture files, compared byte for byte with logs and
// SMF files written out by hand from the format's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace facetor::testing;

// Runs the built converter in a fresh temporary folder and checks what a user would see: the exit
// status, the printed log and the files left behind. The usual path is to copy a fixture's input
// into the folder, run the program there on relative names, and compare the results with the
// fixture's .log and .smf. Tests whose paths or outcome differ from the fixture's take its log,
// cut the lines that no longer apply and append the ending they expect.
const std::string fixtures = FACETOR_FIXTURES;
const std::string banner = "Facetor v1.5 | ASE to SMF mesh converter\n";
const std::string usage = "Usage: facetor [infile.ase] [outfile.smf]\n";

std::string fixture(const std::string& name) { return read_file(fixtures + "/" + name); }

// The fixture's log without its last line (the success line, which names the paths).
std::string log_without_success_line(const std::string& name) {
    std::string log = fixture(name + ".log");
    // Searching from size - 2 skips the newline that ends the log, so the match is the newline
    // before the last line, and the + 1 keeps that one. For "a\nb\n" the search starts at index 2
    // and finds index 1; erasing from 2 leaves "a\n".
    log.erase(log.rfind('\n', log.size() - 2) + 1);
    return log;
}

class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ConvertsToTheExpectedLogAndFile) {
    const std::string name = GetParam();
    TempDir dir;
    write_file(dir / (name + ".ase"), fixture(name + ".ase"));
    // The log repeats the paths as given, so the run uses bare names inside the folder; a full
    // temporary path would never match the recorded log.
    const ProgramRun run = run_facetor({name + ".ase", name + ".smf"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, fixture(name + ".log"));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir / (name + ".smf")), fixture(name + ".smf"));
    // Just the input and the output: the run leaves no temporary file behind.
    EXPECT_EQ(dir.entries().size(), 2u);
}

// Each name is a file stem that needs a .ase, a .log and a .smf in the fixtures folder, and the
// log must name the paths as stem.ase and stem.smf.
INSTANTIATE_TEST_SUITE_P(EndToEnd, Fixture, ::testing::Values("triangle", "two_objects", "structure", "empty"));

TEST(EndToEnd, WrongArgumentCountsPrintUsageAndTouchNothing) {
    // None, one, four and five arguments. Two is the normal call, and a third is accepted and
    // ignored, as other tests here show.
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

// facetor takes no options through the programs' entry: a path that starts
// with '-' is a path, and a lone --help or --version is the usage as before.
TEST(EndToEnd, ArgumentsThatLookLikeOptionsArePaths) {
    for (const std::string lone : {"--help", "--version", "-h"}) {
        TempDir dir;
        const ProgramRun run = run_facetor({lone}, dir.path());
        EXPECT_EQ(run.status, 0) << lone;
        EXPECT_EQ(run.output, banner + usage) << lone;
        EXPECT_EQ(run.errors, "") << lone;
    }
    TempDir dir;
    write_file(dir / "--help", fixture("triangle.ase"));
    // Three arguments make a valid call: "--help" is the input, "-o.smf" the output, and
    // "--version" the ignored third.
    const ProgramRun run = run_facetor({"--help", "-o.smf", "--version"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, log_without_success_line("triangle") + "--help successfully converted to -o.smf\n");
    EXPECT_EQ(read_file(dir / "-o.smf"), fixture("triangle.smf"));
}

TEST(EndToEnd, UnreadableInputFailsAndLeavesTheOutputAlone) {
    TempDir dir;
    write_file(dir / "out.smf", "keep");
    // A folder exists under the input's name but cannot be read as a file, so it must fail just
    // like a missing path.
    fs::create_directory(dir.path() / "folder");
    for (const std::string input : {"missing.ase", "folder"}) {
        const ProgramRun run = run_facetor({input, "out.smf"}, dir.path());
        EXPECT_EQ(run.status, 255) << input;  // exit status -1
        EXPECT_EQ(run.output, banner + "** Could not read " + input + " **\n");
        // The old content survives only if the input is read before the output is opened for
        // writing.
        EXPECT_EQ(read_file(dir / "out.smf"), "keep");
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "out.smf"}));
}

// An output that cannot be written fails after the whole reading log, with
// nothing made where it was asked for.
TEST(EndToEnd, OutputThatCannotBeWrittenFailsAfterTheWholeReadingLog) {
    struct Case {
        const char* output;
        bool posix_only;
    };
    // The first path fails because its folder does not exist. On Linux /dev/full can be opened but
    // refuses the data as if the disk were full, so the second failure comes while writing.
    const Case cases[] = {{"missing/out.smf", false}, {"/dev/full", true}};
    for (const auto& c : cases) {
#ifdef _WIN32
        if (c.posix_only) continue;
#endif
        TempDir dir;
        write_file(dir / "triangle.ase", fixture("triangle.ase"));
        const ProgramRun run = run_facetor({"triangle.ase", c.output}, dir.path());
        EXPECT_EQ(run.status, 255) << c.output;
        std::string expected = log_without_success_line("triangle");
        // Cuts from the write message to the end, leaving the reading log. If the fixture's log
        // lacked that message, find would give npos and erase would throw.
        expected.erase(expected.find(".SMF File Format Write Complete\n"));
        EXPECT_EQ(run.output, expected + "** Could not write " + c.output + " **\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"triangle.ase"}) << c.output;
    }
}

// Runs that differ only in their paths and arguments: each converts the
// triangle fixture, with the log that names the paths as given.
TEST(EndToEnd, PathsAndArgumentsAreTakenAsGiven) {
    struct Case {
        const char* what;
        // Kept as char8_t text so that fs::path takes it as UTF-8 on every platform; a plain char
        // string would be read in the platform's own narrow encoding.
        std::u8string input, output;
        std::vector<std::string> extra;
        const char* output_folder;
    };
    // With the same path twice, the input must be fully read before it is replaced; the final
    // comparison then finds the SMF where the ASE was.
    const Case cases[] = {
        {"a third argument is ignored", u8"triangle.ase", u8"out.smf", {"--whatever"}, nullptr},
        {"the same path for input and output", u8"same.ase", u8"same.ase", {}, nullptr},
        {"blanks and odd extensions", u8"my mesh.export.txt", u8"out dir/result .smf.bak", {}, "out dir"},
        {"characters beyond ASCII", u8"maillage \u00e9t\u00e9 \u7db2.ase", u8"sortie \u00fc.smf", {}, nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.output_folder != nullptr) fs::create_directory(dir.path() / c.output_folder);
        write_file(dir.path() / c.input, fixture("triangle.ase"));
        const std::string in(c.input.begin(), c.input.end()), out(c.output.begin(), c.output.end());  // UTF-8 bytes
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun run = run_facetor(args, dir.path());
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.output, log_without_success_line("triangle") + in + " successfully converted to " + out + "\n")
            << c.what;
        EXPECT_EQ(read_file(dir.path() / c.output), fixture("triangle.smf")) << c.what;
    }
}

TEST(EndToEnd, BundledExampleConverts) {
    TempDir dir;
    const ProgramRun run = run_facetor({std::string(FACETOR_EXAMPLES) + "/box.ase", dir / "box.smf"});
    EXPECT_EQ(run.status, 0);
    const std::string smf = read_file(dir / "box.smf");
    // A box has 8 corners and 6 sides of two triangles each, hence "8 12". Only the head of the
    // file is compared, since this example has no recorded SMF here.
    const std::string head = "; -- Simple Model Format v1.5 [.SMF] --\n;\n; [# of Vertices] [# of Faces]\n8 12\n";
    EXPECT_EQ(smf.substr(0, head.size()), head);
    EXPECT_NE(run.output.find("GO-MESH-TEXFACELIST-> Texture Face 11 (3,2,0)\n"), std::string::npos);
}

}  // namespace
