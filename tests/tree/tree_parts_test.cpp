// SPDX-License-Identifier: MIT
// facetor-tree's parts: the digest, the shard function, the plan's walk and
// refusals, the manifest read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "../test_support.hpp"
#include "tree/manifest.hpp"
#include "tree/plan.hpp"
#include "tree/sha256.hpp"
#include "tree/tree_run.hpp"

namespace facetor::tree {
namespace {

namespace fs = std::filesystem;
using facetor::testing::TempDir;

// Hashes the whole text in one update call. The split and file tests use its result as their
// reference, so they rest on KnownDigests passing.
std::string digest_of(const std::string& text) {
    Sha256 h;
    h.update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return h.hex_digest();
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string text, hex;
    };
    // The 56-byte case matters for padding: 56 bytes plus the marker byte and the 8-byte length
    // make 65, one more than a 64-byte block, so padding spills into a second block. The million
    // letters go through many blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest_of(c.text), c.hex) << c.text.size() << " bytes";
    }
}

TEST(Sha256, AnySplitOfTheInputGivesOneDigest) {
    std::string text;
    // Since 7 is odd, the values repeat only after 256 steps, so blocks differ and a block hashed
    // twice or out of order changes the digest.
    for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7 + 3);
    // Lengths sit around the block edges: 55 bytes is the most that shares one block with its
    // padding (55 + 1 + 8 = 64), 56 needs another, and 64 and 128 end exactly on a block.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 127u, 128u, 300u}) {
        const std::string part = text.substr(0, length);
        const std::string whole = digest_of(part);
        // Cut 0 makes the first update empty, and for length 63 the last cut, 63, makes the second
        // one empty. Neither may change the digest.
        for (std::size_t cut = 0; cut <= length; cut += 9) {
            Sha256 h;
            h.update(reinterpret_cast<const unsigned char*>(part.data()), cut);
            h.update(reinterpret_cast<const unsigned char*>(part.data()) + cut, length - cut);
            EXPECT_EQ(h.hex_digest(), whole) << length << " bytes cut at " << cut;
        }
    }
}

TEST(Sha256, FileDigestAndSize) {
    TempDir dir;
    const std::string path = dir / "f.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before hash_file opens it.
    std::ofstream(path, std::ios::binary) << std::string(300000, 'x');
    std::string hex;
    std::uint64_t size = 0;
    ASSERT_TRUE(hash_file(path, hex, size));
    EXPECT_EQ(size, 300000u);
    EXPECT_EQ(hex, digest_of(std::string(300000, 'x')));
    EXPECT_FALSE(hash_file(dir / "missing", hex, size));
}

TEST(Shard, StableValues) {
    // FNV-1a 64 of the bytes, modulo the count, plus one: other tools
    // reproduce the split from the manual's description.
    EXPECT_EQ(shard_of("", 7), static_cast<int>(0xcbf29ce484222325ULL % 7) + 1);
    // The remainder is taken in 64-bit unsigned arithmetic before the cast. Casting the hash to
    // int first would lose its high bits and change the shard.
    EXPECT_EQ(shard_of("a", 1000), static_cast<int>(0xaf63dc4c8601ec8cULL % 1000) + 1);
    int seen[4] = {};
    // Shards are numbered from 1, so 1 is subtracted to index the array; a result outside 1 to 4
    // would write beyond it.
    for (int i = 0; i < 400; ++i) ++seen[shard_of("part/model" + std::to_string(i) + ".ase", 4) - 1];
    // An even split would put 100 names in each shard. The bound is loose, and since the names are
    // fixed the counts are the same on each run.
    for (const int n : seen) EXPECT_GT(n, 60) << "a shard far from a quarter";
}

// A temporary folder for the Plan tests. Source and destination are siblings under it, so the
// default request has no overlap between them.
struct Tree {
    TempDir dir;
    // The path is relative to the temporary folder, not to src, so tests can also place files
    // outside the source. Parent folders are created as needed.
    void file(const std::string& relative) {
        fs::create_directories((dir.path() / relative).parent_path());
        std::ofstream(dir / relative) << "*3DSMAX_ASCIIEXPORT 200\n";
    }
    // Returns a fresh request that the caller may adjust, for example with shard numbers. It
    // creates neither folder: src exists only once file() has put something in it.
    PlanRequest request(const std::string& dst = "out") const {
        PlanRequest r;
        r.source = dir / "src";
        r.destination = dir / dst;
        r.extension = ".smf";
        return r;
    }
};

