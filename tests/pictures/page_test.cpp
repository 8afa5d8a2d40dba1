// SPDX-License-Identifier: MIT
// The report page: escaping of everything that comes from an input, a row
// per file with its counts, the programs that write pictures and pages, and
// the corpus files whose pictures must show their faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "facetor/facetor.hpp"
#include "page/report_page.hpp"
#include "test_support.hpp"

#include <stb/stb_image.h>  // its implementation is in picture_test.cpp

namespace facetor::testing {
namespace {

// Counts overlapping matches too, since the next search starts one byte after the last hit: "aa"
// in "aaa" gives 2. The searched text is matched literally, so a count of "<script" does not
// include the escaped "&lt;script".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An ASE text of objects, each a name and a triangle (its face list filled
// or not).
std::string ase_text(const std::vector<std::pair<std::string, bool>>& objects) {
    std::string text = "*3DSMAX_ASCIIEXPORT\t200\n";
    for (const auto& [name, filled] : objects) {
        // The name goes in as it is, with no escaping, so that tests can put markup, quotes, tabs
        // or bytes outside UTF-8 into an object's name.
        text += "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*MESH {\n";
        // One face is announced whether or not the list below is written. An unfilled object
        // therefore promises a face it does not deliver, which is how the tests get a count
        // mismatch and a face written as zeros.
        text += "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n\t\t*MESH_VERTEX_LIST {\n";
        text += "\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t0.0\n\t\t\t*MESH_VERTEX 1\t1.0\t0.0\t0.0\n";
        text += "\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t0.0\n\t\t}\n";
        if (filled) text += "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 1\n\t\t}\n";
        text += "\t}\n}\n";
    }
    return text;
}

TEST(PageEscape, EveryMarkupCharacterAndEveryByteOutsideUtf8) {
    struct Case {
        std::string in, out;
    };
    // Markup characters become entities, and a byte that is no part of valid UTF-8 becomes a
    // visible reference to its own value, one reference per byte. Control characters turn into the
    // control pictures at U+2400 plus their code: 0x07 gives U+2407 and 0x1b gives U+241B, while
    // 0x7f gives U+2421. The last input passes its length, 14, because a plain literal would end
    // at the embedded NUL.
    const Case cases[] = {
        {"plain name", "plain name"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // valid UTF-8 stays
        {"\xff\xfe", "&#xff;&#xfe;"},
        {"\xc3", "&#xc3;"},                                // a sequence cut short
        {"\xc0\xaf", "&#xc0;&#xaf;"},                      // an overlong '/'
        {"\xed\xa0\x80", "&#xed;&#xa0;&#x80;"},            // a surrogate
        {"\xf4\x90\x80\x80", "&#xf4;&#x90;&#x80;&#x80;"},  // beyond U+10FFFF
        {std::string("nul\0bell\x07\x1b[0m\x7f", 14), "nul&#x2400;bell&#x2407;&#x241b;[0m&#x2421;"},
    };
    for (const Case& c : cases) EXPECT_EQ(page::html_escape(c.in), c.out) << c.in;
}

TEST(Page, HostileNamesReachThePageOnlyAsText) {
    TempDir dir;
    // Holds every kind of character that could break out of text or of an attribute, and ends in a
    // byte that is not UTF-8, so one name exercises both halves of the escaping.
    const std::string hostile = "<script>alert(1)</script><img src=x onerror=alert(2)>&'\xff";
    // Two objects: the first is replaced by the second, so its name appears in
    // a warning and among the lost objects.
#ifdef _WIN32
    const std::string file = dir / "hostile.ase";  // Windows allows none of < > " in a file name
#else
    const std::string file = dir / "<b onclick=x>&\"quote\"\xfe.ase";  // no '/' in a file name
#endif
    write_file(file, ase_text({{hostile, true}, {"second", true}}));
    const std::vector<page::PageRow> rows = {page::row_for_file(file.c_str(), {})};
    // The size is asserted before the objects are indexed. The name is then asserted byte for
    // byte: had the reader shortened or changed it, the searches below could succeed without
    // testing any escaping.
    ASSERT_EQ(rows[0].report.objects.size(), 2u);
    ASSERT_EQ(rows[0].report.objects[0].name, hostile);
    const std::string html = page::html_page(rows, "title <i>&");
    EXPECT_EQ(occurrences(html, "<script"), 1u) << "only the page's own script";
    // An escaped name contains "alert(" twice, once for alert(1) and once for alert(2). The total
    // must be exactly double the number of escaped names; a single call appearing anywhere else in
    // the page breaks the equality.
    EXPECT_EQ(occurrences(html, "alert("), 2u * occurrences(html, "&lt;script&gt;alert(1)"));
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    // The markup in the title argument must not survive either; the next check finds the same
    // title in its escaped form.
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_NE(html.find("<title>title &lt;i&gt;&amp;</title>"), std::string::npos);
    const std::string escaped =
        "&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;&amp;&#39;&#xff;";
    EXPECT_GE(occurrences(html, escaped), 2u) << "in the warning and among the lost objects";
    // The byte 0xff cannot occur in valid UTF-8, so finding it would mean that the page has
    // stopped being valid text.
    EXPECT_EQ(html.find("\xff"), std::string::npos);
#ifndef _WIN32
    EXPECT_EQ(html.find("<b "), std::string::npos);
    EXPECT_NE(html.find("&lt;b onclick=x&gt;&amp;&quot;quote&quot;&#xfe;.ase"), std::string::npos);
#endif
    // Nothing that a browser would fetch: the only URLs are data URIs.
    EXPECT_EQ(html.find("http:"), std::string::npos);
    EXPECT_EQ(html.find("https:"), std::string::npos);
    // Compares two positions: they agree when the first src attribute in the page is itself the
    // start of an inline PNG.
    EXPECT_EQ(html.find("src=\""), html.find("src=\"data:image/png;base64,"));
}

TEST(Page, ARowPerFileWithItsCountsAndTheTotals) {
    TempDir dir;
    // One file for each state that a row can show here: nothing wrong, objects replaced, a face
    // list left unfilled, and a path that is not written at all and so cannot be read.
    const std::string clean = dir / "clean.ase", replaced = dir / "replaced.ase", zeros = dir / "zeros.ase",
                      missing = dir / "missing.ase";
    write_file(clean, ase_text({{"only", true}}));
    write_file(replaced, ase_text({{"lost one", true}, {"lost two", true}, {"kept", true}}));
    write_file(zeros, ase_text({{"unfilled", false}}));
    std::vector<page::PageRow> rows;
    // The order of this list matters: the indexes into rows below and the data-order values in the
    // page both follow it, counting from 0.
    for (const std::string& f : {clean, replaced, zeros, missing}) rows.push_back(page::row_for_file(f.c_str(), {}));

    EXPECT_EQ(page::faces_lost(rows[0].report), 0);
    // Three objects announce one face each and the last replaces the two before it, so 3 announced
    // less 1 kept leaves 2 lost.
    EXPECT_EQ(page::faces_lost(rows[1].report), 2);
    // The face counts as kept and as written as zeros, and the loss adds the zeros back: 1
    // announced - 1 kept + 1 zero = 1.
    EXPECT_EQ(page::faces_lost(rows[2].report), 1) << "a face written as zeros is lost";
    EXPECT_EQ(rows[2].counts.zero_filled, 1);
    EXPECT_EQ(rows[2].report.faces_zero_filled, 1u);
    EXPECT_TRUE(rows[3].picture_png.empty());

    const std::string html = page::html_page(rows, "t");
    // The class is cut off after the space that precedes the status, so rows of every status are
    // counted, the unreadable one included.
    EXPECT_EQ(occurrences(html, "<tr class=\"file-row "), 4u);
    // Three pictures for four rows: the missing file has none.
    EXPECT_EQ(occurrences(html, "<img class=\"mesh inline\""), 3u) << "facetor-check's pictures stay inline";
    // The summary table: files per status, faces, each warning kind once with its hint.
    EXPECT_NE(html.find("<tr><th>files</th><td class=\"n\">4</td><td>1 clean, 2 with warnings, 1 unreadable</td>"),
              std::string::npos)
        << html.substr(0, 3000);
    // The totals over the four rows: 1 + 3 + 1 = 5 announced, 1 + 1 + 1 = 3 kept, and 0 + 2 + 1 =
    // 3 lost. Kept and lost add up to more than 5 because the zero-filled face is in both.
    EXPECT_NE(html.find("<tr><th>faces kept</th><td class=\"n\">3</td><td>of 5 announced; 1 of them written as "
                        "zeros; <span class=\"alarm\">3 lost</span>"),
              std::string::npos);
    // The hint is escaped before the search, since the page holds it in its escaped form.
    const std::string replaced_hint = page::html_escape(report::info_of(report::WarningKind::object_replaced).hint);
    EXPECT_EQ(occurrences(html, replaced_hint), 1u) << "each hint once, in the summary";
    EXPECT_NE(html.find("<tr><td><span class=\"kind\">object-replaced</span></td><td class=\"n\">1 (2)</td><td>" +
                        replaced_hint),
              std::string::npos)
        << "one file, two warnings of the kind";
    EXPECT_NE(html.find("1 of 1<br><span class=\"alarm\">1 written as zeros</span><br><span class=\"alarm\">1 "
                        "lost</span>"),
              std::string::npos);
    // The row carries its values as data attributes: the faces lost, the place in the input order
    // and the warning kinds, with a space on both sides of the kind's name. The rank goes up with
    // the severity, 1 for warnings here and 2 for the unreadable file below.
    EXPECT_NE(html.find("<tr class=\"file-row warnings\" data-status=\"warnings\" data-rank=\"1\" data-lost=\"2\" "
                        "data-order=\"1\" data-name=\"" +
                        page::html_escape(replaced) + "\" data-kinds=\" object-replaced \">"),
              std::string::npos);
    EXPECT_NE(html.find("<tr class=\"file-row unreadable\" data-status=\"unreadable\" data-rank=\"2\" "
                        "data-lost=\"0\" data-order=\"3\""),
              std::string::npos);
    // The one command that gets the replaced objects back; none for the clean file or the count mismatch.
    EXPECT_EQ(occurrences(html, "<code class=\"fix\""), 1u);
    // The command is HTML-escaped like any other text, because shell quoting puts quote characters
    // in it.
    EXPECT_NE(html.find(page::html_escape(page::recovery_command(rows[1].report))), std::string::npos);
    EXPECT_NE(html.find("<details><summary>2 warnings, 2 objects lost</summary>"), std::string::npos);
    EXPECT_NE(html.find("object &quot;lost one&quot; (line 2): 1 face"), std::string::npos);
    EXPECT_NE(html.find("object &quot;lost two&quot;"), std::string::npos);
    EXPECT_EQ(occurrences(html, "&quot;kept&quot;"), 2u)
        << "the kept object is named where the warnings name it and as what the SMF keeps, not among the lost";
    EXPECT_EQ(occurrences(html, "object &quot;kept&quot; (line 32) replace"), 1u);
    EXPECT_EQ(occurrences(html, "<li>the SMF keeps object &quot;kept&quot; (line 32): its faces"), 1u);
    EXPECT_NE(html.find("<span class=\"kind\">count-mismatch</span>"), std::string::npos);
    // Building the page again from the same rows must give identical bytes, so nothing that
    // changes between calls, such as the time, may get into it. The tree tests rely on this when
    // they compare whole pages after a rerun.
    EXPECT_EQ(html, page::html_page(rows, "t")) << "same rows, same bytes";
}

TEST(Page, WritesThePageFileAndFailsOnAFolder) {
    TempDir dir;
    const std::string file = dir / "a.ase";
    write_file(file, ase_text({{"a", true}}));
    // The same input is listed twice with a different link each time, so the links are matched to
    // the files by position.
    ASSERT_TRUE(page::write_report_page((dir / "index.html").c_str(), {file, file}, "tree",
                                        {"a.smf", "sub dir/b#1?\"<x>%\xc3\xa9.smf"}));
    const std::string html = read_file(dir / "index.html");
    EXPECT_NE(html.find("<a href=\"a.smf\">"), std::string::npos);
    // The slash stays a separator, while the space, #, ?, quotes, angle brackets and the percent
    // sign itself are percent-encoded; é becomes its two UTF-8 bytes, %C3%A9. Left as they are, #
    // and ? would end the path part of the URL.
    EXPECT_NE(html.find("<a href=\"sub%20dir/b%231%3F%22%3Cx%3E%25%C3%A9.smf\">"), std::string::npos);
    // A folder cannot be opened as a file for writing, so the failure has to come back as false.
    EXPECT_FALSE(page::write_report_page(dir.path().string().c_str(), {file}, "tree"));
    // A program that has the report and the contents already gets the same row.
    page::PageRow from_report = page::row_from_report(report::check_ase_file(file.c_str()), {});
    page::take_contents(from_report, contents::check_file(file.c_str(), {}).contents);
    const page::PageRow from_file = page::row_for_file(file.c_str(), {});
    EXPECT_FALSE(from_report.picture_png.empty());
    EXPECT_EQ(from_report.picture_png, from_file.picture_png);
    ASSERT_TRUE(page::write_page_file((dir / "tree.html").c_str(), {from_report}, "tree"));
    // Also shows that write_page_file stores exactly what html_page returns, with no bytes added
    // or changed on the way to the disk.
    EXPECT_EQ(read_file(dir / "tree.html"), page::html_page({from_file}, "tree"));
}

TEST(Page, TheCommandThatGetsTheRestBackIsQuotedForTheShell) {
    struct Case {
        std::string in, out;
    };
    // Within single quotes a POSIX shell takes everything literally except the single quote
    // itself. That one closes the string, adds an escaped quote and opens it again, so it's
    // becomes 'it'\''s'. An empty text still has to give '' or the argument would vanish from the
    // command.
    const Case quoted[] = {{"plain", "'plain'"},
                           {"it's", "'it'\\''s'"},
                           {"$(rm -rf ~) `x` \"y\" \\ *", "'$(rm -rf ~) `x` \"y\" \\ *'"},
                           {"", "''"}};
    for (const Case& c : quoted) EXPECT_EQ(page::shell_quote(c.in), c.out) << c.in;

    // The report is filled in by hand and names a file that is not there: the command follows from
    // the report's fields alone. With 3 faces announced and 1 kept, 2 are lost.
    report::FileReport r;
    r.file = "models/it's here/-x.ase";
    r.outcome = report::Outcome::warnings;
    r.faces_announced = 3;
    r.faces_kept = 1;
    report::Warning replaced;
    replaced.id = report::WarningKind::object_replaced;
    r.warnings = {replaced};
    // The output takes the input's file name with "-all" before the extension, and goes to the
    // current folder instead of the input's. Its leading "./" keeps "-x-all.ase" from being read
    // as an option; the input needs none here because its path starts with a folder.
    EXPECT_EQ(page::recovery_command(r), "facetor-merge --repair 'models/it'\\''s here/-x.ase' './-x-all.ase'");
    r.file = "-lead.ase";
    EXPECT_EQ(page::recovery_command(r), "facetor-merge --repair './-lead.ase' './-lead-all.ase'")
        << "a path that starts with '-' is not an option";
    // From here only the kind of the single warning changes, then the face count, which shows that
    // both have to agree before a command is offered.
    r.warnings[0].id = report::WarningKind::count_mismatch;
    EXPECT_EQ(page::recovery_command(r), "") << "merging gets back nothing a count mismatch loses";
    r.warnings[0].id = report::WarningKind::entry_not_taken;
    EXPECT_NE(page::recovery_command(r), "");
    // The warning is still one that gives a command, but 3 of 3 faces are kept, so the command is
    // empty.
    r.faces_kept = 3;
    EXPECT_EQ(page::recovery_command(r), "") << "nothing lost, nothing to get back";
}

// facetor-tree's stored rows: what the page shows of a file comes back the
// same from the rows file, its picture by relative URL, and a rows file
// that is not one the writer wrote is refused as a whole (the page then
// makes its rows again).
TEST(PageStore, AStoredRowGivesThePageTheSameRowAndABadOneIsRefused) {
    TempDir dir;
    const std::string file = dir / "replaced.ase";
    // The name contains a tab, a backslash, quotes and a line break, the very characters that
    // matter in a rows file of tab-separated lines. The third object leaves its face list
    // unfilled, so that a zero-filled face is stored as well.
    write_file(file, ase_text({{"tab\there \\ \"q\"\nnext", true}, {"kept", true}, {"unfilled", false}}));
    const report::FileReport checked = report::check_ase_file(file.c_str());
    ASSERT_GE(checked.warnings.size(), 2u);
    const std::string key = page::picture_key("ab12");
    // The key joins the given text, the program's version and the picture width. A change in any
    // of the three gives a new file name, so a picture drawn under other conditions is not taken
    // for a current one.
    EXPECT_EQ(key, std::string("ab12-") + FACETOR_VERSION_TEXT + "-p" + std::to_string(page::tree_picture_width));
    // Empty in, empty out: no version or width is added to a missing text, which would give
    // unrelated files one shared key.
    EXPECT_EQ(page::picture_key(""), "");
    // The picture goes into its folder before any rows are written. The checks that follow see
    // that nothing else appears beside the input and that the folder holds one file.
    ASSERT_TRUE(page::store_picture(dir.path(), key, checked, nullptr));
    const fs::path folder = dir.path() / page::picture_folder;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{page::picture_folder, "replaced.ase"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "the picture alone";
    page::TreeFile tree_file;
    tree_file.relative = "replaced.ase";
    tree_file.path = file;
    tree_file.key = key;
    tree_file.report = &checked;
    // A shard writes its rows under a name of its own, so that several shards can share one
    // folder; stored_rows must find them under that name too.
    ASSERT_TRUE(page::write_tree_rows(dir.path(), {tree_file}, page::rows_file_name(2, 3)));
    EXPECT_TRUE(fs::exists(folder / "rows.shard-2-of-3"));
    const std::map<std::string, page::PageRow> rows = page::stored_rows(dir.path());
    ASSERT_EQ(rows.size(), 1u);
    page::PageRow row = rows.begin()->second;
    EXPECT_EQ(rows.begin()->first, key);
    // The path is set here before the comparison, as the stored row is looked up by its key and
    // the page shows the file's name.
    row.report.file = file;
    page::PageRow direct = page::row_from_report(checked, {});
    // Brings the fresh row to the form of a stored one: the inline bytes go and the relative URL
    // takes their place, for the picture and the thumbnail alike. Whatever still differs between
    // the two pages was lost or changed in storage.
    direct.picture_png.clear();
    direct.picture_url = direct.thumbnail_url = std::string(page::picture_folder) + "/" + key + ".png";
    EXPECT_EQ(page::html_page({row}, "t"), page::html_page({direct}, "t"));
    EXPECT_NE(page::html_page({row}, "t").find("src=\".facetor-pictures/ab12-"), std::string::npos);

    const std::string good = read_file(folder / "rows.shard-2-of-3");
    EXPECT_EQ(page::parse_rows(good).size(), 1u);
    // One kind of damage per entry: the end cut off, text before the start, a warning kind that
    // does not exist, a line after the end, a missing picture line, an empty key, and an empty
    // file. The numbers are lengths: 15 for "object-replaced" and 12 for the picture line with its
    // tab and newline.
    const std::string bad[] = {good.substr(0, good.size() - 4), "x" + good,
                               std::string(good).replace(good.find("object-replaced"), 15, "object-unknown"),
                               good + "warning\t1\tobject-replaced\tafter the end\n",
                               std::string(good).erase(good.find("picture\tyes\n"), 12),
                               std::string(good).replace(good.find("row\t"), 4 + key.size(), "row\t"), ""};
    for (const std::string& text : bad) EXPECT_TRUE(page::parse_rows(text).empty()) << text;
    // A second record of another key, and the first's again: both kept, by key.
    const std::string two = good + good.substr(good.find("row\t")).replace(4, 4, "cd34");
    EXPECT_EQ(page::parse_rows(two).size(), 2u);
}

#ifndef _WIN32
// A FIFO can be read only once: its row's report and picture both come
// from that one read, and are the file's.
TEST(PageRows, FifoIsReadOnceForTheReportAndThePicture) {
    TempDir dir;
    const std::string file = dir / "a.ase", fifo = dir / "fifo.ase";
    const std::string text = ase_text({{"a", true}, {"b", true}});
    write_file(file, text);
    // The FIFO has to exist before the thread starts, or fopen in mode "wb" would create an
    // ordinary file under that name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until its other end is opened too, so writing and reading need
    // separate threads; in a single thread the first open would wait forever.
    std::thread writer([&] {
        std::FILE* f = std::fopen(fifo.c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    });
    // The writer sends the text once and closes. An implementation that opened the path again for
    // the picture would find no writer and hang here instead of failing a check.
    const page::PageRow from_fifo = page::row_for_file(fifo.c_str(), {});
    // Joined before the test goes on, because the thread uses text and fifo by reference and a
    // std::thread destroyed while joinable ends the program.
    writer.join();
    const page::PageRow from_file = page::row_for_file(file.c_str(), {});
    EXPECT_EQ(from_fifo.report.faces_kept, from_file.report.faces_kept);
    // Two objects of one face each, the second replacing the first, leave 1 face.
    EXPECT_EQ(from_fifo.report.faces_kept, 1u);
    EXPECT_FALSE(from_fifo.picture_png.empty());
    EXPECT_EQ(from_fifo.picture_png, from_file.picture_png);
}
#endif

// What a file holds beside what the SMF keeps: a scene of two objects (one
// in a group, with colours; one with normals and two submaterials), a
// helper with an animation block, and two diffuse textures, one found in a
// --textures folder by its Windows path's file name and one missing.
// facetor-check says it in its text and JSON, and its page draws each face
// in its submaterial's colour.
const std::string scene_file =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*MATERIAL_LIST {\n"
    "\t*MATERIAL_COUNT 1\n"
    "\t*MATERIAL 0 {\n"
    "\t\t*MATERIAL_NAME \"multi\"\n"
    "\t\t*NUMSUBMTLS 2\n"
    "\t\t*SUBMATERIAL 0 {\n"
    "\t\t\t*MATERIAL_NAME \"red\"\n"
    "\t\t\t*MATERIAL_DIFFUSE 1.0000 0.0000 0.0000\n"
    "\t\t\t*MAP_DIFFUSE {\n"
    "\t\t\t\t*BITMAP \"C:\\maps\\Found.TGA\"\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t\t*SUBMATERIAL 1 {\n"
    "\t\t\t*MATERIAL_NAME \"green\"\n"
    "\t\t\t*MATERIAL_DIFFUSE 0.0000 1.0000 0.0000\n"
    "\t\t\t*MAP_DIFFUSE {\n"
    "\t\t\t\t*BITMAP \"missing.png\"\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*HELPEROBJECT {\n"
    "\t*NODE_NAME \"Pivot\"\n"
    "\t*TM_ANIMATION {\n"
    "\t\t*NODE_NAME \"Pivot\"\n"
    "\t}\n"
    "}\n"
    "*GROUP \"Set\" {\n"
    "\t*GEOMOBJECT {\n"
    "\t\t*NODE_NAME \"Grouped\"\n"
    "\t\t*MESH {\n"
    "\t\t\t*MESH_NUMVERTEX 3\n"
    "\t\t\t*MESH_NUMFACES 1\n"
    "\t\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t5.0\n"
    "\t\t\t\t*MESH_VERTEX 1\t1.0\t0.0\t5.0\n"
    "\t\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t5.0\n"
    "\t\t\t}\n"
    "\t\t\t*MESH_FACE_LIST {\n"
    "\t\t\t\t*MESH_FACE 0:\tA: 0\tB: 1\tC: 2\tAB: 1\tBC: 1\tCA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n"
    "\t\t\t}\n"
    "\t\t\t*MESH_NUMCVERTEX 1\n"
    "\t\t\t*MESH_CVERTLIST {\n"
    "\t\t\t\t*MESH_VERTCOL 0\t1.0\t1.0\t0.0\n"
    "\t\t\t}\n"
    "\t\t\t*MESH_NUMCVFACES 1\n"
    "\t\t\t*MESH_CFACELIST {\n"
    "\t\t\t\t*MESH_CFACE 0\t0\t0\t0\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "}\n"
    "*GEOMOBJECT {\n"
    "\t*NODE_NAME \"Quad\"\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 4\n"
    "\t\t*MESH_NUMFACES 2\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0\t0.0\t0.0\t0.0\n"
    "\t\t\t*MESH_VERTEX 1\t10.0\t0.0\t0.0\n"
    "\t\t\t*MESH_VERTEX 2\t10.0\t10.0\t0.0\n"
    "\t\t\t*MESH_VERTEX 3\t0.0\t10.0\t0.0\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t*MESH_FACE 0:\tA: 0\tB: 1\tC: 2\tAB: 1\tBC: 1\tCA: 0\t*MESH_SMOOTHING 1\t*MESH_MTLID 0\n"
    "\t\t\t*MESH_FACE 1:\tA: 0\tB: 2\tC: 3\tAB: 0\tBC: 1\tCA: 1\t*MESH_SMOOTHING 1\t*MESH_MTLID 1\n"
    "\t\t}\n"
    "\t\t*MESH_NORMALS {\n"
    "\t\t\t*MESH_FACENORMAL 0\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_VERTEXNORMAL 0\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_VERTEXNORMAL 1\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_VERTEXNORMAL 2\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_FACENORMAL 1\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_VERTEXNORMAL 0\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_VERTEXNORMAL 2\t0.0\t0.0\t1.0\n"
    "\t\t\t*MESH_VERTEXNORMAL 3\t0.0\t0.0\t1.0\n"
    "\t\t}\n"
    "\t}\n"
    "\t*MATERIAL_REF 0\n"
    "}\n";

// A decoded picture: three bytes per pixel, rows from the top with no padding between them. A
// default Image is 0 by 0, so the loops over its pixels do nothing.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // There is no range check, so x and y must lie within width and height. In a picture 240 wide,
    // pixel (2, 1) starts at byte (1 * 240 + 2) * 3 = 726.
    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    }
};

Image decode(const std::string& png) {
    Image image;
    int channels = 0;
    // The final argument asks stb for three channels whatever the PNG has; channels receives the
    // file's own number, which is not used. That request is what makes the size computed below
    // right.
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                static_cast<int>(png.size()), &image.width, &image.height, &channels, 3);
    // A failed decode gives an empty image. The pixel counts taken from it are then 0, so a check
    // that expects some colour fails instead of reading bad memory.
    if (data == nullptr) return {};
    // The pixels are copied into the vector before stb's buffer is freed, so the Image owns its
    // data.
    image.rgb.assign(data, data + static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    stbi_image_free(data);
    return image;
}

TEST(PageContents, CheckSaysWhatTheFileHoldsAndDrawsTheMaterialsColours) {
    TempDir dir;
    fs::create_directories(dir.path() / "tex");
    // The content is not a TGA image: the lookup asks whether a file of that name is there, and
    // this one is found although the scene writes the name as Found.TGA.
    write_file(dir / "tex/found.tga", "x");
    write_file(dir / "in.ase", scene_file);
    // Run inside the temporary folder, so that the output names "in.ase" and "tex" by relative
    // paths that can be compared exactly.
    const ProgramRun text = run_program(FACETOR_CHECK_BINARY, {"--textures", "tex", "in.ase"}, dir.path());
    EXPECT_EQ(text.status, 1) << text.errors;
    EXPECT_TRUE(text.output.ends_with(
        "in.ase: holds: 2 objects (2 with faces, 3 faces), 1 helper, 1 group; 1 material (2 submaterials); "
        "textures: 1 found, 1 missing (\"missing.png\"); normals in 1 object; colours in 1 object; animation: 1 "
        "block\n"
        "in.ase: the SMF keeps: object \"Quad\" (line 54): its faces; not the materials, textures, normals, colours, "
        "names, places or animation\n"))
        << text.output;
    // The same file without the folder: the Windows path is now missing as well, and its
    // backslashes are printed doubled.
    const ProgramRun without = run_program(FACETOR_CHECK_BINARY, {"in.ase"}, dir.path());
    EXPECT_NE(without.output.find("textures: 0 found, 2 missing (\"C:\\\\maps\\\\Found.TGA\", \"missing.png\")"),
              std::string::npos)
        << "without the folder, not found: " << without.output;
    const ProgramRun json = run_program(FACETOR_CHECK_BINARY, {"--json", "--textures", "tex", "in.ase"}, dir.path());
    // The file found is named as the system names paths (a backslash on Windows).
#ifdef _WIN32
    const std::string found = "tex\\\\found.tga";
#else
    const std::string found = "tex/found.tga";
#endif
    EXPECT_NE(json.output.find("\"textures\": [{\"bitmap\": \"C:\\\\maps\\\\Found.TGA\", \"found\": \"" + found + "\"}, "
                               "{\"bitmap\": \"missing.png\", \"found\": null}]"),
              std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find("\"helpers\": 1, \"cameras\": 0, \"lights\": 0, \"groups\": 1, \"materials\": 1, "
                               "\"submaterials\": 2"),
              std::string::npos);
    // The object is given by its index, counted from 0: "Grouped" is 0 and "Quad", the later one,
    // is 1.
    EXPECT_NE(json.output.find("\"smf_keeps\": {\"object\": 1, \"texture\": false"), std::string::npos);

    // The page's picture: face 0 in the red submaterial, face 1 in the green;
    // without the material reference, both in the surface colour.
    const auto coloured = [](const std::string& png) {
        const Image image = decode(png);
        int red = 0, green = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const unsigned char* p = image.at(x, y);
                // Adds a comparison as 0 or 1. The limits are wide, a strong channel above 150 and
                // the others below 60, so that shading may vary the colour while greys and blended
                // edge pixels stay out.
                red += p[0] > 150 && p[1] < 60 && p[2] < 60;
                green += p[1] > 150 && p[0] < 60 && p[2] < 60;
            }
        return std::pair{red, green};
    };
    // The faint parts: a light bluish grey, neither the background nor a kept face.
    const auto faint = [](const std::string& png) {
        const Image image = decode(png);
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const unsigned char* p = image.at(x, y);
                // Light but not white, and with more blue than red. The upper limits, 240 for red
                // and 244 for blue, shut out lighter pixels.
                n += p[0] >= 190 && p[0] < 240 && p[2] > p[0] && p[2] < 244;
            }
        return n;
    };
    const page::PageRow row = page::row_for_file((dir / "in.ase").c_str(), {}, {dir / "tex"});
    const auto [red, green] = coloured(row.picture_png);
    EXPECT_GT(red, 1000);
    EXPECT_GT(green, 1000);
    EXPECT_EQ(row.counts.drawn, 2) << "what the SMF keeps is what is counted";
    EXPECT_EQ(row.counts.dropped, 1) << "the grouped object's face, which the SMF does not keep";
    // Its pixels beside the kept faces' (whose smoothed edges have some of that colour too).
    std::string kept_only = scene_file;
    // The second search includes the node name, because the grouped object has a *GEOMOBJECT of
    // its own further up. Erasing from the group to "Quad" takes out the dropped face and leaves
    // the kept object as it was.
    const std::size_t group = kept_only.find("*GROUP"), quad = kept_only.find("*GEOMOBJECT {\n\t*NODE_NAME \"Quad\"");
    ASSERT_LT(group, quad);
    kept_only.erase(group, quad - group);
    write_file(dir / "kept.ase", kept_only);
    const page::PageRow kept = page::row_for_file((dir / "kept.ase").c_str(), {}, {dir / "tex"});
    EXPECT_EQ(kept.counts.dropped, 0);
    // The picture without the group gives the number of faint pixels that smoothed edges cause by
    // themselves; the scene must exceed it by 100, so a few stray pixels do not pass for the
    // dropped face.
    EXPECT_GT(faint(row.picture_png), faint(kept.picture_png) + 100) << "the dropped face drawn faintly";
    // The six parts are those the text output separates by semicolons: objects, materials,
    // textures, normals, colours and animation. Index 2 is therefore the textures.
    ASSERT_EQ(row.holds.size(), 6u);
    EXPECT_EQ(row.holds[2], "textures: 1 found, 1 missing (\"missing.png\")") << "the folder given by its full path";
    EXPECT_TRUE(row.keeps.starts_with("object \"Quad\" (line 54): its faces; not the materials")) << row.keeps;
    std::string plain = scene_file;
    // Sixteen characters cover the tab, the keyword, the space and the 0; the line break stays,
    // leaving an empty line. The faces keep their submaterial numbers but have no material to look
    // them up in.
    plain.erase(plain.find("\t*MATERIAL_REF 0\n"), 16);
    write_file(dir / "plain.ase", plain);
    EXPECT_EQ(coloured(page::row_for_file((dir / "plain.ase").c_str(), {}).picture_png), (std::pair{0, 0}));
}

#ifdef FACETOR_TREE_BINARY
// facetor-tree --contents: each row says what its file holds (from the
// bytes of the tree's one read) and its picture is in the materials'
// colours, under a key of its own; a rerun and a join keep the rows'
// contents from the rows files, reading no input.
TEST(PageContents, TheTreeSaysWhatEachFileHoldsWithContents) {
    TempDir src, dst;
    write_file(src / "scene.ase", scene_file);
    write_file(src / "plain.ase", ase_text({{"a", true}}));
    const std::string out = (dst.path() / "out").string();
    const fs::path pictures = dst.path() / "out" / page::picture_folder;
    // Lists the folder afresh at every call, so each use sees what the latest run left there.
    const auto pngs = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(pictures))
            if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
        return names;
    };
    // Status 1 because the scene loses its grouped object. This first run without contents also
    // leaves pictures that the next run has to replace.
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {src.path().string(), out}).status, 1);
    std::string html = read_file(dst.path() / "out" / "index.html");
    EXPECT_EQ(html.find("<details class=\"holds\">"), std::string::npos) << "without --contents, no contents";
    for (const std::string& name : pngs()) EXPECT_TRUE(name.ends_with("-p240.png")) << name;

    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {"--contents", src.path().string(), out}).status, 1);
    html = read_file(dst.path() / "out" / "index.html");
    EXPECT_EQ(occurrences(html, "<details class=\"holds\">"), 2u);
    EXPECT_NE(html.find("<summary>holds 2 objects (2 with faces, 3 faces), 1 helper, 1 group</summary>"),
              std::string::npos);
    EXPECT_NE(html.find("<li>the SMF keeps object &quot;Quad&quot; (line 54): its faces;"), std::string::npos);
    std::string coloured;
    for (const std::string& name : pngs()) {
        // The "m" after the width keeps the two kinds of picture apart by name, so a run with
        // contents cannot pick up a picture drawn without the materials' colours.
        EXPECT_TRUE(name.ends_with("-p240m.png")) << "the other pictures swept: " << name;
        const Image image = decode(read_file(pictures / name));
        int red = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) red += image.at(x, y)[0] > 150 && image.at(x, y)[1] < 60;
        // plain.ase has no material, so the scene's picture is the one expected to pass the limit.
        // The names are keys, not file names, which is why the picture is found by its pixels.
        if (red > 500) coloured = name;
    }
    EXPECT_FALSE(coloured.empty()) << "the scene's picture in its submaterials' colours";
    // A rerun reads no file and shows the same page, contents included.
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {"--contents", src.path().string(), out}).status, 1);
    EXPECT_EQ(read_file(dst.path() / "out" / "index.html"), html);

    // Shards with --contents, then a join without SRC: the same rows.
    const std::string joined = (dst.path() / "joined").string();
    // Both shards write to the same folder, one after the other. Either status 0 or 1 will do, as
    // the test does not depend on which shard gets the scene with its lost object.
    for (const char* shard : {"1/2", "2/2"})
        EXPECT_LE(run_program(FACETOR_TREE_BINARY, {"--contents", "--shard", shard, src.path().string(), joined}).status,
                  1);
    // With the sources gone, the join can take its rows and contents from nothing but the stored
    // files.
    fs::remove_all(src.path());
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {"--join", joined}).status, 1);
    const std::string page = read_file(dst.path() / "joined" / "index.html");
    EXPECT_EQ(occurrences(page, "<details class=\"holds\">"), 2u);
    EXPECT_EQ(page.find("not read again"), std::string::npos);
}

