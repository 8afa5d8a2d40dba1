// SPDX-License-Identifier: MIT
// facetor-check: a small file per kind of warning, the clean case, the exit
// statuses, the JSON read back by a JSON parser, and on the real exports the
// one promise that matters most: the check and facetor never disagree about
// what the SMF holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "driver/conversion_run.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using namespace facetor::testing;
using nlohmann::json;

const std::string fixtures = FACETOR_FIXTURES;

// An object with its name as given (quote it to get a quoted value) and its mesh.
std::string mesh(const std::string& body, const std::string& name = "\"Box\"") {
    return "*GEOMOBJECT {\n\t*NODE_NAME " + name + "\n\t*MESH {\n" + body + "\t}\n}\n";
}
const std::string header = "*3DSMAX_ASCIIEXPORT\t200\n";
const std::string triangle =
    "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n"
    "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t\t*MESH_VERTEX 1 1 0 0\n"
    "\t\t\t*MESH_VERTEX 2 0 1 0\n\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n";

report::FileReport check_text(const TempDir& dir, const std::string& bytes) {
    write_file(dir / "in.ase", bytes);
    return report::check_ase_file((dir / "in.ase").c_str());
}

std::string kinds_of(const report::FileReport& r) {
    std::string all;
    for (const auto& w : r.warnings) all += (all.empty() ? "" : " ") + w.kind + "@" + std::to_string(w.line);
    return all;
}

// One file per kind: the warning comes with its line, and what it says.
TEST(Check, EachKindOfDropIsReportedAtItsLine) {
    struct Case {
        const char* kind;
        std::string text;
        std::uint64_t line;  // where the warning points
        const char* says;    // a part of its text
    };
    const std::string two_objects = header + mesh(triangle, "First") + mesh(triangle, "Second");
    // Line 1 the header, 2 to 16 the first object, 17 the second, 20 its vertex count.
    const Case cases[] = {
        {"object-replaced", two_objects, 20, "3 vertices and 1 face are lost"},
        {"unclosed-block", header + "*MATERIAL_LIST {\n*MATERIAL 0 {\n}\n" + mesh(triangle), 2, "never closed"},
        {"object-in-skipped-block", header + "*GROUP {\n" + mesh(triangle) + "}\n", 3, "skipped"},
        {"entry-not-taken",
         header + mesh(triangle + "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0 A: 0 B: 1 C: 2\n\t\t}\n"), 16,
         "no colon after the face number"},
        {"entry-not-taken",
         header + mesh(triangle + "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0 : A: 0 B: 1 C: 2\n\t\t}\n"), 16,
         "a blank between the face number and its colon"},
        {"entry-not-taken",  // the colon is there; what follows it is wrong
         header + mesh(triangle + "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:  B: 0 A: 1 C: 2\n\t\t}\n"), 16,
         "unexpected text \"B: 0 A: 1 C: 2\""},
        {"entry-not-taken", header + mesh(triangle + "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 1 0.5 0.5\n\t\t}\n"),
         16, "a missing field (3 of 4 read)"},
        {"entry-not-taken",
         header + mesh(triangle + "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 4294967297 0 0 0\n\t\t}\n"), 16,
         "a number beyond 32 bits"},
        {"entry-out-of-range", header + mesh(triangle + "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 3 0 0 0\n\t\t}\n"),
         16, "outside 0 to 2"},
        {"entry-out-of-range", header + mesh("\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t}\n" + triangle),
         6, "before its count line"},
        {"count-mismatch",
         header + mesh("\t\t*MESH_NUMVERTEX 5\n" + triangle.substr(triangle.find("\t\t*MESH_NUMFACES"))), 5,
         "announces 5 vertices, but its vertex list filled 3"},
        {"texture-before-vertices",
         header + mesh(triangle + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 2\n\t\t}\n" +
                       "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t}\n"),
         15, "before any texture vertex list"},
        {"last-line-unread",
         header + "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 1 2 3", 6,
         "no line end"},
        {"list-discarded", header + mesh(triangle + "\t\t*MESH_NUMVERTEX 3\n"), 15, "3 entries stored since line 5"},
        {"mixed-objects", header + mesh(triangle, "First") + mesh("\t\t*MESH_NUMVERTEX 1\n", "Second"), 17,
         "vertices come from object \"Second\""},
        {"not-ase-text", mesh(triangle), 1, "no *3DSMAX_ASCIIEXPORT line"},
        {"not-ase-text", "\xef\xbb\xbf" + header + mesh(triangle), 1, "UTF-8 byte-order mark"},
        {"not-ase-text", std::string("\xff\xfe*\0003\0D\0", 8), 1, "UTF-16"},
        {"not-ase-text", std::string("\x1f\x8b\x08\x00\x00\x00", 6), 1, "gzip"},
        {"not-ase-text", std::string("PK\x03\x04\x14\x00", 6), 1, "zip"},
        {"not-ase-text", header + std::string("*COMMENT \"a\0b\"\n", 15) + mesh(triangle), 1, "NUL bytes"},
        {"not-ase-text", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1, "no *3DSMAX_ASCIIEXPORT line"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const report::FileReport r = check_text(dir, c.text);
        SCOPED_TRACE(std::string(c.kind) + " / " + c.says);
        EXPECT_EQ(r.outcome, report::Outcome::warnings) << kinds_of(r);
        bool found = false;
        for (const auto& w : r.warnings) {
            if (w.kind != c.kind || w.text.find(c.says) == std::string::npos) continue;
            found = true;
            EXPECT_EQ(w.line, c.line) << w.text;
        }
        EXPECT_TRUE(found) << kinds_of(r);
    }
}

