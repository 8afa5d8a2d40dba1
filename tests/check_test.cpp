// SPDX-License-Identifier: MIT
// facetor-check: a small file per kind of warning, the clean case, the exit
// statuses, the JSON read back by a JSON parser, and on the real exports the
// one promise that matters most: the check and facetor never disagree about
// what the SMF holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "driver/conversion_run.hpp"
#include "test_support.hpp"

#ifndef _WIN32
#include <sys/stat.h>

#include <csignal>
#endif

namespace {

using namespace facetor;
using namespace facetor::testing;
using nlohmann::json;

const std::string fixtures = FACETOR_FIXTURES;

// An object with its name as given (quote it to get a quoted value) and its mesh.
std::string mesh(const std::string& body, const std::string& name = "\"Box\"") {
    return "*GEOMOBJECT {\n\t*NODE_NAME " + name + "\n\t*MESH {\n" + body + "\t}\n}\n";
}
const std::string header = ase_header;
const std::string triangle = ase_triangle;

report::FileReport check_text(const TempDir& dir, const std::string& bytes) {
    write_file(dir / "in.ase", bytes);
    return report::check_ase_file((dir / "in.ase").c_str());
}

std::string kinds_of(const report::FileReport& r) {
    std::string all;
    for (const auto& w : r.warnings) all += (all.empty() ? "" : " ") + w.kind + "@" + std::to_string(w.line);
    return all;
}

// An unclosed block after which no line starts a top-level keyword at the
// left margin: the warning names no place where its layout ends.
TEST(Check, AnUnclosedBlockAtTheEndNamesNoLayoutEnd) {
    TempDir dir;
    const report::FileReport r = check_text(dir, header + mesh(triangle) + "*MATERIAL_LIST {\n\t*MATERIAL 0 {\n\t}\n");
    ASSERT_EQ(r.warnings.size(), 1u) << kinds_of(r);
    EXPECT_EQ(r.warnings[0].kind, "unclosed-block");
    EXPECT_EQ(r.warnings[0].text.find("by its layout"), std::string::npos) << r.warnings[0].text;
    EXPECT_EQ(r.warnings[0].margin_line, 0u);
}

// A count of 0 is a count: "0 faces", where an object without a count line
// announces "no faces".
TEST(Check, AnnouncedZeroIsToldFromNothingAnnounced) {
    TempDir dir;
    const std::string no_faces = triangle.substr(0, triangle.find("\t\t*MESH_NUMFACES"));
    const report::FileReport zero = check_text(dir, header + mesh(no_faces + "\t\t*MESH_NUMFACES 0\n"));
    EXPECT_NE(report::as_text(zero).find("announces 3 vertices and 0 faces"), std::string::npos)
        << report::as_text(zero);
    const report::FileReport none = check_text(dir, header + mesh(no_faces));
    EXPECT_NE(report::as_text(none).find("announces 3 vertices and no faces"), std::string::npos)
        << report::as_text(none);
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
        // An indented top-level keyword (line 3) is not where the layout ends.
        {"unclosed-block", header + "*MATERIAL_LIST {\n\t*COMMENT \"x\"\n*MATERIAL 0 {\n}\n" + mesh(triangle), 2,
         "the *MATERIAL_LIST block opened here is never closed"},
        {"unclosed-block", header + "*MATERIAL_LIST {\n\t*COMMENT \"x\"\n*MATERIAL 0 {\n}\n" + mesh(triangle), 2,
         "by its layout it ends before line 6"},
        // The first object's '}' is indented, so the second lies inside it.
        {"object-not-entered",
         header + mesh(triangle, "First").substr(0, mesh(triangle, "First").size() - 2) + "\t}\n" +
             mesh(triangle, "Second"),
         17, "whose closing '}' is not in the first column"},
        {"object-not-entered", header + "*GEOMOBJECT {\n\t*MESH {\n" + triangle + mesh(triangle, "Second"), 14,
         "inside the mesh of"},
        {"object-not-entered",
         header + "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n" +
             mesh(triangle, "Second"),
         7, "inside a list of"},
        {"entry-not-taken", header + mesh(triangle + "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1\n\t\t}\n"),
         16, "1 face line not taken, from here on: a missing field (3 of 4 read)"},
        {"texture-outside-table",
         header + mesh(triangle + "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t}\n" +
                       "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 4096 0\n\t\t}\n"),
         19, "outside the texture table's 0 to 4095"},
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
        // A keyword joined to its brace is another keyword to its reader.
        {"keyword-joined-to-brace", header + "*GEOMOBJECT{\n\t*MESH {\n" + triangle + "\t}\n}\n", 2,
         "*GEOMOBJECT has its '{' joined to it"},
        {"keyword-joined-to-brace", header + "*GEOMOBJECT {\n\t*MESH{\n" + triangle + "\t}\n}\n", 3,
         "*MESH has its '{' joined to it"},
        {"keyword-joined-to-brace",
         header + mesh("\t\t*MESH_NUMVERTEX 1\n\t\t*MESH_VERTEX_LIST{\n\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t}\n"), 6,
         "*MESH_VERTEX_LIST has its '{' joined to it"},
        // A stray '{' in *NODE_TM: the skip runs on past the mesh.
        {"mesh-in-skipped-block",
         header + "*GEOMOBJECT {\n\t*NODE_TM {\n\t\t*TM_ANIMATION {\n\t}\n\t*MESH {\n" + triangle + "\t}\n}\n", 6,
         "a *MESH inside the skipped *NODE_TM block"},
        {"texture-vertex-missing",
         header + mesh(triangle + "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t}\n" +
                       "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 7 8 9\n\t\t}\n"),
         19, "1 texture face entry names texture vertices that no texture vertex entry gave"},
        {"entry-out-of-range",
         header + mesh(triangle + "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 4096 0.5 0.5 0\n\t\t}\n"), 16,
         "1 texture vertex entry not stored, from here on: the number lies outside the texture table's 0 to 4095"},
        {"entry-out-of-range",
         header + mesh("\t\t*MESH_NUMVERTEX 1\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 0 0 0\n"
                       "\t\t\t*MESH_VERTEX 1 0 0 0\n\t\t}\n"),
         8, "the number lies outside 0 to 0"},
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
        EXPECT_TRUE(r.smf_written);
        bool found = false;
        for (const auto& w : r.warnings) {
            if (w.kind != c.kind || w.text.find(c.says) == std::string::npos) continue;
            found = true;
            EXPECT_EQ(w.line, c.line) << w.text;
        }
        EXPECT_TRUE(found) << kinds_of(r);
    }
}