// With --merge the row is the merged file's, from this run's report of it
// (the report names the merged file): every object kept.
TEST(PageContents, AMergedFilesRowIsTheMergedFiles) {
    TempDir src, dst;
    write_file(src / "scene.ase", scene_file);
    const std::string out = (dst.path() / "out").string();
    // Status 0 where the run without --merge gives 1: merging keeps the grouped triangle beside
    // the two faces of "Quad", hence the 3 of 3 below.
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {"--merge", "--contents", src.path().string(), out}).status, 0);
    const std::string html = read_file(dst.path() / "out" / "index.html");
    EXPECT_NE(html.find("data-status=\"clean\""), std::string::npos);
    EXPECT_NE(html.find("<td class=\"faces\">3 of 3</td>"), std::string::npos);
    EXPECT_EQ(occurrences(html, "<details class=\"holds\">"), 1u);
}
#endif

// The programs: facetor-check --html, and facetor-export's two formats.
TEST(PagePrograms, CheckWritesThePageWithoutConverting) {
    TempDir dir;
    const std::string a = dir / "a.ase", b = dir / "b.ase";
    write_file(a, ase_text({{"a", true}}));
    write_file(b, ase_text({{"b1", true}, {"b2", true}}));
    // b.ase loses its first object, and that alone makes the status 1 for the pair; a.ase checked
    // by itself gives 0 further down.
    const ProgramRun run = run_program(FACETOR_CHECK_BINARY, {"--html", a, b});
    EXPECT_EQ(run.status, 1) << run.errors;
    // The page goes to standard output and nothing may be printed ahead of it, or a redirected
    // output would not be a valid page.
    EXPECT_TRUE(run.output.starts_with("<!DOCTYPE html>\n"));
    EXPECT_EQ(occurrences(run.output, "<tr class=\"file-row "), 2u);
    EXPECT_EQ(occurrences(run.output, "<img class=\"mesh inline\" alt=\"picture of the SMF\" title=\"click: larger\" "
                                      "src=\"data:image/png;base64,"),
              2u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ase", "b.ase"})) << "nothing written beside the inputs";
    // The two formats cannot share one output, so asking for both is an error in the arguments,
    // status 2, and not a finding about the file.
    EXPECT_EQ(run_program(FACETOR_CHECK_BINARY, {"--html", "--json", a}).status, 2);
    EXPECT_EQ(run_program(FACETOR_CHECK_BINARY, {"--html", a}).status, 0);
}

TEST(PagePrograms, ExportDrawsTheBoxAsSvgAndPng) {
    TempDir dir;
    auto run = std::make_unique<Conversion>();
    char d[io::ByteSink::min_capacity];
    io::ByteSink log(-1, d, sizeof d);
    log.fail();
    // Loads the box in this process too, so that the program's files can be compared with what the
    // library draws from the same model. An incomplete load would make those comparisons
    // pointless, hence the assert.
    ASSERT_EQ(load_ase_file(*run, FACETOR_EXAMPLES "/box.ase", log).status, LoadStatus::complete);
    // The format comes from the extension, and the upper-case one shows that its case does not
    // matter.
    for (const char* name : {"box.svg", "box.PNG"}) {
        const ProgramRun e = run_program(FACETOR_EXPORT_BINARY, {FACETOR_EXAMPLES "/box.ase", dir / name});
        EXPECT_EQ(e.status, 0) << e.errors;
        // Six sides of two triangles each.
        EXPECT_NE(e.output.find("12 triangles"), std::string::npos) << e.output;
    }
    EXPECT_EQ(read_file(dir / "box.svg"), pictures::svg_picture(run->model, {}));
    EXPECT_EQ(read_file(dir / "box.PNG"), pictures::png_picture(run->model, {}));
    // The output name has no extension here, so -f has to give the format.
    const ProgramRun top =
        run_program(FACETOR_EXPORT_BINARY, {"--view", "top", "-f", "svg", FACETOR_EXAMPLES "/box.ase", dir / "top"});
    EXPECT_EQ(top.status, 0) << top.errors;
    pictures::PictureOptions o;
    o.view = pictures::View::top;
    EXPECT_EQ(read_file(dir / "top"), pictures::svg_picture(run->model, o));
    // An unknown view is refused with status 2 before anything is written, as the missing output
    // file below confirms.
    EXPECT_EQ(
        run_program(FACETOR_EXPORT_BINARY, {"--view", "below", FACETOR_EXAMPLES "/box.ase", dir / "x.svg"}).status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.svg"));
}

#ifdef FACETOR_TREE_BINARY
TEST(PagePrograms, TreeWritesTheIndexPageWithLinksToItsOutputs) {
    TempDir src, dst;
    fs::create_directories(src.path() / "sub");
    // The second object replaces the first and has no face list, so this one file gives both a
    // replaced object and a face written as zeros.
    write_file(src / "sub/a.ase", ase_text({{"a1", true}, {"a2", false}}));
    write_file(src / "c.ase", ase_text({{"c", true}}));
    const ProgramRun run = run_program(FACETOR_TREE_BINARY, {src.path().string(), (dst.path() / "out").string()});
    EXPECT_EQ(run.status, 1) << run.output << run.errors;  // a.ase loses geometry
    const std::string html = read_file(dst.path() / "out" / "index.html");
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n"));
    EXPECT_EQ(occurrences(html, "<tr class=\"file-row "), 2u);
    EXPECT_EQ(occurrences(html, "<img class=\"mesh\" alt=\"picture of the SMF\" src=\".facetor-pictures/"), 2u);
    EXPECT_EQ(html.find("data:image"), std::string::npos) << "pictures by relative URL, not inline";
    // The link leads to the converted file while its text is the input's name.
    EXPECT_NE(html.find("<a href=\"c.smf\">c.ase</a>"), std::string::npos) << "names relative to SRC";
    EXPECT_NE(html.find("<a href=\"sub/a.smf\">sub/a.ase</a>"), std::string::npos);
    EXPECT_NE(html.find("1 written as zeros"), std::string::npos);
    EXPECT_TRUE(fs::exists(dst.path() / "out" / "sub" / "a.smf"));
    // Two files, a picture each, and the one rows file.
    const fs::path pictures = dst.path() / "out" / page::picture_folder;
    std::map<std::string, fs::file_time_type> stored;
    // Remembers the names and write times after the first run. The later runs are judged against
    // this map, since an unchanged time shows that a picture was not written again.
    for (const auto& e : fs::directory_iterator(pictures)) stored[e.path().filename().string()] = e.last_write_time();
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.count("rows"), 1u);
    // A second run finds both up to date, still shows both, and draws nothing:
    // the pictures are those of the first run.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The status is still 1 although nothing is converted this time: an up-to-date file keeps
    // counting with the faults found before.
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {src.path().string(), (dst.path() / "out").string()}).status, 1);
    EXPECT_EQ(read_file(dst.path() / "out" / "index.html"), html);
    for (const auto& e : fs::directory_iterator(pictures)) {
        if (e.path().extension() == ".png") {
            // A name that the first run did not have would get a default time from the map's
            // operator[], so an unexpected new picture fails this check as well.
            EXPECT_EQ(e.last_write_time(), stored[e.path().filename().string()]) << e.path();
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 3);
    // --force converts both again, but their pictures are there already under the same names.
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {"--force", src.path().string(), (dst.path() / "out").string()}).status,
              1);
    for (const auto& e : fs::directory_iterator(pictures)) {
        if (e.path().extension() == ".png") {
            EXPECT_EQ(e.last_write_time(), stored[e.path().filename().string()]) << "--force: " << e.path();
        }
    }
    // A file changed gets a new picture, and the old one goes.
    write_file(src / "c.ase", ase_text({{"c", true}, {"d", true}}));
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {src.path().string(), (dst.path() / "out").string()}).status, 1);
    std::size_t kept = 0, total = 0;
    for (const auto& e : fs::directory_iterator(pictures)) {
        ++total;
        // Counts the pictures whose names the first run already had. With a.ase unchanged and
        // c.ase under a new name, that is 1 of the 3 entries, the third being the rows file.
        kept += e.path().extension() == ".png" && stored.count(e.path().filename().string());
    }
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(kept, 1u) << "a.ase's picture kept, c.ase's replaced";
    // A rows file that is not one this version writes is made again, once,
    // and so are files an older version left (they are swept).
    write_file(pictures / "rows", "facetor-page-row 0\n");
    write_file(pictures / "old-small.png", "x");
    write_file(pictures / "old.row", "x");
    EXPECT_EQ(run_program(FACETOR_TREE_BINARY, {src.path().string(), (dst.path() / "out").string()}).status, 1);
    const std::string repaired = read_file(dst.path() / "out" / "index.html");
    EXPECT_EQ(occurrences(repaired, "<tr class=\"file-row "), 2u);
    EXPECT_NE(repaired.find("1 written as zeros"), std::string::npos);
    EXPECT_EQ(page::parse_rows(read_file(pictures / "rows")).size(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 3);
    // Without the page the files are still converted and the status is the same; just the index is
    // left out.
    EXPECT_EQ(
        run_program(FACETOR_TREE_BINARY, {"--no-page", src.path().string(), (dst.path() / "bare").string()}).status, 1);
    EXPECT_TRUE(fs::exists(dst.path() / "bare" / "c.smf"));
    EXPECT_FALSE(fs::exists(dst.path() / "bare" / "index.html"));
}
#endif