TEST(Check, AFileThatConvertsWholeIsClean) {
    for (const std::string& path : {fixtures + "/triangle.ase", std::string(FACETOR_EXAMPLES) + "/box.ase"}) {
        const report::FileReport r = report::check_ase_file(path.c_str());
        EXPECT_EQ(r.outcome, report::Outcome::clean) << path << ": " << kinds_of(r);
        EXPECT_TRUE(r.warnings.empty()) << path;
    }
    const report::FileReport r = report::check_ase_file((fixtures + "/triangle.ase").c_str());
    EXPECT_EQ(r.smf_vertices, 3);
    EXPECT_EQ(r.smf_faces, 1);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.vertices_from, 0);
    EXPECT_EQ(r.faces_from, 0);
    EXPECT_EQ(r.objects[0].taken[0], 3u);  // vertex entries
}

TEST(Check, ExitStatusIsTheWorstOverAllFiles) {
    TempDir dir;
    write_file(dir / "clean.ase", read_file(fixtures + "/triangle.ase"));
    write_file(dir / "lossy.ase", header + mesh(triangle, "A") + mesh(triangle, "B"));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"clean.ase"}, 0},
        {{"lossy.ase"}, 1},
        {{"clean.ase", "lossy.ase"}, 1},
        {{"missing.ase"}, 2},
        {{"lossy.ase", "missing.ase", "clean.ase"}, 2},
        {{"--json", "clean.ase"}, 0},
        {{"--json", "lossy.ase"}, 1},
        {{}, 2},
        {{"--frobnicate", "clean.ase"}, 2},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(FACETOR_CHECK_BINARY, c.args, dir.path());
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.output << run.errors;
    }
    const ProgramRun text = run_program(FACETOR_CHECK_BINARY, {"lossy.ase"}, dir.path());
    EXPECT_NE(text.output.find("lossy.ase:20: warning: "), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("[object-replaced]\n"), std::string::npos) << text.output;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clean.ase", "lossy.ase"})) << "the check writes nothing";
}

