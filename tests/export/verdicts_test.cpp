// SPDX-License-Identifier: MIT
// One rule for what is lost (report/verdict.hpp): every program run on the
// same broken inputs, its status and the kinds of warning it names compared
// with facetor-check's on what it read or wrote.
//
//  - facetor-export, writing facetor's mesh: exactly the check's verdict on
//    its input, naming the same kinds; input that is no ASE text refused
//    (status 2, nothing written);
//  - facetor-merge and facetor-split: the check's verdict on every file they
//    wrote (naming its kinds), or worse where they could not carry
//    something themselves; no-ASE input refused;
//  - facetor-tree: the manifest's entry and the page's row say what the
//    check says, and the entry's status follows it;
//  - and none of them changes its input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "page/report_page.hpp"
#include "report/file_report.hpp"
#include "report/verdict.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor::testing;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string header = ase_header;
const std::string triangle = ase_triangle;
const std::string textured = triangle + "\t\t*MESH_NUMTVERTEX 3\n\t\t*MESH_TVERTLIST {\n" +
                             "\t\t\t*MESH_TVERT 0 0 0 0\n\t\t\t*MESH_TVERT 1 1 0 0\n\t\t\t*MESH_TVERT 2 0 1 0\n\t\t}\n";
std::string object(const std::string& body, const std::string& name = "a") {
    return "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*MESH {\n" + body + "\t}\n}\n";
}

// `text` with a tab before each of its lines.
std::string indented(const std::string& text) {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        out.push_back('\t');
        out.append(text, start, end - start + 1);
        start = end + 1;
    }
    return out;
}

struct Fixture {
    std::string name;
    std::string bytes;
    int check_status;  // facetor-check's, pinned so that the rule is tested on a loss of each kind
    std::int64_t objects = -1;  // pinned where the count is the point
};

// One small file per kind of loss (and two that lose nothing).
std::vector<Fixture> fixtures() {
    return {
        {"clean", header + object(triangle), 0},
        {"textured", header + object(textured + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 2\n\t\t}\n"), 0},
        {"count-outside-mesh", header + "*GEOMOBJECT {\n\t*MESH_NUMFACES 12\n\t*MESH {\n" + triangle + "\t}\n}\n", 0},
        {"object-replaced", header + object(triangle, "first") + object(triangle, "second"), 1},
        {"count-mismatch", header + object("\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 2\n" +
                                           triangle.substr(triangle.find("\t\t*MESH_VERTEX_LIST"))),
         1},
        {"faces-without-colon",
         header + object(triangle.substr(0, triangle.find("\t\t*MESH_FACE_LIST")) +
                         "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0 A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n"),
         1},
        {"texture-outside-table",
         header + object(textured + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 4096\n\t\t}\n"), 1},
        {"texture-vertex-missing",
         header + object(textured + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 7 8 9\n\t\t}\n"), 1},
        // One corner given, two that no entry gives: the rewritten file keeps
        // them missing, so its check says the same.
        {"texture-vertex-partly-missing",
         header + object(textured + "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 1 8 9\n\t\t}\n"), 1},
        {"geomobject-joined", header + "*GEOMOBJECT{\n\t*NODE_NAME \"a\"\n\t*MESH {\n" + triangle + "\t}\n}\n", 1},
        {"mesh-joined", header + "*GEOMOBJECT {\n\t*NODE_NAME \"a\"\n\t*MESH{\n" + triangle + "\t}\n}\n", 1},
        {"stray-brace-in-node-tm",
         header + "*GEOMOBJECT {\n\t*NODE_NAME \"a\"\n\t*NODE_TM {\n\t\t*TM_ANIMATION {\n\t}\n\t*MESH {\n" +
             triangle + "\t}\n}\n",
         1},
        {"unclosed-block", header + "*MATERIAL_LIST {\n\t*MATERIAL 0 {\n\t}\n" + object(triangle), 1},
        {"last-line-unread", header + "*GEOMOBJECT {\n\t*MESH {\n\t\t*MESH_NUMVERTEX 1\n\t\t*MESH_VERTEX_LIST {\n" +
                                 "\t\t\t*MESH_VERTEX 0 1 2 3",
         1},
        // Objects facetor passes over: the second inside a *GROUP (the first
        // object's '}' is not in the first column, so the reader is still in
        // it) and one inside a block that is skipped.
        {"nested-objects",
         header + "*GROUP \"g\" {\n" + indented(object(triangle, "g1")) + indented(object(triangle, "g2")) +
             "}\n*SHAPEOBJECT {\n" + indented(object(triangle, "s1")) + "}\n" + object(triangle, "top"),
         1, 4},
        {"not-ase-text", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 1},
    };
}

// The kinds a program's messages name: every "[kind]" on a line that also
// holds `marker`.
std::set<std::string> kinds_named(const std::string& errors, const std::string& marker) {
    std::set<std::string> kinds;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        const std::string line = errors.substr(start, end - start);
        if (line.find(marker) != std::string::npos) {
            // "[kind]": lower-case letters, digits and '-' between brackets.
            for (std::size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
                const std::size_t close = line.find(']', open);
                if (close == std::string::npos) break;
                const std::string word = line.substr(open + 1, close - open - 1);
                const bool kind = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
                });
                if (kind) kinds.insert(word);
            }
        }
        start = end + 1;
    }
    return kinds;
}