std::string object_text(const std::string& name) { return mesh(triangle, name); }

// What looks like the shapes above but loses nothing: a *MESH_ANIMATION's
// meshes (frames, skipped by facetor as by every reader of the object's
// mesh), and face count lines outside any mesh, which announce nothing.
TEST(Check, AnimationMeshesAndCountsOutsideAMeshAreNoLoss) {
    TempDir dir;
    const std::string animated = "*GEOMOBJECT {\n\t*NODE_NAME \"Box\"\n\t*MESH {\n" + triangle +
                                 "\t}\n\t*MESH_ANIMATION {\n\t\t*MESH {\n\t\t\t*MESH_NUMFACES 4\n\t\t}\n\t}\n}\n";
    const report::FileReport a = check_text(dir, header + animated);
    EXPECT_EQ(a.outcome, report::Outcome::clean) << kinds_of(a);
    const report::FileReport outside = check_text(
        dir, header + "*MESH_NUMFACES 12\n*GEOMOBJECT {\n\t*MESH_NUMFACES 7\n\t*MESH {\n" + triangle + "\t}\n}\n");
    EXPECT_EQ(outside.outcome, report::Outcome::clean) << kinds_of(outside);
    EXPECT_EQ(outside.faces_announced, 1u);
    EXPECT_NE(report::as_text(outside).find("keeps 1 of 1 announced faces (100 %)"), std::string::npos)
        << report::as_text(outside);
    // An object skipped whole is told of once, by its own warning, not once
    // more for its mesh.
    const std::string first = object_text("First");
    const report::FileReport nested =
        check_text(dir, header + first.substr(0, first.size() - 2) + "\t}\n" + object_text("Second"));
    EXPECT_EQ(kinds_of(nested), "object-not-entered@17");
}