// Shards keep each file's picture and row under the one DST; --join writes
// the whole tree's page from them, reading no input (SRC is gone by then).
TEST(PagePrograms, JoinBuildsThePageFromTheShardsStoredFiles) {
    TempDir src, dst;
    write_file(src / "a.ase", ase_text({{"a1", true}, {"a2", false}}));
    write_file(src / "b.ase", ase_text({{"b", true}}));
    write_file(src / "c.ase", ase_text({{"c", true}}));
    const std::string out = (dst.path() / "out").string();
    // The shards run in turn into one folder. Neither sees the whole tree, so the page has to wait
    // for the join.
    for (const char* shard : {"1/2", "2/2"}) {
        const ProgramRun run = run_program(FACETOR_TREE_BINARY, {"--shard", shard, src.path().string(), out});
        EXPECT_LE(run.status, 1) << run.errors;
        EXPECT_FALSE(fs::exists(dst.path() / "out" / "index.html")) << "a shard writes no page";
    }
    // A picture per file and a rows file per shard.
    EXPECT_EQ(std::distance(fs::directory_iterator(dst.path() / "out" / page::picture_folder), fs::directory_iterator()),
              5);
    // Removed before the join, so that any attempt to read an input again would show up as a
    // failed row or a missing picture.
    fs::remove_all(src.path());
    const ProgramRun joined = run_program(FACETOR_TREE_BINARY, {"--join", out});
    // The status reflects the faults stored for a.ase, although the join itself checks no file.
    EXPECT_EQ(joined.status, 1) << joined.errors;
    const std::string html = read_file(dst.path() / "out" / "index.html");
    EXPECT_EQ(occurrences(html, "<img class=\"mesh\" alt=\"picture of the SMF\" src=\".facetor-pictures/"), 3u);
    EXPECT_NE(html.find("1 written as zeros"), std::string::npos) << "a.ase's row, from its stored row";
    EXPECT_NE(html.find(">a.ase</a>"), std::string::npos);
    EXPECT_EQ(html.find("data-status=\"failed\""), std::string::npos) << "no row failed";
    EXPECT_EQ(html.find("no picture"), std::string::npos);
    // The join gathers the shards' records in one file under the plain name; the shard file
    // checked below is then no longer needed and goes.
    EXPECT_EQ(page::parse_rows(read_file(dst.path() / "out" / page::picture_folder / "rows")).size(), 3u)
        << "the join's rows file holds the shards' rows";
    EXPECT_FALSE(fs::exists(dst.path() / "out" / page::picture_folder / "rows.shard-1-of-2")) << "swept";
}