struct Checked {
    int status = -1;
    std::string outcome;
    std::set<std::string> kinds;
    std::int64_t objects = 0;       // every *GEOMOBJECT, read by facetor or not
    std::int64_t objects_lost = 0;  // those with faces that the SMF does not hold
    std::int64_t object_faces = 0;  // the faces the objects announce, together
    std::int64_t faces_announced = 0;
};

// facetor-check on each of `files`, from its JSON.
std::vector<Checked> check(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), files.begin(), files.end());
    const ProgramRun run = run_program(FACETOR_CHECK_BINARY, args);
    std::vector<Checked> out;
    const json doc = json::parse(run.output);
    for (const json& f : doc["files"]) {
        Checked c;
        c.outcome = f["status"];
        c.status = c.outcome == "clean" ? 0 : c.outcome == "warnings" ? 1 : 2;
        for (const json& w : f["warnings"]) c.kinds.insert(w["kind"].get<std::string>());
        c.objects = static_cast<std::int64_t>(f["objects"].size());
        c.faces_announced = f["faces_announced"].get<std::int64_t>();
        const json faces_from = f["smf"].is_null() ? json() : f["smf"]["faces_from"];
        for (std::size_t i = 0; i < f["objects"].size(); ++i) {
            const json& faces = f["objects"][i]["faces"];
            if (!faces.is_null() && faces.get<std::int64_t>() > 0 && !(faces_from == json(i))) ++c.objects_lost;
            if (!faces.is_null()) c.object_faces += std::max<std::int64_t>(faces.get<std::int64_t>(), 0);
        }
        out.push_back(c);
    }
    return out;
}

// What merge and split could not carry themselves, by their own messages.
bool own_loss(const std::string& errors) {
    return errors.find("--repair would read") != std::string::npos ||
           errors.find("do not fit facetor's table") != std::string::npos;
}

struct Input {
    std::string name;
    fs::path path;
    int check_status = -1;  // pinned, or -1
    std::int64_t objects = -1;  // every *GEOMOBJECT of the file, pinned, or -1
};