// A face none of whose texture corners holds a value from the file is a
// face without texture, whether the table lacks them or the list never gave
// them; one with a corner given is not.
TEST(Check, FacesWithoutTextureAreThoseWithNoCornerGiven) {
    TempDir dir;
    const std::string tvert = "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t}\n";
    const auto with = [&](const std::string& tface) {
        return check_text(dir, header + mesh(triangle + tvert + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE " + tface +
                                             "\n\t\t}\n"));
    };
    EXPECT_EQ(with("0 7 8 9").faces_without_texture, 1u);
    EXPECT_EQ(with("0 7 4096 9").faces_without_texture, 1u);
    const report::FileReport partly = with("0 0 8 9");
    EXPECT_EQ(partly.faces_without_texture, 0u);
    EXPECT_EQ(partly.outcome, report::Outcome::warnings) << kinds_of(partly);  // two corners still lack theirs
    EXPECT_EQ(with("0 0 0 0").outcome, report::Outcome::clean);
    EXPECT_NE(report::as_json({with("0 7 8 9")}).find("\"reason\": \"not-given\""), std::string::npos);
}

// An object replaced before it had faces loses 0 of them, which the JSON
// says: 0 is not "none".
TEST(Check, AReplacedObjectWithoutFacesLosesZeroFacesInTheJson) {
    TempDir dir;
    const report::FileReport r =
        check_text(dir, header + mesh("\t\t*MESH_NUMVERTEX 2\n", "First") + mesh(triangle, "Second"));
    ASSERT_EQ(r.warnings.size(), 1u) << kinds_of(r);
    EXPECT_EQ(r.warnings[0].kind, "object-replaced");
    EXPECT_EQ(r.warnings[0].lost_vertices, 2);
    EXPECT_EQ(r.warnings[0].lost_faces, 0);
    const std::string json_text = report::as_json({r});
    EXPECT_NE(json_text.find("\"lost_vertices\": 2, \"lost_faces\": 0"), std::string::npos) << json_text;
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

// The check's counts are the count line facetor writes, file by file, and
// the run's totals add them up.
// The faces that a file's "*MESH_NUMFACES" lines announce, wherever they
// stand, read as atoi reads them (negative ones as none).
long announced_faces(const std::string& path) {
    std::istringstream lines(read_file(path));
    long total = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        long count = 0;
        if (words >> keyword && keyword == "*MESH_NUMFACES" && words >> count && count > 0) total += count;
    }
    return total;
}

// 18172 as "18,172".
std::string grouped(long n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
    return digits;
}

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
    long kept = 0, announced = 0, clean = 0, lossy = 0;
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
        std::istringstream numbers(line);
        long vertices = 0, faces = 0;
        numbers >> vertices >> faces;
        kept += faces;
        announced += announced_faces(files[i]);
        (doc["files"][i]["status"] == "clean" ? clean : lossy) += 1;
    }
    // The text report of the whole corpus ends with the run's totals: the
    // faces kept are the SMFs' own, and every *MESH_NUMFACES line counts.
    std::vector<std::string> text_args(files.begin(), files.end());
    const ProgramRun text = run_program(FACETOR_CHECK_BINARY, text_args);
    const std::string totals = std::to_string(files.size()) + " files: " + std::to_string(clean) + " clean, " +
                               std::to_string(lossy) + " with warnings; faces kept " + grouped(kept) + " of " +
                               grouped(announced) + "\n";
    EXPECT_TRUE(text.output.ends_with("\n" + totals)) << totals << text.output.substr(text.output.size() - 200);
}

