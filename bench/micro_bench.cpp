// SPDX-License-Identifier: MIT
// Micro-benchmarks of the hot mechanisms: the line scanner, the number
// grammar, six-decimal float formatting and whole list reading.
//
//   cmake --preset default -DFACETOR_BUILD_BENCH=ON && cmake --build build
//   build/bench/facetor_micro
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "ase/entry_parsers.hpp"
#include "ase/list_readers.hpp"
#include "ase/line_scanner.hpp"
#include "text/number_format.hpp"

namespace {

using namespace facetor;

// A vertex list of about `bytes` bytes, written the way 3ds Max writes one.
const std::string& vertex_list(std::size_t bytes = 64u << 20) {
    // Built once, by the first call: a later call with another size gets the same text back. The
    // loop stops as soon as the size is reached, so it overshoots by less than one 128-byte line,
    // and with the four closing bytes the 256 spare ones prevent a reallocation.
    static std::string text = [bytes] {
        std::string s;
        s.reserve(bytes + 256);
        // The fixed seed gives the same coordinates in each run, so that timings can be compared.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> coord(-500.0f, 500.0f);
        char line[128];
        for (int i = 0; s.size() < bytes; ++i) {
            const int n = std::snprintf(line, sizeof line, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\n", i, coord(rng),
                                        coord(rng), coord(rng));
            s.append(line, static_cast<std::size_t>(n));
        }
        s += "\t\t}\n";
        return s;
    }();
    return text;
}

// The vertex list as a file, written once: each run then reads it through
// the kernel's page cache as a real input would be read.
const std::string& input_path() {
    static const std::string path = [] {
        std::string p = "/tmp/facetor-micro-XXXXXX";
        // mkstemp replaces the X's inside p itself, so the string returned below is the name of
        // the file really created.
        std::FILE* f = ::fdopen(::mkstemp(p.data()), "wb");
        std::fwrite(vertex_list().data(), 1, vertex_list().size(), f);
        // Closing flushes stdio's buffer, so the file is whole before the path is handed out.
        std::fclose(f);
        return p;
    }();
    return path;
}

// A new stream for each iteration, since reading has to start at the first byte again.
std::FILE* open_input() { return std::fopen(input_path().c_str(), "rb"); }

void BM_ScanPiecesKeywordsValues(benchmark::State& state) {
    const std::string& text = vertex_list();
    for (auto _ : state) {
        io::ByteSource source;
        static_cast<void>(source.adopt(open_input()));
        ase::LineStream in(source);
        ase::LinePiece piece;
        ase::TextBuffer keyword, value;
        std::size_t total = 0;
        for (;;) {
            ase::read_line_piece(in, piece);
            // The end is tested after the read and before the extraction, so the piece of the read
            // that meets the end is not counted.
            if (in.at_end()) break;
            ase::extract_keyword(piece, keyword);
            ase::extract_value(piece, value);
            total += value.length;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanPiecesKeywordsValues)->Unit(benchmark::kMillisecond);

void BM_ReadVertexList(benchmark::State& state) {
    const std::string& text = vertex_list();
    model::MeshModel model;
    // Room for each vertex number in the text: the shortest line takes 43 bytes, so 64 MiB hold at
    // most about 1.56 million. Sized once, outside the timed loop.
    model::size_vertex_array(model, 2000000);
    for (auto _ : state) {
        std::FILE* sink = std::fopen("/dev/null", "wb");
        static char buffer[1 << 20];
        io::ByteSink log(fileno(sink), buffer, sizeof buffer);
        static model::TextureVertexTable table;
        io::ByteSource source;
        static_cast<void>(source.adopt(open_input()));
        ase::ReaderContext ctx(source, log, table);
        ase::read_vertex_list(model, ctx);
        // The log writes to the descriptor of `sink`, so what it still buffers must go out before
        // fclose ends that descriptor.
        static_cast<void>(log.flush());
        std::fclose(sink);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadVertexList)->Unit(benchmark::kMillisecond);

void BM_ScanReal(benchmark::State& state) {
    const std::string text = "-123.4567";
    float out = 0;
    for (auto _ : state) {
        // Set back each time, so that every scan starts at the same characters even if the call
        // moves the pointer.
        const char* p = text.data();
        ase::scan_real(p, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScanReal);

void BM_ScanInteger(benchmark::State& state) {
    const std::string text = "  123456";
    std::int32_t out = 0;
    for (auto _ : state) {
        const char* p = text.data();
        ase::scan_integer(p, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScanInteger);

void BM_FormatFixed6(benchmark::State& state) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> coord(-500.0f, 500.0f);
    float values[1024];
    for (float& v : values) v = coord(rng);
    char buf[64];
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 1024 values drawn before the loop: 1023 is followed by
        // 0 again. Drawing them here would time the generator too.
        benchmark::DoNotOptimize(text::format_fixed6(buf, values[i++ & 1023]));
    }
}
BENCHMARK(BM_FormatFixed6);

// Face and vertex numbers of a large mesh: mostly five and six digits.
void BM_FormatInt(benchmark::State& state) {
    std::mt19937 rng(1);
    // Of the 600001 possible values 500001 have six digits and 90000 have five, about 83% and 15%.
    std::uniform_int_distribution<std::int32_t> index(0, 600000);
    std::int32_t values[1024];
    for (std::int32_t& v : values) v = index(rng);
    char buf[64];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::format_int(buf, values[i++ & 1023]));
    }
}
BENCHMARK(BM_FormatInt);

}  // namespace

// Written out instead of BENCHMARK_MAIN, so that the temporary input can be removed once the last
// benchmark has read it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(input_path().c_str());
}