// Runs every program on every input in `inputs` (folder `dir` is scratch)
// and compares the verdicts.
void compare_verdicts(const TempDir& dir, const std::vector<Input>& inputs) {
    const fs::path tree_src = dir.path() / "tree-src";
    fs::create_directories(tree_src);
    for (const Input& in : inputs) fs::copy_file(in.path, tree_src / (in.name + ".ase"));
    const ProgramRun tree = run_program(FACETOR_TREE_BINARY, {"-q", tree_src.string(), dir / "tree-out"});
    ASSERT_LE(tree.status, 1) << tree.errors;
    const json manifest = json::parse(read_file(dir / "tree-out/manifest.json"));
    const std::string page = read_file(dir / "tree-out/index.html");
    // With --merge the tree converts facetor-merge's file, which the check
    // judges; input that is no ASE text is not merged but converted as it is.
    const ProgramRun tree_merged =
        run_program(FACETOR_TREE_BINARY, {"-q", "--merge", "--no-page", tree_src.string(), dir / "tree-merged"});
    ASSERT_LE(tree_merged.status, 1) << tree_merged.errors;
    const json merged_manifest = json::parse(read_file(dir / "tree-merged/manifest.json"));

    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        const std::string input = in.path.string();
        const std::string before = read_file(input);
        const Checked c = check({input}).at(0);
        if (in.check_status >= 0) {
            ASSERT_EQ(c.status, in.check_status) << in.name;
        }
        if (in.objects >= 0) {
            EXPECT_EQ(c.objects, in.objects);
            // Each object announces its own faces, read by facetor or not.
            EXPECT_EQ(c.object_faces, c.faces_announced);
        }
        const bool not_ase = c.kinds.count("not-ase-text") > 0;
        // A texture value the input lacks stays lacking in what merge and
        // split write (never a made-up 0, 0 that checks clean).
        const bool texture_missing = c.kinds.count("texture-vertex-missing") > 0;
        const auto still_missing = [](const std::set<std::string>& kinds) {
            return kinds.count("texture-vertex-missing") > 0 || kinds.count("texture-before-vertices") > 0;
        };
        const fs::path out = dir.path() / in.name;
        fs::create_directories(out);
        // Input that is no ASE text: refused, the kind named, nothing written.
        const auto refused = [&](const ProgramRun& run, const fs::path& output) {
            EXPECT_EQ(run.status, 2) << run.errors;
            EXPECT_NE(run.errors.find("[not-ase-text]: nothing written"), std::string::npos) << run.errors;
            EXPECT_TRUE(!fs::exists(output) || fs::is_empty(output)) << output;
        };

        // facetor-export --mesh writes facetor's mesh: the check's verdict, its kinds.
        const ProgramRun e = run_program(FACETOR_EXPORT_BINARY, {"--mesh", input, (out / "e.glb").string()});
        if (not_ase) {
            refused(e, out / "e.glb");
        } else {
            EXPECT_EQ(e.status, c.status) << e.errors;
            EXPECT_EQ(kinds_named(e.errors, "facetor-export: warning: "), c.kinds) << e.errors;
        }

        // facetor-merge: the check's verdict on the merged file, or worse.
        const ProgramRun m = run_program(FACETOR_MERGE_BINARY, {input, (out / "m.ase").string()});
        if (not_ase) {
            refused(m, out / "m.ase");
        } else {
            const Checked merged = check({(out / "m.ase").string()}).at(0);
            EXPECT_EQ(m.status, std::max(merged.status, own_loss(m.errors) ? 1 : 0)) << m.errors;
            EXPECT_EQ(kinds_named(m.errors, "(facetor-check on the file written)"), merged.kinds) << m.errors;
            if (texture_missing) {
                EXPECT_TRUE(still_missing(merged.kinds)) << m.errors;
            }
            // Every *GEOMOBJECT counts, wherever it stands: the check's objects are merge's.
            EXPECT_NE(m.errors.find(": " + facetor::report::counted(c.objects, "object", "objects") + " merged into "),
                      std::string::npos)
                << m.errors;
        }

        // facetor-split: the worst of the check's verdicts on its pieces.
        const ProgramRun s = run_program(FACETOR_SPLIT_BINARY, {input, (out / "pieces").string()});
        if (not_ase) {
            refused(s, out / "pieces");
        } else {
            std::vector<std::string> pieces;
            for (const auto& p : fs::directory_iterator(out / "pieces")) pieces.push_back(p.path().string());
            int worst = own_loss(s.errors) ? 1 : 0;
            std::set<std::string> kinds;
            if (!pieces.empty()) {
                for (const Checked& p : check(pieces)) {
                    worst = std::max(worst, p.status);
                    kinds.insert(p.kinds.begin(), p.kinds.end());
                }
            }
            EXPECT_EQ(s.status, worst) << s.errors;
            EXPECT_EQ(kinds_named(s.errors, "(facetor-check on the file written)"), kinds) << s.errors;
            if (texture_missing) {
                EXPECT_TRUE(still_missing(kinds)) << s.errors;
            }
            EXPECT_NE(s.errors.find(": " + facetor::report::counted(c.objects, "object", "objects") + " into "),
                      std::string::npos)
                << s.errors;
        }

        // facetor-tree converts it as facetor does; its entry and the page say what the check says.
        const auto entry_of = [&](const json& doc) -> const json* {
            for (const json& f : doc["files"])
                if (f["path"] == in.name + ".ase") return &f;
            return nullptr;
        };
        const json* entry = entry_of(manifest);
        ASSERT_NE(entry, nullptr);
        const json* merged_entry = entry_of(merged_manifest);
        ASSERT_NE(merged_entry, nullptr);
        if (not_ase) {
            EXPECT_EQ((*merged_entry)["check"], (*entry)["check"]);
            EXPECT_EQ((*merged_entry)["status"], "converted-with-warnings");
            EXPECT_FALSE(merged_entry->contains("merged"));
        } else {
            EXPECT_EQ((*merged_entry)["check"]["outcome"],
                      check({(dir.path() / "tree-merged" / (in.name + ".merged.ase")).string()}).at(0).outcome);
        }
        EXPECT_EQ((*entry)["check"]["outcome"], c.outcome);
        std::set<std::string> tree_kinds;
        for (const auto& [kind, count] : (*entry)["check"]["warnings"].items()) tree_kinds.insert(kind);
        EXPECT_EQ(tree_kinds, c.kinds);
        EXPECT_EQ((*entry)["status"], c.status == 0 ? "converted" : c.status == 1 ? "converted-with-warnings" : "failed");
        const std::size_t at = page.find(" data-name=\"" + in.name + ".ase\"");
        ASSERT_NE(at, std::string::npos) << "no row for the file in the page";
        const std::size_t row = page.rfind("<tr class=\"file-row ", at);
        ASSERT_NE(row, std::string::npos);
        EXPECT_EQ(page.compare(row + 20, c.outcome.size() + 1, c.outcome + "\""), 0)
            << page.substr(row, 80);

        // The check's faces without texture are the picture's untextured faces.
        const facetor::page::PageRow picture = facetor::page::row_for_file(input.c_str(), {});
        EXPECT_EQ(static_cast<std::int64_t>(picture.report.faces_without_texture), picture.counts.untextured);
        // The page's objects lost are the check's.
        EXPECT_EQ(static_cast<std::int64_t>(picture.objects_lost.size()), c.objects_lost);
        const std::string row_html = page.substr(row, page.find("<tr class=\"file-row ", at) - row);
        const std::string lost_text = facetor::report::counted(c.objects_lost, "object lost", "objects lost");
        EXPECT_EQ(row_html.find(lost_text) != std::string::npos, c.objects_lost > 0) << lost_text;

        EXPECT_TRUE(read_file(input) == before) << "the input was changed";
    }
}