// A second texture face list: each list that reads the table before any
// texture vertex list filled it is warned about once, at its own line, and
// one that comes after such a list is not.
TEST(Check, EachTextureFaceListIsJudgedOnItsOwn) {
    const std::string tfaces = "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 2\n\t\t}\n";
    const std::string tverts = "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t}\n";
    struct Case {
        std::string body;
        std::vector<std::uint64_t> lines;  // of the texture-before-vertices warnings
    };
    const Case cases[] = {
        {triangle + tfaces + tfaces, {15, 18}},
        {triangle + tfaces + tverts + tfaces, {15}},
        {triangle + tverts + tfaces + tfaces, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const report::FileReport r = check_text(dir, header + mesh(c.body));
        std::vector<std::uint64_t> lines;
        for (const auto& w : r.warnings)
            if (w.kind == "texture-before-vertices") lines.push_back(w.line);
        EXPECT_EQ(lines, c.lines) << kinds_of(r);
    }
}

// How much of the announced geometry the SMF keeps, per file and per run.
TEST(Check, FacesAnnouncedKeptZeroFilledAndWithoutTexture) {
    const std::string three_vertices =
        "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t\t*MESH_VERTEX 1 1 0 0\n"
        "\t\t\t*MESH_VERTEX 2 0 1 0\n\t\t}\n";
    const std::string one_face = "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2\n\t\t}\n";
    const std::string textures =
        "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t}\n"
        "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 4096 4097 9999\n"
        "\t\t\t*MESH_TFACE 1 0 4096 0\n\t\t}\n";
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t announced, kept, zero_filled, without_texture;
        const char* summary;  // a part of the summary line
    };
    const Case cases[] = {
        {"whole", header + mesh(triangle), 1, 1, 0, 0, "it keeps 1 of 1 announced faces (100 %); 0 warnings"},
        {"one of two faces written as zeros", header + mesh(three_vertices + "\t\t*MESH_NUMFACES 2\n" + one_face), 2, 2,
         1, 0, "2 faces (1 written as zeros)"},
        {"every face written as zeros", header + mesh(three_vertices + "\t\t*MESH_NUMFACES 2\n"), 2, 2, 2, 0,
         "2 faces (all written as zeros)"},
        {"a replaced object",
         header + mesh(triangle, "A") + mesh(three_vertices + "\t\t*MESH_NUMFACES 2\n" + one_face, "B"), 3, 2, 1, 0,
         "it keeps 2 of 3 announced faces (66 %)"},
        {"a count in a skipped block", header + "*GROUP {\n" + mesh(triangle) + "}\n" + mesh(triangle), 2, 1, 0, 0,
         "it keeps 1 of 2 announced faces (50 %)"},
        {"texture vertices beyond the table",
         header + mesh(three_vertices + "\t\t*MESH_NUMFACES 2\n" + one_face +
                       "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 1: A: 0 B: 1 C: 2\n\t\t}\n" + textures),
         2, 2, 0, 1, "1 of them without texture coordinates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const report::FileReport r = check_text(dir, c.text);
        EXPECT_EQ(r.faces_announced, c.announced);
        EXPECT_EQ(r.faces_kept, c.kept);
        EXPECT_EQ(r.faces_zero_filled, c.zero_filled);
        EXPECT_EQ(r.faces_without_texture, c.without_texture);
        EXPECT_NE(report::as_text(r).find(c.summary), std::string::npos) << report::as_text(r);
    }
    TempDir dir;
    write_file(dir / "clean.ase", header + mesh(triangle));
    write_file(dir / "zeros.ase", header + mesh(three_vertices + "\t\t*MESH_NUMFACES 2\n"));
    const ProgramRun one = run_program(FACETOR_CHECK_BINARY, {"clean.ase"}, dir.path());
    EXPECT_EQ(one.output.find(" files: "), std::string::npos) << "one file has no totals line";
    const ProgramRun run = run_program(FACETOR_CHECK_BINARY, {"clean.ase", "zeros.ase", "none.ase"}, dir.path());
    EXPECT_TRUE(run.output.ends_with("\n3 files: 1 clean, 1 with warnings, 1 unreadable; faces kept 3 of 3\n"))
        << run.output;
}

// A hint follows the first warning of its kind in a file; the later ones of
// that kind (a file of hundreds of replaced objects) do without it.
TEST(Check, TextReportIsInLineOrderWithAHintPerWarningKind) {
    TempDir dir;
    write_file(dir / "in.ase", header + mesh(triangle, "A") + mesh(triangle, "B") + mesh(triangle, "C"));
    const ProgramRun run = run_program(FACETOR_CHECK_BINARY, {"in.ase"}, dir.path());
    std::istringstream lines(run.output);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t note = line.find(": note: "), warning = line.find(": warning: ");
        if (note == std::string::npos && warning == std::string::npos)
            got.push_back(line);  // what the file holds, and what the SMF keeps of it
        else
            got.push_back(line.substr(0, std::min(note, warning) + (note < warning ? 8 : 11)));
    }
    const std::vector<std::string> expected = {
        "in.ase:2: note: ",  "in.ase:17: note: ",    "in.ase:20: warning: ", "in.ase:20: note: ",
        "in.ase:32: note: ", "in.ase:35: warning: ", "in.ase: note: ",
        "in.ase: holds: 3 objects (3 with faces, 3 faces); 0 materials; no textures; no normals; no colours; no "
        "animation",
        "in.ase: the SMF keeps: object \"C\" (line 32): its faces; not the materials, textures, normals, colours, "
        "names, places or animation"};
    EXPECT_EQ(got, expected) << run.output;
    EXPECT_NE(run.output.find("in.ase:20: note: hint: facetor converts the last object"), std::string::npos)
        << run.output;
}

