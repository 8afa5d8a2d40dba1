// SPDX-License-Identifier: MIT
// The lists of the toolset are tables in the code (programs, formats,
// views, --on-drop and rewrite names, list kinds; warning kinds in
// check_test.cpp), and every other place that names their rows is checked
// here against the table: a row added to a table and not to the manual
// pages, the schemas, the package checks, the README or the test rooms
// fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "ase/list_table.hpp"
#include "formats/format.hpp"
#include "pictures/picture.hpp"
#include "program/programs.hpp"
#include "test_support.hpp"
#include "tree/options.hpp"

namespace facetor {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using facetor::testing::read_file;

const std::string source = fs::path(FACETOR_DOC).parent_path().string();

// roff's "\-" is a plain "-".
std::string unescaped(std::string_view roff) {
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i)
        if (!(roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-')) text += roff[i];
    return text;
}

// Whether the manual page names `word` in bold, as its items and lists do
// (".B svg", ".BR svg ,", ".BR smf\-garland ,").
bool names_in_bold(const std::string& page, std::string_view word) {
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(".B ") && !line.starts_with(".BR ")) continue;
        // The macro's arguments, without quotes and punctuation (".BR glb ", " gltf").
        std::string text;
        for (const char c : unescaped(line)) text += c == '"' || c == ',' || c == '(' || c == ')' ? ' ' : c;
        std::istringstream words(text);
        std::string w;
        words >> w;  // the macro
        while (words >> w)
            if (w == word || w == std::string(word) + ".") return true;
    }
    return false;
}

std::set<std::string> schema_enum(const json& at) {
    std::set<std::string> names;
    for (const auto& n : at["enum"]) names.insert(n.get<std::string>());
    return names;
}

TEST(Tables, EveryProgramHasItsManualPageAndWhatisLine) {
    std::set<std::string> summaries;
    for (const program::ProgramRow& p : program::programs) {
        const std::string page = read_file(std::string(FACETOR_DOC) + "/" + std::string(p.name) + ".1");
        ASSERT_FALSE(page.empty()) << p.name;
        const std::size_t name = page.find(".SH NAME\n");
        ASSERT_NE(name, std::string::npos) << p.name;
        const std::size_t start = name + 9, end = page.find('\n', start);
        EXPECT_EQ(unescaped(page.substr(start, end - start)), std::string(p.name) + " - " + std::string(p.summary));
        summaries.insert(std::string(p.summary));
    }
    EXPECT_EQ(summaries.size(), program::program_count) << "whatis tells every program apart";
}

TEST(Tables, TheBuildThePackagesAndTheDocsNameEveryProgram) {
    // The programs the build made (facetor_add_program), all of them rows.
    std::set<std::string> built;
    std::istringstream list(FACETOR_PROGRAM_LIST);
    for (std::string p; std::getline(list, p, ',');) built.insert(p);
    std::set<std::string> rows;
    for (const program::ProgramRow& p : program::programs) rows.insert(std::string(p.name));
    for (const std::string& b : built) EXPECT_TRUE(rows.count(b)) << b << " is built but is no row of programs.hpp";
    std::set<std::string> left_out;
    std::istringstream left_out_list(FACETOR_PROGRAMS_LEFT_OUT);
    for (std::string p; std::getline(left_out_list, p, ',');) left_out.insert(p);
    // Natively the test build has every program's packages (tools/install-deps);
    // a cross build may lack a library of the target's (Nettle) and leave
    // that program out, saying so at the configure.
    if (!FACETOR_CROSS_BUILD) {
        EXPECT_TRUE(left_out.empty()) << "the configure left out " << *left_out.begin();
    }
    const std::string readme = read_file(source + "/README.md");
    const std::string examples = read_file(source + "/examples/README.md");
    const std::string windows = read_file(source + "/doc/README-windows.md");
    const std::string debian_check = read_file(source + "/tests/check_debian_package.sh");
    const std::string windows_check = read_file(source + "/tests/check_windows_package.sh");
    const std::string debian_package = read_file(source + "/cmake/debian-package.cmake");
    for (const program::ProgramRow& p : program::programs) {
        const std::string name(p.name);
        // A test build has every program's libraries (nlohmann-json is a test
        // prerequisite too): a row not built is a room the top CMakeLists.txt
        // does not include.
        EXPECT_TRUE(built.count(name) || left_out.count(name)) << name << " is a row of programs.hpp but not built";
        // Its tests: the library's room (driver, check) in tests/, the others in tests/ROOM/tests.cmake.
        if (p.id != program::ProgramId::facetor && p.id != program::ProgramId::check) {
            EXPECT_TRUE(fs::exists(source + "/tests/" + std::string(p.room) + "/tests.cmake")) << name;
        }
        EXPECT_TRUE(fs::exists(source + "/src/" + std::string(p.room) + "/main.cpp")) << name;
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << "README.md does not name " << name;
        EXPECT_NE(examples.find(name), std::string::npos) << "examples/README does not name " << name;
        EXPECT_NE(windows.find(name + ".exe"), std::string::npos) << "doc/README-windows.md does not name " << name;
        EXPECT_NE(debian_check.find("/usr/bin/" + name + " "), std::string::npos) << name;
        EXPECT_NE(debian_check.find("/man1/" + name + ".1.gz"), std::string::npos) << name;
        EXPECT_NE(windows_check.find(" " + name + ".exe"), std::string::npos) << name;
        EXPECT_NE(windows_check.find(" " + name + ".txt"), std::string::npos) << name;
        EXPECT_NE(debian_package.find(name), std::string::npos) << "the package's description does not name " << name;
    }
}

