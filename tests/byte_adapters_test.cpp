// SPDX-License-Identifier: MIT
// Where the library's bytes come from and go to: every byte source gives
// the same conversion, a pipe is read once, an observer sees exactly the
// bytes read, a sink collects into memory and flushes when it goes, and
// each failure carries the cause of the call that failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "facetor/facetor.hpp"
#include "io/platform.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "smf/smf_writer.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor;
using facetor::testing::CapturedLog;
using facetor::testing::file_holding;
using facetor::testing::read_file;
using facetor::testing::TempDir;
using facetor::testing::write_file;
using io::Observer;
namespace fs = std::filesystem;

// What one conversion gave: the log, the SMF body, how the reading ended.
struct Converted {
    LoadStatus status = LoadStatus::complete;
    Cause cause = no_cause;
    std::string log, smf;
    bool operator==(const Converted&) const = default;
};

Converted convert(ByteSource& source) {
    CapturedLog log, out;
    const auto run = std::make_unique<Conversion>();
    const LoadResult r = load_ase(*run, source, log.sink());
    Converted c{r.status, r.cause, log.text(), ""};
    if (r.status == LoadStatus::complete) {
        smf::write_smf_body(out.sink(), run->model, run->memo);
        c.smf = out.text();
    }
    return c;
}

// Hands the bytes over in pieces of 1 to 97 bytes, as a pipe might.
struct Pieces {
    std::string bytes;
    std::size_t at = 0;
    static Cause read(void* context, char* data, std::size_t size, std::size_t& got) {
        auto& p = *static_cast<Pieces*>(context);
        got = std::min({size, p.bytes.size() - p.at, 1 + (p.at * 31) % 97});
        std::memcpy(data, p.bytes.data() + p.at, got);
        p.at += got;
        return no_cause;
    }
};

// Inputs whose ends fall everywhere near the places where a source changes
// how it reads: a memory input's last 16 bytes, a 254-byte piece, a block.
std::vector<std::string> inputs() {
    std::vector<std::string> all = {
        read_file(FACETOR_EXAMPLES "/box.ase"),
        "",
        "*COMMENT \"x\"",
        "*COMMENT \"no final line end\"\r\n*COMMENT \"last\"",
        "*MESH {\n*MESH_NUMVERTEX 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 1.5 2 3\n}\n}\n",
        std::string("*COMMENT \"a\0b\"\n", 15),
    };
    for (std::size_t n : {15u, 16u, 17u, 253u, 254u, 255u, 270u, 271u, 272u, 273u, 511u, 512u, 513u, 1025u}) {
        all.push_back("*COMMENT \"" + std::string(n, 'c') + "\"\n*COMMENT \"after\"\n");
        all.push_back(std::string(n, '\n') + "*COMMENT \"" + std::string(n % 300, 'd') + "\"");
    }
    return all;
}

TEST(ByteSources, EverySourceGivesTheSameConversion) {
    TempDir dir;
    for (const std::string& bytes : inputs()) {
        const std::string where = "input of " + std::to_string(bytes.size()) + " bytes";
        const std::string path = dir / "in.ase";
        write_file(path, bytes);

        ByteSource by_path;
        ASSERT_EQ(by_path.open_path(path.c_str()), no_cause);
        const Converted reference = convert(by_path);

        ByteSource in_memory;
        ASSERT_EQ(in_memory.open_memory(bytes.data(), bytes.size()), no_cause);
        EXPECT_EQ(convert(in_memory), reference) << where << ", from memory";

        ByteSource adopted;
        ASSERT_EQ(adopted.adopt(file_holding(bytes), ByteSource::min_block), no_cause);
        EXPECT_EQ(convert(adopted), reference) << where << ", adopted FILE* with a small block";

        Pieces pieces{bytes};
        ByteSource piecewise;
        ASSERT_EQ(piecewise.open_reader({&Pieces::read, &pieces}, ByteSource::min_block), no_cause);
        EXPECT_EQ(convert(piecewise), reference) << where << ", in small pieces";

        // Memory of the input's exact size, without the NUL a string keeps
        // after its bytes: nothing after the input may count.
        const auto exact = std::make_unique<char[]>(bytes.size());
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        ByteSource exact_memory;
        ASSERT_EQ(exact_memory.open_memory(exact.get(), bytes.size()), no_cause);
        EXPECT_EQ(convert(exact_memory), reference) << where << ", from memory of its exact size";
    }
}