// The kinds of warning: one table in the code, every one with a hint, and
// the manual lists exactly those.
TEST(Check, TheManualListsEveryWarningKindAndNoOther) {
    std::set<std::string> in_code;
    for (const auto& k : report::warning_kinds) {
        in_code.insert(k.name);
        EXPECT_GT(std::string(k.hint).size(), 10u) << k.name;
    }
    EXPECT_EQ(in_code.size(), std::size(report::warning_kinds)) << "each name once";
    // In the WARNINGS section each kind is a ".TP" item: ".B object\-replaced".
    std::istringstream manual(read_file(std::string(FACETOR_DOC) + "/facetor-check.1"));
    std::set<std::string> in_manual;
    bool in_section = false, item = false;
    for (std::string line; std::getline(manual, line);) {
        if (line.starts_with(".SH")) in_section = line == ".SH WARNINGS";
        if (in_section && item && line.starts_with(".B ")) {
            std::string name;  // roff's "\-" is a plain "-"
            for (std::size_t i = 3; i < line.size(); ++i)
                if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')) name += line[i];
            in_manual.insert(name);
        }
        item = line == ".TP";
    }
    EXPECT_EQ(in_manual, in_code);
    // And the schema's list of kinds.
    const json schema = json::parse(read_file(std::string(FACETOR_DOC) + "/facetor-check.schema.json"));
    std::set<std::string> in_schema;
    for (const auto& k : schema["$defs"]["warning"]["properties"]["kind"]["enum"])
        in_schema.insert(k.get<std::string>());
    EXPECT_EQ(in_schema, in_code);
}

TEST(Check, JsonGivesTheNumbersAsFields) {
    TempDir dir;
    write_file(dir / "one.ase", header + mesh(triangle));
    write_file(dir / "lossy.ase",
               header + mesh(triangle, "A") +
                   mesh(triangle + "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1\n"
                                   "\t\t\t*MESH_FACE 0 A: 0 B: 1 C: 2\n\t\t\t*MESH_FACE 0 A: 0 B: 1 C: 2\n\t\t}\n",
                        "B") +
                   "*MATERIAL_LIST {\n");
    write_file(dir / "huge.ase", header + "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 3\n*MESH_NUMFACES 2147483647510\n");
    const ProgramRun run =
        run_program(FACETOR_CHECK_BINARY, {"--json", "one.ase", "lossy.ase", "huge.ase"}, dir.path());
    const json doc = json::parse(run.output);
    const json& one = doc["files"][0];
    // The first object is index 0, not null.
    EXPECT_EQ(one["smf"]["vertices_from"], 0);
    EXPECT_EQ(one["smf"]["faces_from"], 0);
    EXPECT_EQ(one["objects"][0]["in_smf"], true);
    EXPECT_EQ(one["faces_announced"], 1);
    EXPECT_EQ(one["faces_kept"], 1);
    const json& lossy = doc["files"][1];
    EXPECT_EQ(lossy["objects"][0]["in_smf"], false);
    EXPECT_EQ(lossy["objects"][1]["in_smf"], true);
    EXPECT_EQ(lossy["objects"][1]["not_taken"]["face"], 3);
    std::map<std::string, json> by_reason;
    for (const json& w : lossy["warnings"]) {
        EXPECT_TRUE(w["hint"].is_string() && !w["hint"].get<std::string>().empty()) << w;
        if (w["kind"] == "object-replaced") {
            EXPECT_EQ(w["lost_vertices"], 3);
            EXPECT_EQ(w["lost_faces"], 1);
        }
        if (w["kind"] == "entry-not-taken") by_reason[w["reason"].get<std::string>()] = w;
        if (w["kind"] == "unclosed-block") {
            EXPECT_EQ(w["keyword"], "*MATERIAL_LIST");
            EXPECT_TRUE(w["margin_line"].is_null());
        }
    }
    ASSERT_EQ(by_reason.size(), 2u) << lossy["warnings"];
    EXPECT_EQ(by_reason["missing-field"]["count"], 1);
    EXPECT_EQ(by_reason["missing-field"]["first_line"], 31);
    EXPECT_EQ(by_reason["no-colon"]["count"], 2);
    EXPECT_EQ(by_reason["no-colon"]["first_line"], 32);
    // Where facetor cannot make an array it writes no SMF, and says so as here.
    const json& huge = doc["files"][2];
    EXPECT_EQ(huge["status"], "unreadable");
    EXPECT_TRUE(huge["smf"].is_null());
    EXPECT_NE(huge["error"].get<std::string>().find("facetor writes no SMF: it ends with \"** Could not allocate "
                                                    "2147483647510 **\""),
              std::string::npos)
        << huge["error"];
    EXPECT_EQ(run.status, 2);
}