TEST(Plan, FindsAseFilesInAnyCaseAndMirrorsThem) {
    Tree t;
    t.file("src/a.ase");
    t.file("src/b/C.AsE");
    t.file("src/b/notes.txt");
    // This name is the bare word without a dot, so it has no extension and must not become a job.
    t.file("src/b/ase");
    t.file("src/d/e/f.ase");
    PlanRequest r = t.request();
    r.keep_logs = true;
    r.source += "/";  // a trailing separator changes no path formed
    Plan plan;
    std::string why;
    ASSERT_TRUE(make_plan(r, plan, why)) << why;
    // An assertion that stops the test, because the lines below index jobs up to 2. They also fix
    // the order of the jobs by relative path.
    ASSERT_EQ(plan.jobs.size(), 3u);
    EXPECT_EQ(plan.jobs[0].relative, "a.ase");
    EXPECT_EQ(plan.jobs[1].relative, "b/C.AsE");
    EXPECT_EQ(plan.jobs[1].input, t.dir / "src" + "/b/C.AsE");
    // Only the extension is replaced: C.AsE becomes C.smf, with the case of the stem and its
    // subfolder kept.
    EXPECT_EQ(plan.jobs[1].output, t.dir / "out" + "/b/C.smf");
    EXPECT_EQ(plan.jobs[1].log, t.dir / "out" + "/b/C.log");
    EXPECT_EQ(plan.jobs[2].relative, "d/e/f.ase");
    EXPECT_TRUE(plan.trouble.empty());
}

#ifndef _WIN32
TEST(Plan, FollowsLinksToFilesButNotToFolders) {
    Tree t;
    t.file("src/real/a.ase");
    t.file("elsewhere/b.ase");
    // Entering this link would list the same file a second time as loop/a.ase and make three jobs
    // instead of two.
    fs::create_directory_symlink(t.dir.path() / "src/real", t.dir.path() / "src/loop");
    // The target lies outside the source, yet the job is expected under the link's own name and
    // place, b.ase.
    fs::create_symlink(t.dir.path() / "elsewhere/b.ase", t.dir.path() / "src/b.ase");
    Plan plan;
    std::string why;
    ASSERT_TRUE(make_plan(t.request(), plan, why)) << why;
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_EQ(plan.jobs[0].relative, "b.ase");
    EXPECT_EQ(plan.jobs[1].relative, "real/a.ase");
}
#endif

TEST(Plan, Refusals) {
    Plan plan;
    std::string why;
    {  // names that differ in the case of the alphabet's last letter
        Tree z;
        // The outputs z.smf and Z.smf differ only in case. A case fold whose range stopped one
        // letter short of z would let just this pair through.
        z.file("src/z.ase");
        z.file("src/Z.ase");
        const auto names = std::distance(fs::directory_iterator(z.dir.path() / "src"), fs::directory_iterator());
        if (names == 2) {
            EXPECT_FALSE(make_plan(z.request(), plan, why));
        }
    }
    Tree t;
    t.file("src/x/a.ase");
    t.file("src/x/A.ASE");
    // A file system that ignores case holds one file under both names.
    const auto names = std::distance(fs::directory_iterator(t.dir.path() / "src/x"), fs::directory_iterator());
    if (names == 2) {
        EXPECT_FALSE(make_plan(t.request(), plan, why));
        EXPECT_NE(why.find("would both be written to"), std::string::npos) << why;
        // The clash has to go, or the requests below would be refused for it and not for the
        // reason each one tests.
        fs::remove(t.dir.path() / "src/x/A.ASE");
    }
    // Overlap is tested in both directions: the source itself, a folder inside it, one inside it
    // that does not exist yet, and the folder that contains it.
    for (const char* dst : {"src", "src/x", "src/new", "."}) {
        EXPECT_FALSE(make_plan(t.request(dst), plan, why)) << dst;
        EXPECT_NE(why.find("overlap"), std::string::npos) << dst << ": " << why;
    }
    EXPECT_TRUE(make_plan(t.request("src-out"), plan, why)) << why;  // a name that only starts alike
    PlanRequest no_folder = t.request();
    // A source that names a file is refused even though that file has the right extension.
    no_folder.source = t.dir / "src/x/a.ase";
    EXPECT_FALSE(make_plan(no_folder, plan, why));
    // Created beside src, so the request can't be refused for overlap and must reach the check on
    // the destination's type.
    t.file("a-file");
    EXPECT_FALSE(make_plan(t.request("a-file"), plan, why));
    EXPECT_NE(why.find("exists and is not a folder"), std::string::npos) << why;
}