// The corpus from memory, as from its files.
TEST(ByteSources, CorpusFromMemoryAsFromFiles) {
    const std::string corpus = FACETOR_CORPUS;
    if (corpus.empty() || !fs::is_directory(corpus)) GTEST_SKIP() << "no corpus (FACETOR_CORPUS_DIR)";
    for (const auto& e : fs::directory_iterator(corpus)) {
        if (e.path().extension() != ".ase") continue;
        const std::string bytes = read_file(e.path());
        ByteSource file, memory;
        ASSERT_EQ(file.open_path(e.path().string().c_str()), no_cause);
        ASSERT_EQ(memory.open_memory(bytes.data(), bytes.size()), no_cause);
        EXPECT_EQ(convert(memory), convert(file)) << e.path();
    }
}

// Shown each byte once, in order: the whole input for a source read to its
// end, and after read_to_end for one whose reading stopped early.
TEST(ByteSources, ObserverSeesExactlyTheBytesRead) {
    struct Seen {
        std::string bytes;
        static void see(void* context, const char* data, std::size_t size) {
            static_cast<Seen*>(context)->bytes.append(data, size);
        }
    };
    // Stops early: a count that cannot be allocated ends the reading.
    const std::string stops = "*GEOMOBJECT {\n*MESH {\n*MESH_NUMFACES 2147483647\n}\n}\n" +
                              std::string(3 * ByteSource::min_block, '\n') + "*COMMENT \"never read\"\n";
    for (const std::string& bytes : {read_file(FACETOR_EXAMPLES "/box.ase"), stops}) {
        for (int kind = 0; kind < 3; ++kind) {
            Seen seen;
            ByteSource source({&Seen::see, &seen});
            Pieces pieces{bytes};
            const Cause opened = kind == 0   ? source.adopt(file_holding(bytes), ByteSource::min_block)
                                 : kind == 1 ? source.open_memory(bytes.data(), bytes.size())
                                             : source.open_reader({&Pieces::read, &pieces}, ByteSource::min_block);
            ASSERT_EQ(opened, no_cause);
            const Converted c = convert(source);
            if (bytes == stops) {
                EXPECT_EQ(c.status, LoadStatus::out_of_memory);
                if (kind != 1) {
                    EXPECT_LT(seen.bytes.size(), bytes.size()) << kind << ": the rest is not read yet";
                }
            }
            EXPECT_EQ(source.read_to_end(), no_cause);
            EXPECT_TRUE(seen.bytes == bytes)
                << "source kind " << kind << ": saw " << seen.bytes.size() << " of " << bytes.size() << " bytes";
        }
    }
}

// facetor-check's report from a source that an observer watches (one read
// for the report, the mesh and a hash) is the report of the file.
TEST(ByteSources, ReportFromAWatchedSourceIsTheFilesReport) {
    for (const char* name : {"box.ase", "missing.ase"}) {
        const std::string path = std::string(FACETOR_EXAMPLES) + "/" + name;
        const std::string bytes = name == std::string("box.ase") ? read_file(path) : "";
        std::string seen;
        ByteSource source(
            {[](void* c, const char* d, std::size_t n) { static_cast<std::string*>(c)->append(d, n); }, &seen});
        static_cast<void>(source.open_path(path.c_str()));
        const auto run = std::make_unique<Conversion>();
        CapturedLog log, direct_log;
        ase::LoadResult loaded, direct_loaded;
        const report::FileReport watched = report::check_and_load(*run, source, path.c_str(), log.sink(), loaded);
        // A source that never opened keeps its open's cause.
        EXPECT_EQ(source.read_to_end(), bytes.empty() ? io::system_cause(ENOENT) : no_cause) << name;
        const auto direct_run = std::make_unique<Conversion>();
        const report::FileReport direct =
            report::check_and_load(*direct_run, path.c_str(), direct_log.sink(), direct_loaded);
        EXPECT_EQ(report::as_text(watched), report::as_text(direct)) << name;
        EXPECT_EQ(log.text(), direct_log.text()) << name;
        EXPECT_EQ(run->model.NumFaces, direct_run->model.NumFaces) << name;
        EXPECT_TRUE(seen == bytes) << name;
    }
}

#ifndef _WIN32
// A pipe is read once, as it comes, through its descriptor: the whole
// conversion from it is the file's, and what went through it was seen.
TEST(ByteSources, PipeIsReadOnceThroughItsDescriptor) {
    const std::string bytes = read_file(FACETOR_EXAMPLES "/box.ase");
    ByteSource file;
    ASSERT_EQ(file.adopt(file_holding(bytes)), no_cause);
    const Converted reference = convert(file);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        // In pieces, so that reads return short while more is to come.
        for (std::size_t at = 0; at < bytes.size(); at += 700) {
            const std::size_t n = std::min<std::size_t>(700, bytes.size() - at);
            EXPECT_EQ(io::write_all(ends[1], bytes.data() + at, n), no_cause);
            std::this_thread::yield();
        }
        ::close(ends[1]);
    });
    std::string seen;
    const Observer keep{[](void* c, const char* d, std::size_t n) { static_cast<std::string*>(c)->append(d, n); },
                        &seen};
    ByteSource pipe(keep);
    ASSERT_EQ(pipe.open_reader(io::descriptor_reader(ends[0])), no_cause);
    const Converted from_pipe = convert(pipe);
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(from_pipe, reference);
    EXPECT_TRUE(seen == bytes);
}
#endif