TEST(Verdicts, EveryProgramAgreesWithTheCheckOnEachKindOfLoss) {
    TempDir dir;
    std::vector<Input> inputs;
    for (const Fixture& f : fixtures()) {
        write_file(dir / (f.name + ".in"), f.bytes);
        inputs.push_back({f.name, dir.path() / (f.name + ".in"), f.check_status, f.objects});
    }
    compare_verdicts(dir, inputs);
}

TEST(Verdicts, EveryProgramAgreesWithTheCheckOnTheCorpusFilesThatDisagreedBefore) {
    const fs::path corpus = FACETOR_CORPUS;
    std::vector<Input> inputs;
    // 70 objects in the jumppad, 64 of them inside four *GROUP blocks.
    const std::pair<const char*, std::int64_t> files[] = {
        {"tdm-hits1-hanged-man-v9e", -1}, {"unv-station15-grass", -1},   {"trem-uncreation01", -1},
        {"assimp-invaliduvindex", -1},    {"assimp-threecubesgreen", -1}, {"urt-paris-torch1", 2},
        {"xon-rainbowfactory-jumppad", 70}};
    for (const auto& [name, objects] : files) {
        const fs::path path = corpus / (std::string(name) + ".ase");
        if (!fs::exists(path)) GTEST_SKIP() << "no corpus at " << corpus << " (FACETOR_CORPUS_DIR)";
        inputs.push_back({name, path, -1, objects});
    }
    TempDir dir;
    compare_verdicts(dir, inputs);
    // And what was written and then exported, as the issue found it: a piece
    // whose face is written as zeros, a merge left unrepaired.
    const ProgramRun piece =
        run_program(FACETOR_EXPORT_BINARY, {"--mesh", dir / "unv-station15-grass/pieces/2-mat3model0surf1.ase", dir / "g.glb"});
    EXPECT_EQ(piece.status, 1) << piece.errors;
    EXPECT_NE(piece.errors.find("[count-mismatch]"), std::string::npos) << piece.errors;
    const ProgramRun merged =
        run_program(FACETOR_EXPORT_BINARY, {"--mesh", dir / "trem-uncreation01/m.ase", dir / "t.glb"});
    EXPECT_EQ(merged.status, 1) << merged.errors;
    EXPECT_NE(merged.errors.find("the SMF writes 1000 of them as zeros [count-mismatch]"), std::string::npos)
        << merged.errors;
}