#ifndef _WIN32
// Only an output that leads to an input is refused; one that is a link to
// any other file is written through as usual.
TEST(Plan, AnOutputLinkedToAnInputIsRefused) {
    Tree t;
    t.file("src/a.ase");
    t.file("elsewhere/old.smf");
    fs::create_directories(t.dir.path() / "out");
    struct Case {
        const char* target;
        bool refused;
    };
    for (const Case c : {Case{"elsewhere/old.smf", false}, Case{"src/a.ase", true}}) {
        // On the first pass there is nothing to remove, which is no error. On the second this
        // deletes the link itself and leaves old.smf in place.
        fs::remove(t.dir.path() / "out/a.smf");
        fs::create_symlink(t.dir.path() / c.target, t.dir.path() / "out/a.smf");
        Plan plan;
        std::string why;
        EXPECT_EQ(make_plan(t.request(), plan, why), !c.refused) << c.target << ": " << why;
        // Checked both ways: the accepted case must not leave this message in why either.
        EXPECT_EQ(why.find("is an input under another name") != std::string::npos, c.refused)
            << c.target << ": " << why;
    }
}
#endif

#ifndef _WIN32
// Refused whatever the folder's path: a link in DST that leads into SRC,
// on the way of an output, sends it among the inputs.
TEST(Plan, AnOutputFolderThatIsASourceFolderUnderAnotherNameIsRefused) {
    Tree t;
    t.file("src/a/b.ase");
    fs::create_directories(t.dir.path() / "out");
    Plan plan;
    std::string why;
    // The same tree is accepted while out is an ordinary empty folder, so the refusal that follows
    // comes from the link alone.
    EXPECT_TRUE(make_plan(t.request(), plan, why)) << why;
    // The output out/a/b.smf would now land at src/a/b.smf.
    fs::create_directory_symlink(t.dir.path() / "src/a", t.dir.path() / "out/a");
    EXPECT_FALSE(make_plan(t.request(), plan, why));
    EXPECT_NE(why.find("is a folder of the source"), std::string::npos) << why;
    fs::remove(t.dir.path() / "out/a");
    fs::create_directory_symlink(t.dir.path() / "src", t.dir.path() / "out/a");  // out/a/b.smf: not into SRC
    t.file("src/a/a/c.ase");  // ... but out/a/a/c.smf is, through out/a -> src
    EXPECT_FALSE(make_plan(t.request(), plan, why));
}

TEST(Plan, NamesThatLeadToNoRegularFileAreJobsWithTheirCause) {
    Tree t;
    t.file("src/good.ase");
    // A relative target is resolved from the link's own folder, so this points to src/nowhere.ase,
    // which is never created.
    fs::create_symlink("nowhere.ase", t.dir.path() / "src/dangling.ase");
    // The two links point at each other, so following either one never arrives at a file.
    fs::create_symlink("loop-b.ase", t.dir.path() / "src/loop-a.ase");
    fs::create_symlink("loop-a.ase", t.dir.path() / "src/loop-b.ase");
    // Opening a FIFO to read normally waits for a writer, so the plan has to recognise it by its
    // type.
    ASSERT_EQ(::mkfifo((t.dir / "src/pipe.ase").c_str(), 0600), 0);
    fs::create_directory_symlink(t.dir.path() / "src", t.dir.path() / "src/folder.ase");  // a linked folder: not entered
    Plan plan;
    std::string why;
    ASSERT_TRUE(make_plan(t.request(), plan, why)) << why;
    std::map<std::string, std::string> causes;
    for (const Job& j : plan.jobs) causes[j.relative] = j.unreadable;
    const std::map<std::string, std::string> prefixes = {
        {"dangling.ase", "a link to nothing"}, {"good.ase", ""}, {"loop-a.ase", "a link loop"},
        {"loop-b.ase", "a link loop"},         {"pipe.ase", "a FIFO"}};
    // Equal counts also show that folder.ase produced no job, as it isn't among the expected
    // names.
    ASSERT_EQ(causes.size(), prefixes.size());
    for (const auto& [name, prefix] : prefixes) {
        EXPECT_EQ(causes[name].substr(0, prefix.size()), prefix) << name << ": " << causes[name];
        // The prefix for good.ase is empty and matches any text, so the line above proves nothing
        // for it; this one requires its cause to be empty.
        EXPECT_EQ(causes[name].empty(), prefix.empty()) << name;
    }
}