// A failed read ends the conversion as unreadable, with the cause that the
// failing read gave, not whatever errno holds afterwards.
TEST(ByteSources, FailedReadGivesItsOwnCause) {
    struct Failing {
        int reads = 0;
        static Cause read(void* context, char* data, std::size_t size, std::size_t& got) {
            auto& f = *static_cast<Failing*>(context);
            got = 0;
            if (++f.reads == 2) {
                errno = ENOENT;  // a stale errno, which must not be what is reported
                return io::system_cause(EIO);
            }
            got = std::min<std::size_t>(size, 600);
            std::memset(data, '\n', got);
            return no_cause;
        }
    };
    Failing failing;
    ByteSource source;
    ASSERT_EQ(source.open_reader({&Failing::read, &failing}, ByteSource::min_block), no_cause);
    const Converted c = convert(source);
    EXPECT_EQ(c.status, LoadStatus::unreadable);
    EXPECT_EQ(c.cause, io::system_cause(EIO));

    // An input that cannot be opened: the open's cause.
    TempDir dir;
    const auto run = std::make_unique<Conversion>();
    CapturedLog log;
    const LoadResult missing = load_ase_file(*run, (dir / "missing.ase").c_str(), log.sink());
    EXPECT_EQ(missing.status, LoadStatus::unreadable);
    EXPECT_EQ(missing.cause, io::system_cause(ENOENT));
    EXPECT_EQ(log.text(), "");
}

// A sink into memory gets every byte, a print longer than its buffer
// whole, in order.
TEST(ByteSinks, SinkIntoMemoryCollectsEveryByteInOrder) {
    std::string text;
    std::vector<char> block(ByteSink::min_capacity);
    ByteSink sink(io::string_writer(text), block.data(), block.size());
    const std::string long_path(3 * ByteSink::min_capacity, 'p');
    sink.print("line ", std::int32_t{-42}, ' ', 1.5f, '\n');
    sink.print("** Could not read ", long_path, " **\n");
    for (int i = 0; i < 1000; ++i) sink.print(std::int32_t{i}, '\n');
    EXPECT_EQ(sink.flush(), no_cause);
    std::string expected = "line -42 1.500000\n** Could not read " + long_path + " **\n";
    for (int i = 0; i < 1000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_TRUE(text == expected) << text.size() << " bytes, " << expected.size() << " expected";
    EXPECT_EQ(sink.handed_over(), expected.size());
}

// A caller who never flushes still gets the log: the sink flushes as it goes.
TEST(ByteSinks, SinkFlushesWhenDestroyed) {
    std::string text;
    {
        char block[ByteSink::min_capacity];
        ByteSink sink(io::string_writer(text), block, sizeof block);
        sink.print("ASE Read Complete.\n");
        EXPECT_EQ(text, "");  // still in the buffer
    }
    EXPECT_EQ(text, "ASE Read Complete.\n");
}

// A buffer below the minimum is refused, not written past: the sink fails
// from the start and says why.
TEST(ByteSinks, BufferBelowTheMinimumIsRefused) {
    std::string text;
    char guarded[ByteSink::min_capacity] = {};
    std::memset(guarded, 'G', sizeof guarded);
    {
        ByteSink sink(io::string_writer(text), guarded, 100);
        EXPECT_TRUE(sink.failed());
        sink.print(std::string(300, 'x'), std::int32_t{7});
        sink.write(std::string(5000, 'y'));
        EXPECT_EQ(sink.flush(), io::system_cause(EINVAL));
    }
    EXPECT_EQ(text, "");
    EXPECT_EQ(std::string(guarded, sizeof guarded), std::string(sizeof guarded, 'G'));
}

#ifndef _WIN32
// A write that fails gives its own cause, at the flush that met it: a
// descriptor and a FILE* on a full device.
TEST(ByteSinks, FailedWriteGivesTheCauseOfItsCall) {
    char block[ByteSink::min_capacity];
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        ByteSink sink(fd, block, sizeof block);
        sink.print("x\n");
        errno = 0;
        EXPECT_EQ(sink.flush(), io::system_cause(ENOSPC));
        EXPECT_TRUE(sink.failed());
        EXPECT_EQ(sink.cause(), io::system_cause(ENOSPC));
    }
    ::close(fd);
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    {
        ByteSink sink(io::file_writer(full), block, sizeof block);
        sink.print("x\n");
        EXPECT_EQ(sink.flush(), io::system_cause(ENOSPC));
    }
    std::fclose(full);
}
#endif

}  // namespace