// Strings in the JSON at the edges of UTF-8: what is valid stays, every
// other byte stands for the character of its code.
TEST(Check, JsonStringsAtTheUtf8Boundaries) {
    struct Case {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"\x7f", "\"\\u007f\""},
        {"\x80", "\"\\u0080\""},                                   // a continuation byte alone
        {"\xc1\xbf", "\"\\u00c1\\u00bf\""},                        // an overlong two-byte form
        {"\xc2\x80", "\"\xc2\x80\""},                              // U+0080, the first two-byte character
        {"\xdf\xbf", "\"\xdf\xbf\""},                              // U+07FF
        {"\xe0\x9f\xbf", "\"\\u00e0\\u009f\\u00bf\""},             // overlong three-byte U+07FF
        {"\xe0\xa0\x80", "\"\xe0\xa0\x80\""},                      // U+0800
        {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},                      // U+D7FF
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate
        {"\xef\xbf\xbf", "\"\xef\xbf\xbf\""},                      // U+FFFF, the last three-byte lead
        {"\xef\xbf", "\"\\u00ef\\u00bf\""},                        // cut short
        {"\xf0\x8f\xbf\xbf", "\"\\u00f0\\u008f\\u00bf\\u00bf\""},  // overlong four-byte
        {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},              // U+10000
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},              // U+10FFFF
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // beyond Unicode
        {"\xf5\x80\x80\x80", "\"\\u00f5\\u0080\\u0080\\u0080\""},
        {"a\xe0"
         "b",
         "\"a\\u00e0b\""},  // a lead followed by no continuation
    };
    for (const auto& c : cases) {
        const std::string got = report::json_string(c.bytes);
        EXPECT_EQ(got, c.json);
        EXPECT_TRUE(json::accept(got)) << got;
    }
}