// The corpus files whose faults the pictures must show.
class CorpusPictures : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the corpus tests are reported as
    // skipped and not as failed where the folder is absent.
    void SetUp() override {
        if (!fs::is_directory(FACETOR_CORPUS)) GTEST_SKIP() << "no ASE corpus at " << FACETOR_CORPUS << ": skipped";
    }
    // Makes the row straight from the corpus file with default options, reading it anew at each
    // call.
    static page::PageRow row(const char* name) {
        return page::row_for_file((fs::path(FACETOR_CORPUS) / name).string().c_str(), {});
    }
};

TEST_F(CorpusPictures, Wedge45FacesWrittenAsZerosAreMarked) {
    const page::PageRow r = row("gtkradiant-wedge45.ase");
    EXPECT_EQ(r.counts.zero_filled, 2);
    // No face is drawn and yet the placeholder is not used: the two faces written as zeros are
    // marked instead.
    EXPECT_EQ(r.counts.drawn, 0);
    EXPECT_FALSE(r.counts.placeholder);
    EXPECT_EQ(r.report.faces_zero_filled, 2u);
    // The 12 include the 2 written as zeros, as in the row tests above; the other 10 were
    // announced and not kept.
    EXPECT_EQ(page::faces_lost(r.report), 12);
}

TEST_F(CorpusPictures, HangedManTexturelessFacesInTheWarningColour) {
    const page::PageRow r = row("tdm-hits1-hanged-man-v9e.ase");
    // Its texture faces name texture vertices beyond the table's 4096
    // entries: 855 faces read (0, 0) at all three corners.
    EXPECT_EQ(r.counts.untextured, 855);
    EXPECT_EQ(r.counts.drawn, 7183);
    EXPECT_FALSE(r.counts.raster_svg) << "7183 faces are drawn as paths";
}