// An object facetor passes over announces the faces of its own lines only:
// a *MESH_ANIMATION's count in the object it stood in, after it, is not its.
TEST(Verdicts, AnObjectNotEnteredAnnouncesOnlyItsOwnFaces) {
    TempDir dir;
    const std::string two = ase_triangle.substr(0, ase_triangle.find("*MESH_NUMFACES")) + "*MESH_NUMFACES 2\n" +
                            ase_triangle.substr(ase_triangle.find("\t\t*MESH_VERTEX_LIST"));
    write_file(dir / "in.ase", header + "*GROUP \"g\" {\n" + indented(object(triangle, "g1")) +
                                   indented(object(two, "g2")) +
                                   "\t*MESH_ANIMATION {\n\t\t*MESH {\n\t\t\t*MESH_NUMFACES 5\n\t\t}\n\t}\n}\n");
    const ProgramRun run = run_program(FACETOR_CHECK_BINARY, {"--json", dir / "in.ase"});
    const json objects = json::parse(run.output)["files"][0]["objects"];
    ASSERT_EQ(objects.size(), 2u) << run.output;
    EXPECT_EQ(objects[0]["entered"], true);
    EXPECT_EQ(objects[1]["entered"], false);
    EXPECT_EQ(objects[1]["faces"], 2) << run.output;
    EXPECT_TRUE(objects[1]["vertices"].is_null());
}