TEST(Check, JsonReadsBackWhateverBytesTheNamesHold) {
    TempDir dir;
    // An unquoted name: a quote, a backslash, a tab (a space in an unquoted
    // value), bytes that are not UTF-8, UTF-8, a control character.
    const std::string odd = "q\"b\\s\tt\xe9\xff\xc3\xa9\x01z";
    write_file(dir / "odd.ase", header + mesh(triangle, odd));
    write_file(dir / "lossy.ase", header + mesh(triangle, "A") + mesh(triangle, "B"));
    const ProgramRun run =
        run_program(FACETOR_CHECK_BINARY, {"--json", "odd.ase", "lossy.ase", "none.ase"}, dir.path());
    EXPECT_EQ(run.status, 2);
    const json doc = json::parse(run.output);  // throws, failing the test, on anything that is not JSON
    ASSERT_EQ(doc["files"].size(), 3u);
    const json& first = doc["files"][0];
    EXPECT_EQ(first["file"], "odd.ase");
    EXPECT_EQ(first["status"], "clean");
    EXPECT_EQ(first["smf"]["vertices"], 3);
    EXPECT_EQ(first["smf"]["faces"], 1);
    // Valid UTF-8 comes back as it was; a byte that is not UTF-8 as the character of its code.
    EXPECT_EQ(first["objects"][0]["name"].get<std::string>(), "q\"b\\s t\xc3\xa9\xc3\xbf\xc3\xa9\x01z");
    EXPECT_EQ(first["objects"][0]["line"], 2);
    EXPECT_EQ(first["objects"][0]["taken"]["vertex"], 3);
    const json& second = doc["files"][1];
    EXPECT_EQ(second["status"], "warnings");
    ASSERT_GE(second["warnings"].size(), 1u);
    EXPECT_EQ(second["warnings"][0]["kind"], "object-replaced");
    EXPECT_EQ(second["warnings"][0]["line"], 20);
    EXPECT_EQ(second["smf"]["vertices_from"], 1);
    EXPECT_EQ(doc["files"][2]["status"], "unreadable");
    EXPECT_TRUE(doc["files"][2]["error"].is_string());
}

// Real exports that lose geometry in the ways users meet first.
TEST(Check, RealExportsThatLoseGeometrySaySo) {
    const fs::path corpus = FACETOR_CORPUS;
    struct Case {
        const char* file;
        int status;
        const char* kind;  // a warning that must be among those given, or "" for none at all
    };
    const Case cases[] = {
        {"darkradiant-single-triangle.ase", 0, ""},
        {"trem-uncreation01.ase", 1, "[object-replaced]"},
        {"unv-moonbase-utilitylamp.ase", 1, "[unclosed-block]"},
        {"gtkradiant-wedge45.ase", 1, "[entry-not-taken]"},
    };
    for (const auto& c : cases) {
        const fs::path path = corpus / c.file;
        if (!fs::exists(path)) GTEST_SKIP() << "no corpus file " << path << ": corpus tests skipped";
        const ProgramRun run = run_program(FACETOR_CHECK_BINARY, {path.string()});
        EXPECT_EQ(run.status, c.status) << c.file;
        if (*c.kind == '\0') {
            EXPECT_EQ(run.output.find(": warning: "), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find(c.kind), std::string::npos) << c.file;
        }
    }
}

// The check's counts are the count line facetor writes, file by file.
TEST(Check, AgreesWithTheConversionOnEveryRealExport) {
    const fs::path corpus = FACETOR_CORPUS;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".ase") files.push_back(e.path().string());
    if (files.empty()) GTEST_SKIP() << "no ASE corpus at " << corpus << ": corpus tests skipped";
    std::sort(files.begin(), files.end());
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), files.begin(), files.end());
    const json doc = json::parse(run_program(FACETOR_CHECK_BINARY, args).output);
    ASSERT_EQ(doc["files"].size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        TempDir dir;
        const std::string output = dir / "out.smf";
        const char* argv[] = {"facetor", files[i].c_str(), output.c_str()};
        CapturedLog log;
        ASSERT_EQ(driver::run_conversion(3, argv, *std::make_unique<Conversion>(), log.sink()), 0) << files[i];
        std::istringstream smf(read_file(output));
        std::string line;
        for (int n = 0; n < 4; ++n) std::getline(smf, line);  // the count line is the fourth
        const json& counts = doc["files"][i]["smf"];
        EXPECT_EQ(line,
                  std::to_string(counts["vertices"].get<long>()) + " " + std::to_string(counts["faces"].get<long>()))
            << files[i];
    }
}

}  // namespace