TEST(Manifest, OnlyRegularFilesOfBoundedSizeAreRead) {
    TempDir dir;
    Manifest m;
    m.started = m.finished = utc_now();
    const std::string path = dir / "manifest.json";
    std::ofstream(path, std::ios::binary) << manifest_json(m);
    Manifest back;
    std::string why;
    // Reading succeeds at the default limit first, so the refusal below can only come from the
    // limit of 10 bytes.
    EXPECT_TRUE(read_manifest(path, back, why)) << why;
    EXPECT_FALSE(read_manifest(path, back, why, 10));
    EXPECT_NE(why.find("larger than 10 bytes"), std::string::npos) << why;
    // A FIFO with no writer: refused at once, never waited on.
    const std::string fifo = dir / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_manifest(fifo, back, why));
    EXPECT_EQ(why, "is not a regular file");
    // The link leads to a device that never reaches an end, so the type must be judged on the
    // target and not on the link.
    fs::create_symlink("/dev/zero", dir.path() / "zero.json");
    EXPECT_FALSE(read_manifest(dir / "zero.json", back, why));
    EXPECT_EQ(why, "is not a regular file");
}
#endif

TEST(Plan, ShardsSplitTheTree) {
    Tree t;
    for (int i = 0; i < 40; ++i) t.file("src/m" + std::to_string(i) + ".ase");
    std::size_t total = 0;
    for (int k = 1; k <= 3; ++k) {
        PlanRequest r = t.request();
        r.shard_index = k;
        r.shard_count = 3;
        Plan plan;
        std::string why;
        ASSERT_TRUE(make_plan(r, plan, why));
        // Each job belongs to the shard asked for, so no file can appear in two plans. With the
        // total of 40 below, each file falls in exactly one.
        for (const Job& j : plan.jobs) EXPECT_EQ(shard_of(j.relative, 3), k);
        total += plan.jobs.size();
    }
    EXPECT_EQ(total, 40u);
}

TEST(Manifest, ReadsBackWhatItWrites) {
    Manifest m;
    m.generator = "facetor-tree test";
    // The two escaped bytes are one accented letter in UTF-8, and the quote in the destination
    // needs escaping in JSON; both must survive the round trip.
    m.source = "s\xc3\xa9";
    m.destination = "d\"q";
    m.options.log = true;
    m.options.on_drop = "skip";
    m.options.shard_index = 2;
    m.options.shard_count = 5;
    m.started = m.finished = utc_now();
    Entry e;
    e.relative = "a/b.ase";
    e.input = {"s\xc3\xa9/a/b.ase", 12, std::string(64, 'a')};
    e.output = FileDigest{"d/a/b.smf", 34, std::string(64, 'b')};
    e.status = Status::converted_with_warnings;
    e.outcome = "warnings";
    e.faces_announced = 10;
    e.faces_kept = 4;
    e.smf_faces = 4;
    e.warnings = {{"object-replaced", 2}, {"count-mismatch", 1}};
    m.files.push_back(e);
    // The entry is reused, and push_back stored a copy. The second record therefore keeps the
    // first one's input, face counts, warnings and outcome, and differs only in the fields set
    // here.
    e.relative = "c.ase";
    // Leaves the output unset, so the round trip also covers a record without one.
    e.output.reset();
    e.status = Status::failed;
    e.error = "cannot be read";
    m.files.push_back(e);

    TempDir dir;
    const std::string path = dir / "manifest.json";
    std::ofstream(path, std::ios::binary) << manifest_json(m);
    Manifest back;
    std::string why;
    ASSERT_TRUE(read_manifest(path, back, why)) << why;
    // Comparing the two texts covers whatever the writer emits. A field it left out would go
    // unnoticed here, hence the direct checks that follow.
    EXPECT_EQ(manifest_json(back), manifest_json(m));
    EXPECT_EQ(back.options, m.options);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].warnings.at("object-replaced"), 2u);
    EXPECT_EQ(back.files[1].error, "cannot be read");

    // A count written with an exponent or beyond its type's range (anyone
    // may write DST/manifest.json) is refused, not cast.
    const std::string text = manifest_json(m);
    const std::size_t size = text.find("\"size\": ");
    ASSERT_NE(size, std::string::npos);
    for (const char* number : {"1e99", "1.5", "-1", "18446744073709551616"}) {
        // Starts again from the good text on each pass, so the offset found above stays valid and
        // only one number is wrong.
        std::string bad = text;
        // The key with its quotes, colon and space is 8 characters long, so the number starts at
        // size + 8 and ends before the next comma or brace. With "size": 12, only the 12 is
        // replaced. The last replacement is 2^64, one more than 64 unsigned bits can hold.
        bad.replace(size + 8, bad.find_first_of(",}", size) - (size + 8), number);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_FALSE(read_manifest(path, back, why)) << number;
    }
    std::ofstream(path, std::ios::binary) << "{\"schema\": \"something else\"}";
    EXPECT_FALSE(read_manifest(path, back, why));
    // The schema name is the expected one here, but it isn't enough without the other fields.
    std::ofstream(path, std::ios::binary) << "{\"schema\": \"facetor-tree-manifest/1\"}";
    EXPECT_FALSE(read_manifest(path, back, why));
}