TEST(Check, DoubleDashEndsTheOptions) {
    TempDir dir;
    write_file(dir / "-dash.ase", header + mesh(triangle));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;  // a part of it
    } cases[] = {
        {{"--", "-dash.ase"}, 0, "-dash.ase: note: the SMF will hold 3 vertices and 1 face"},
        {{"-dash.ase"}, 2, ""},
        {{"--", "--json"}, 2, "--json: error: cannot be opened"},
        {{"--json", "--", "-dash.ase"}, 0, "{\"files\": ["},
        {{"--", "--help"}, 2, "--help: error: cannot be opened"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = run_program(FACETOR_CHECK_BINARY, c.args, dir.path());
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.output << run.errors;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

#ifndef _WIN32
// A report that cannot be written is a failure, whatever the files held.
TEST(Check, StatusIsTwoWhenTheReportCannotBeWritten) {
    TempDir dir;
    write_file(dir / "clean.ase", header + mesh(triangle));
    struct Case {
        RunOptions::Output output;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {RunOptions::Output::discarded, {"clean.ase"}, 0},  // the control: written, to nowhere
        {RunOptions::Output::closed, {"clean.ase"}, 2},
        {RunOptions::Output::full, {"clean.ase"}, 2},
        {RunOptions::Output::closed, {"--json", "clean.ase"}, 2},
        {RunOptions::Output::full, {"--json", "clean.ase"}, 2},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.program = FACETOR_CHECK_BINARY;
        options.cwd = dir.path();
        options.standard_output = c.output;
        const ProgramRun run = run_facetor_with(options, c.args);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, c.status) << static_cast<int>(c.output) << " " << c.args[0] << ": " << run.errors;
    }
}

// The count line of the SMF that facetor writes for `input` (a path that
// facetor opens once), run in `cwd`.
std::string facetor_count_line(const std::string& input, const TempDir& cwd) {
    const ProgramRun run = run_facetor({input, "out.smf"}, cwd.path());
    EXPECT_EQ(run.status, 0) << run.output;
    std::istringstream smf(read_file(cwd / "out.smf"));
    std::string line;
    for (int n = 0; n < 4; ++n) std::getline(smf, line);
    return line;
}

std::string json_count_line(const std::string& output) {
    const json doc = json::parse(output);
    const json& smf = doc["files"][0]["smf"];
    EXPECT_TRUE(doc["files"][0]["warnings"].empty()) << output;
    return std::to_string(smf["vertices"].get<long>()) + " " + std::to_string(smf["faces"].get<long>());
}

// Feeds `bytes` into the FIFO at `path` from a child: it opens the FIFO
// (which waits for a reader), writes, closes and ends.
pid_t feed_fifo(const std::string& path, const std::string& bytes) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

// A pipe, a process substitution and a FIFO give up their bytes once: the
// check's counts are facetor's on the same stream, and the file's first
// bytes are judged from the same read.
TEST(Check, StreamsAreReadOnceAndAgreeWithTheConversion) {
    TempDir dir;
    const std::string bytes = header + mesh(triangle);
    write_file(dir / "in.ase", bytes);
    const std::string expected = facetor_count_line("in.ase", dir);
    ASSERT_EQ(expected, "3 1");
    const std::string check = FACETOR_CHECK_BINARY, facetor = FACETOR_BINARY;
    struct Case {
        const char* what;
        std::string script;  // $0 the input, $1 the program, $2 the emulator of a cross build or nothing
    } cases[] = {
        {"a pipe", "cat \"$0\" | $2 \"$1\" --json /dev/stdin"},
        {"a process substitution", "$2 \"$1\" --json <(cat \"$0\")"},
    };
    for (const auto& c : cases) {
        const ProgramRun run =
            run_host_program("/bin/bash", {"-c", c.script, "in.ase", check, emulator_prefix}, dir.path());
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.output << run.errors;
        EXPECT_EQ(json_count_line(run.output), expected) << c.what;
    }
    const ProgramRun piped =
        run_host_program("/bin/bash",
                         {"-c", "cat \"$0\" | $2 \"$1\" /dev/stdin out.smf >/dev/null && sed -n 4p out.smf", "in.ase",
                          facetor, emulator_prefix},
                         dir.path());
    EXPECT_EQ(piped.output, expected + "\n");

    const std::string fifo = dir / "f.ase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should a program open the FIFO a second time, that open would wait for
    // a writer forever: a late writer of nothing ends the wait, and the test
    // then fails on the counts instead of hanging.
    const pid_t late = ::fork();
    if (late == 0) {
        ::sleep(30);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ::_exit(fd >= 0 ? 0 : 1);
    }
    for (const std::string& program : {check, facetor}) {
        const pid_t writer = feed_fifo(fifo, bytes);
        const ProgramRun run = program == check ? run_program(check, {"--json", "f.ase"}, dir.path())
                                                : run_facetor({"f.ase", "out.smf"}, dir.path());
        ::waitpid(writer, nullptr, 0);
        EXPECT_EQ(run.status, 0) << program << ": " << run.output << run.errors;
        if (program == check) {
            EXPECT_EQ(json_count_line(run.output), expected);
        } else {
            std::istringstream smf(read_file(dir / "out.smf"));
            std::string line;
            for (int n = 0; n < 4; ++n) std::getline(smf, line);
            EXPECT_EQ(line, expected);
        }
    }
    ::kill(late, SIGKILL);
    ::waitpid(late, nullptr, 0);
}

// Under every address-space limit from the one where it starts to well past
// the one where it succeeds: no signal, and each run ends with the report,
// facetor's own allocation failure (no SMF written), or the check's out of
// memory message with status 2.
TEST(Check, LowMemoryEndsWithItsOwnMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so no address-space limit can be set";
#endif
    if (emulated)
        GTEST_SKIP() << "under a processor emulator an address-space limit applies to the emulator's own memory";
    TempDir dir;
    // 200000 vertices are 2.4 MB: a wide window where facetor's array does not fit.
    write_file(dir / "in.ase", header +
                                   "*GEOMOBJECT {\n*NODE_NAME \"A\"\n*MESH {\n*MESH_NUMVERTEX 200000\n"
                                   "*MESH_NUMFACES 2\n}\n}\n" +
                                   mesh(triangle, "B") + mesh(triangle, "C"));
    auto run_with = [&](rlim_t limit) {
        RunOptions options;
        options.program = FACETOR_CHECK_BINARY;
        options.cwd = dir.path();
        options.address_space = limit;
        return run_facetor_with(options, {"in.ase", "in.ase"});
    };
    auto lowest = [&](auto holds) {
        rlim_t low = 1 << 20, high = rlim_t{256} << 20;
        while (high - low > 4096) {
            const rlim_t mid = (low + high) / 2;
            (holds(run_with(mid)) ? high : low) = mid;
        }
        return high;
    };
    // Below the first limit the dynamic loader fails (status 127, or a
    // segmentation fault lower still): from there on the program runs.
    const rlim_t starts = lowest([](const ProgramRun& r) { return r.status != 127 && r.signal != SIGSEGV; });
    const rlim_t succeeds = lowest([](const ProgramRun& r) { return r.status == 1; });
    ASSERT_LT(starts, succeeds);
    const std::string own = "facetor-check: out of memory\n";
    // facetor's own failures where its array or its read buffer does not fit.
    const std::string facetors[] = {"facetor writes no SMF: it ends with \"** Could not allocate 200000 **\"",
                                    "facetor writes no SMF: it ends with \"** Could not read in.ase **\""};
    bool saw_own = false, saw_facetors = false;
    const rlim_t step = std::max<rlim_t>(4096, (succeeds - starts) / 200);
    for (rlim_t limit = starts; limit < succeeds + 16 * step; limit += step) {
        const ProgramRun run = run_with(limit);
        SCOPED_TRACE("address space limit " + std::to_string(limit));
        EXPECT_EQ(run.signal, 0) << run.errors;
        if (run.status == 1) {
            EXPECT_TRUE(run.output.ends_with("2 files: 0 clean, 2 with warnings; faces kept 2 of 8\n")) << run.output;
            EXPECT_EQ(run.errors, "");
            continue;
        }
        EXPECT_EQ(run.status, 2) << run.output << run.errors;
        if (run.errors == own) {
            saw_own = true;
        } else {
            EXPECT_EQ(run.errors, "");
            const bool documented =
                run.output.find(facetors[0]) != std::string::npos || run.output.find(facetors[1]) != std::string::npos;
            EXPECT_TRUE(documented) << run.output;
            saw_facetors = saw_facetors || run.output.find(facetors[0]) != std::string::npos;
        }
    }
    EXPECT_TRUE(saw_own) << "no limit where the check's own memory ran out";
    EXPECT_TRUE(saw_facetors) << "no limit where facetor's array did not fit";
}

// The JSON of every real export is valid against the schema that ships
// with the manual, checked by a real validator; so is a document that
// lacks nothing, and one that lacks `files` or a file's counts is not.
TEST(Check, JsonValidatesAgainstItsSchema) {
    const fs::path corpus = FACETOR_CORPUS;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".ase") files.push_back(e.path().string());
    if (files.empty()) GTEST_SKIP() << "no ASE corpus at " << corpus << ": corpus tests skipped";
    std::sort(files.begin(), files.end());
    TempDir dir;
    std::vector<std::string> args = {FACETOR_JSON_VALIDATOR, std::string(FACETOR_DOC) + "/facetor-check.schema.json"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string doc = dir / ("file" + std::to_string(i) + ".json");
        write_file(doc, run_program(FACETOR_CHECK_BINARY, {"--json", files[i]}).output);
        args.push_back(doc);
    }
    // The hand-made cases: every kind of warning, an unreadable file, no SMF.
    write_file(dir / "lossy.ase", header + mesh(triangle, "A") + mesh(triangle, "B") + "*MATERIAL_LIST {\n");
    write_file(dir / "huge.ase", header + "*GEOMOBJECT {\n*MESH {\n*MESH_NUMFACES 2147483647510\n");
    write_file(dir / "made.json",
               run_program(FACETOR_CHECK_BINARY, {"--json", "lossy.ase", "huge.ase", "none.ase"}, dir.path()).output);
    args.push_back(dir / "made.json");
    const ProgramRun valid = run_host_program(FACETOR_PYTHON, args);
    EXPECT_EQ(valid.status, 0) << valid.output << valid.errors;

    const json made = json::parse(read_file(dir / "made.json"));
    json no_files = made;
    no_files.erase("files");
    json no_counts = made;
    no_counts["files"][0].erase("faces_kept");
    json unknown = made;
    unknown["files"][0]["warnings"][0]["extra"] = 1;
    for (const auto& [name, doc] : {std::pair{"no-files", no_files}, {"no-counts", no_counts}, {"unknown", unknown}}) {
        const std::string path = dir / (std::string(name) + ".json");
        write_file(path, doc.dump());
        const ProgramRun invalid = run_host_program(
            FACETOR_PYTHON, {FACETOR_JSON_VALIDATOR, std::string(FACETOR_DOC) + "/facetor-check.schema.json", path});
        EXPECT_EQ(invalid.status, 1) << name << ": " << invalid.output << invalid.errors;
    }
}
#endif

}  // namespace