TEST(Tables, EveryFormatIsInTheManualPagesAndTheManifestSchema) {
    const std::string exporting = read_file(std::string(FACETOR_DOC) + "/facetor-export.1");
    const std::string tree = read_file(std::string(FACETOR_DOC) + "/facetor-tree.1");
    const json schema = json::parse(read_file(std::string(FACETOR_DOC) + "/facetor-tree-manifest.schema.json"));
    std::set<std::string> names = {std::string(tree::smf_format_name)};
    for (const formats::FormatRow& f : formats::format_table) {
        names.insert(std::string(f.name));
        EXPECT_TRUE(names_in_bold(exporting, f.name)) << "facetor-export.1 does not name " << f.name;
        EXPECT_TRUE(names_in_bold(tree, f.name)) << "facetor-tree.1 does not name " << f.name;
        if (!f.extension.empty()) {
            EXPECT_NE(exporting.find(std::string(f.extension)), std::string::npos) << f.extension;
        }
    }
    EXPECT_EQ(schema_enum(schema["properties"]["options"]["properties"]["format"]), names);
    std::set<std::string> on_drop, rewrite;
    for (const tree::OnDropRow& r : tree::on_drop_names) {
        on_drop.insert(std::string(r.name));
        EXPECT_TRUE(names_in_bold(tree, r.name)) << r.name;
    }
    for (const tree::RewriteRow& r : tree::rewrite_names) rewrite.insert(std::string(r.name));
    EXPECT_EQ(schema_enum(schema["properties"]["options"]["properties"]["on_drop"]), on_drop);
    EXPECT_EQ(schema_enum(schema["properties"]["options"]["properties"]["rewrite"]), rewrite);
}

// facetor-tree's manifest, in every format it takes, passes its own schema.
TEST(Tables, EveryFormatMakesAManifestThatPassesTheSchema) {
#if !defined(FACETOR_TREE_BINARY) || !defined(FACETOR_EXPORT_BINARY) || defined(_WIN32)
    GTEST_SKIP() << "facetor-tree or facetor-export is not built, or the validator does not run beside it (Windows)";
#else
    if (testing::emulated) GTEST_SKIP() << "Python runs on the host, the manifests of the emulated build are checked natively";
    testing::TempDir dir;
    fs::create_directories(dir / "src");
    fs::copy_file(std::string(FACETOR_EXAMPLES) + "/box.ase", dir / "src/box.ase");
    // The texture its material names, beside it, so that every scene format carries the whole file.
    ASSERT_EQ(testing::run_program(FACETOR_EXPORT_BINARY, {"-f", "png", "src/box.ase", "src/crate.png"}, dir.path()).status,
              0);
    std::vector<std::string> names = {std::string(tree::smf_format_name)};
    for (const formats::FormatRow& f : formats::format_table) names.emplace_back(f.name);
    std::vector<std::string> args = {FACETOR_JSON_VALIDATOR,
                                     std::string(FACETOR_DOC) + "/facetor-tree-manifest.schema.json"};
    for (const std::string& name : names) {
        const std::string out = dir / ("out-" + name);
        const testing::ProgramRun run = testing::run_program(FACETOR_TREE_BINARY, {"-q", "--format", name, "src", out},
                                                             dir.path());
        EXPECT_EQ(run.status, 0) << name << ": " << run.errors;
        args.push_back(out + "/manifest.json");
    }
    const testing::ProgramRun valid = testing::run_host_program(FACETOR_PYTHON, args);
    EXPECT_EQ(valid.status, 0) << valid.output << valid.errors;
#endif
}

TEST(Tables, EveryViewIsInTheExportManualPage) {
    const std::string exporting = read_file(std::string(FACETOR_DOC) + "/facetor-export.1");
    for (const pictures::ViewRow& v : pictures::views)
        EXPECT_TRUE(names_in_bold(exporting, v.name)) << "facetor-export.1 does not name the view " << v.name;
}

// A list's JSON key is a property of the check's per-list counts, its
// display name is in the manual's description of the report.
TEST(Tables, EveryListKindIsInTheCheckSchema) {
    const json schema = json::parse(read_file(std::string(FACETOR_DOC) + "/facetor-check.schema.json"));
    std::set<std::string> in_schema, in_code;
    for (const auto& [key, value] : schema["$defs"]["per_list"]["properties"].items()) in_schema.insert(key);
    for (const ase::ListDescriptor& l : ase::list_table) in_code.insert(l.json_key);
    EXPECT_EQ(in_schema, in_code);
    const std::string check = read_file(std::string(FACETOR_DOC) + "/facetor-check.1");
    for (const ase::ListDescriptor& l : ase::list_table)
        EXPECT_NE(check.find(std::string("\"") + l.json_key + "\""), std::string::npos) << l.json_key;
}

}  // namespace
}  // namespace facetor