TEST_F(CorpusPictures, UtilityLampGetsThePlaceholder) {
    const page::PageRow r = row("unv-moonbase-utilitylamp.ase");
    // The placeholder is itself a picture, so the PNG is present even though the counts say that
    // it stands in for the mesh.
    EXPECT_TRUE(r.counts.placeholder);
    EXPECT_FALSE(r.picture_png.empty());
}

TEST_F(CorpusPictures, EveryFileHasAPictureAndOnlyThoseMarksThatItsFaultsExplain) {
    int files = 0;
    for (const auto& e : fs::directory_iterator(FACETOR_CORPUS)) {
        if (e.path().extension() != ".ase") continue;
        // Counted so that an empty or partly copied corpus cannot pass unnoticed; adding or
        // removing an .ase file means changing the total at the end.
        ++files;
        const page::PageRow r = page::row_for_file(e.path().string().c_str(), {});
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(r.picture_png.empty()) << name;
        // Works in both directions: the named file must have the placeholder and the others must
        // not.
        EXPECT_EQ(r.counts.placeholder, name == "unv-moonbase-utilitylamp.ase") << name;
        // Faces written as zeros only where facetor-check warns of a count its list did not fill.
        const bool mismatch = std::any_of(r.report.warnings.begin(), r.report.warnings.end(),
                                          [](const report::Warning& w) { return w.kind == "count-mismatch"; });
        // Tested one way only: zeros need a count-mismatch warning to explain them, but a file may
        // have the warning without any zeros.
        if (r.counts.zero_filled > 0) {
            EXPECT_TRUE(mismatch) << name;
        }
        // The picture and the check agree on the faces written as zeros, and
        // every face the check finds without texture is orange.
        EXPECT_EQ(r.counts.zero_filled, static_cast<std::int64_t>(r.report.faces_zero_filled)) << name;
        // At least as many, not exactly as many: the picture may mark more faces than the check
        // counts, but not fewer.
        EXPECT_GE(r.counts.untextured, static_cast<std::int64_t>(r.report.faces_without_texture)) << name;
    }
    EXPECT_EQ(files, 30);
}

}  // namespace
}  // namespace facetor::testing