// An output that is the input under any name is refused, and the input is
// left as it was; facetor itself still converts in place.
TEST(Verdicts, NoProgramWritesOverItsInput) {
    TempDir dir;
    const std::string bytes = header + object(triangle);
    write_file(dir / "in.ase", bytes);
    fs::create_hard_link(dir.path() / "in.ase", dir.path() / "hard.ase");
    std::vector<std::string> names = {dir / "in.ase", dir / "hard.ase", (dir.path() / "." / "in.ase").string()};
#ifndef _WIN32  // a symbolic link needs a privilege there
    fs::create_symlink("in.ase", dir.path() / "link.ase");
    names.push_back(dir / "link.ase");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ProgramRun e = run_program(FACETOR_EXPORT_BINARY, {"-f", "glb", dir / "in.ase", name});
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(e.errors.find("is the input itself: nothing written"), std::string::npos) << e.errors;
        const ProgramRun m = run_program(FACETOR_MERGE_BINARY, {dir / "in.ase", name});
        EXPECT_EQ(m.status, 2);
        EXPECT_NE(m.errors.find("is the input itself: nothing written"), std::string::npos) << m.errors;
        EXPECT_EQ(read_file(dir / "in.ase"), bytes);
    }
    // A piece of a split that would be the input: the object's piece is
    // named 1-a.ase, and the input is that file, through a link.
    fs::create_directory(dir.path() / "pieces");
    write_file(dir / "pieces/1-a.ase", bytes);
    fs::create_hard_link(dir.path() / "pieces/1-a.ase", dir.path() / "piece-link.ase");
    const ProgramRun s = run_program(FACETOR_SPLIT_BINARY, {dir / "piece-link.ase", dir / "pieces"});
    EXPECT_EQ(s.status, 2);
    EXPECT_NE(s.errors.find("is the input itself: nothing written"), std::string::npos) << s.errors;
    EXPECT_EQ(read_file(dir / "pieces/1-a.ase"), bytes);
    EXPECT_EQ(run_program(FACETOR_BINARY, {dir / "in.ase", dir / "in.ase"}).status, 0);
}