// The page's place: the hook hears of every run with its manifest and the
// reports of the files read in it.
TEST(PageHook, GetsTheManifestAndTheReportsOfTheFilesRead) {
    TempDir dir;
    fs::create_directories(dir.path() / "src/sub");
    fs::copy_file(std::string(FACETOR_EXAMPLES) + "/box.ase", dir.path() / "src/a.ase");
    fs::copy_file(std::string(FACETOR_EXAMPLES) + "/box.ase", dir.path() / "src/sub/b.ase");
    const std::string src = dir / "src", dst = dir / "out";
    int calls = 0;
    std::size_t files = 0, reports = 0;
    fs::path where;
    PageHook hook;
    // What the pool's hook returns for a file comes back with its report.
    hook.file_read = [](const fs::path&, const Entry& e, const report::FileReport&, const model::MeshModel* m,
                        std::string_view bytes) {
        EXPECT_TRUE(bytes.empty()) << "the bytes only with --contents";
        // The suffix records whether a mesh model was passed in, so the notes compared below also
        // prove that both files came with one.
        return e.relative + (m != nullptr ? " drawn" : "");
    };
    std::vector<std::string> notes;
    // Captures the locals by reference, which holds because they outlive both run_tree calls. Each
    // call overwrites the values of the one before, except the running count of calls.
    hook.write_page = [&](const fs::path& d, const Manifest& m, const std::vector<report::FileReport>& r,
                          const std::vector<std::string>& n) {
        ++calls;
        where = d;
        files = m.files.size();
        reports = r.size();
        notes = n;
        for (const report::FileReport& f : r) EXPECT_EQ(f.smf_faces, 12) << f.file;
    };
    const char* argv[] = {"facetor-tree", "-q", src.c_str(), dst.c_str()};
    // Declared before the sinks that use them, so the buffers are destroyed after them.
    char out_block[io::ByteSink::min_capacity], err_block[io::ByteSink::min_capacity];
    io::ByteSink out(1, out_block, sizeof out_block), err(2, err_block, sizeof err_block);
    const program::Streams streams{out, err};
    EXPECT_EQ(run_tree(4, argv, streams, hook), 0);
    EXPECT_EQ(calls, 1);
    // Compares the folders themselves and not the spelling of their paths, and needs the output
    // folder to exist after the run.
    EXPECT_TRUE(fs::equivalent(where, dir.path() / "out"));
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(reports, 2u);
    // Sorted because the test does not depend on the order in which the files were read.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"a.ase drawn", "sub/b.ase drawn"}));
    // The second run still calls write_page, and its manifest still lists both files, but the list
    // of reports is empty.
    EXPECT_EQ(run_tree(4, argv, streams, hook), 0);  // up to date: nothing read again
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(reports, 0u);
}

}  // namespace
}  // namespace facetor::tree