#ifndef _WIN32
// A pipe can be read only once: facetor-merge and facetor-split judge its
// bytes by the header line facetor-check looks for, and refuse text without it.
TEST(Verdicts, ANonAsePipeIsRefusedToo) {
    TempDir dir;
    write_file(dir / "box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    write_file(dir / "box.ase", header + object(triangle));
    for (const char* program : {FACETOR_MERGE_BINARY, FACETOR_SPLIT_BINARY}) {
        for (const char* input : {"box.obj", "box.ase"}) {
            const ProgramRun r = run_host_program(
                "/bin/bash", {"-c", "cat \"$0\" | $2 $1 /dev/stdin out; echo \" status $?\"", input, program,
                              emulator_prefix},
                dir.path());
            const bool ase = std::string(input) == "box.ase";
            SCOPED_TRACE(std::string(program) + " " + input);
            EXPECT_NE(r.output.find(ase ? " status 0" : " status 2"), std::string::npos) << r.output << r.errors;
            if (!ase) {
                EXPECT_NE(r.errors.find("[not-ase-text]: nothing written"), std::string::npos) << r.errors;
                EXPECT_FALSE(fs::exists(dir.path() / "out"));
            }
            std::error_code ec;
            fs::remove_all(dir.path() / "out", ec);
        }
    }
}
#endif

// The boundaries of the rules, one case each.
TEST(Verdicts, TheBoundaries) {
    TempDir dir;
    // 4096 texture vertices fit facetor's table; the 4097th does not, and
    // merge says so with status 1.  Each value is used by a face (the merged
    // file keeps the values its faces use), and each is distinct.
    for (const int n : {4096, 4097}) {
        const int faces = (n + 2) / 3;
        std::string body = "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES " + std::to_string(faces) +
                           "\n\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 0 0 0\n\t\t\t*MESH_VERTEX 1 1 0 0\n"
                           "\t\t\t*MESH_VERTEX 2 0 1 0\n\t\t}\n\t\t*MESH_FACE_LIST {\n";
        for (int f = 0; f < faces; ++f) {
            body += "\t\t\t*MESH_FACE ";
            body += std::to_string(f);
            body += ": A: 0 B: 1 C: 2\n";
        }
        body += "\t\t}\n\t\t*MESH_NUMTVERTEX " + std::to_string(n) + "\n\t\t*MESH_TVERTLIST {\n";
        for (int i = 0; i < n; ++i) {
            body += "\t\t\t*MESH_TVERT ";
            body += std::to_string(i);
            body += ' ';
            body += std::to_string(i + 1);
            body += " 0.5 0\n";
        }
        body += "\t\t}\n\t\t*MESH_NUMTVFACES " + std::to_string(faces) + "\n\t\t*MESH_TFACELIST {\n";
        for (int f = 0; f < faces; ++f) {
            body += "\t\t\t*MESH_TFACE ";
            body += std::to_string(f);
            for (int k = 0; k < 3; ++k) {
                body += ' ';
                body += std::to_string(std::min(3 * f + k, n - 1));
            }
            body += "\n";
        }
        body += "\t\t}\n";
        write_file(dir / "t.ase", header + object(body));
        const ProgramRun m = run_program(FACETOR_MERGE_BINARY, {dir / "t.ase", dir / "m.ase"});
        EXPECT_EQ(m.status, n == 4096 ? 0 : 1) << n << ": " << m.errors;
        EXPECT_EQ(m.errors.find("4097 texture vertices do not fit facetor's table of 4096: the 1 numbered 4096 and "
                                "beyond are written") != std::string::npos,
                  n == 4097)
            << m.errors;
        EXPECT_EQ(m.errors.find("and the 1 texture face that uses them converts to S and T of 0") != std::string::npos, n == 4097)
            << m.errors;
    }
    // One vertex and one face: the merged ranges are "0 to 0".
    write_file(dir / "one.ase", header + object("\t\t*MESH_NUMVERTEX 1\n\t\t*MESH_NUMFACES 1\n"
                                                "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0 1 2 3\n\t\t}\n"
                                                "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 0 C: 0\n\t\t}\n"));
    const ProgramRun one = run_program(FACETOR_MERGE_BINARY, {dir / "one.ase", dir / "one-m.ase"});
    EXPECT_NE(one.errors.find("1 vertex, 1 face (vertices 0 to 0, faces 0 to 0)"), std::string::npos) << one.errors;
    // Faces left out by the export, no vertex: a warning and status 1.
    write_file(dir / "d.smf",
               "; -- Simple Model Format v1.5 [.SMF] --\n;\n; [# of Vertices] [# of Faces]\n3 2\n"
               "; Vertex List [X Y Z]\n0.000000 0.000000 0.000000\n1.500000 0.000000 0.000000\n"
               "0.000000 2.000000 -0.250000\n; Does face section contain normal information?\n1\n"
               "; Does face section contain texture coordinates?\n1\n"
               "; Face List [Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3]\n"
               "0 0.000000 0.000000 1 1.000000 0.000000 2 0.000000 1.000000 1 1 0\n"
               "0 0.000000 0.000000 1 1.000000 0.000000 7 0.000000 1.000000 1 1 0\n"
               "; End of .SMF Simple Model Format\n");
    const ProgramRun d = run_program(FACETOR_EXPORT_BINARY, {dir / "d.smf", dir / "d.glb"});
    EXPECT_EQ(d.status, 1) << d.errors;
    EXPECT_NE(d.errors.find("warning: left out 1 face (a corner outside the vertex list"), std::string::npos)
        << d.errors;
    EXPECT_NE(d.errors.find("and 0 vertices"), std::string::npos) << d.errors;
    // A folder as input: its cause, the same in export and merge.
    const ProgramRun folder_e = run_program(FACETOR_EXPORT_BINARY, {dir.path().string(), dir / "f.glb"});
    const ProgramRun folder_m = run_program(FACETOR_MERGE_BINARY, {dir.path().string(), dir / "f.ase"});
    EXPECT_EQ(folder_e.status, 2);
    EXPECT_EQ(folder_m.status, 2);
#ifndef _WIN32
    EXPECT_NE(folder_e.errors.find(": Is a directory"), std::string::npos) << folder_e.errors;
    EXPECT_NE(folder_m.errors.find(": Is a directory"), std::string::npos) << folder_m.errors;
#endif
}

}  // namespace
