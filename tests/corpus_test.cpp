// SPDX-License-Identifier: MIT
// Real exports from many tools must all convert, and give well-formed SMF.
// The files are not part of the project; without them the test is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include "driver/conversion_run.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor::testing;

const fs::path corpus = FACETOR_CORPUS;

std::vector<std::string> corpus_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(corpus, ec))
        if (e.path().extension() == ".ase") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("");  // one test that says why nothing ran
    return names;
}

std::size_t columns(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    std::size_t n = 0;
    while (in >> word) ++n;
    return n;
}

// Checks the SMF layout: header, count line, that many vertex lines of three
// columns, the flag lines, that many face lines of twelve, the closing line.
void expect_well_formed_smf(const std::string& smf) {
    ASSERT_EQ(smf.find('\r'), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(smf);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 11u);
    ASSERT_EQ(smf.back(), 't');
    EXPECT_EQ(lines.back(), "; End of .SMF Simple Model Format");
    long verts_read = -1, faces_read = -1;
    std::istringstream(lines[3]) >> verts_read >> faces_read;
    ASSERT_GE(verts_read, 0);
    ASSERT_GE(faces_read, 0);
    const auto verts = static_cast<std::size_t>(verts_read), faces = static_cast<std::size_t>(faces_read);
    ASSERT_EQ(lines.size(), 11u + verts + faces);
    EXPECT_EQ(lines[4], "; Vertex List [X Y Z]");
    for (std::size_t i = 0; i < verts; ++i) ASSERT_EQ(columns(lines[5 + i]), 3u) << lines[5 + i];
    EXPECT_EQ(lines[5 + verts + 1], "1");
    EXPECT_EQ(lines[5 + verts + 3], "1");
    for (std::size_t i = 0; i < faces; ++i) ASSERT_EQ(columns(lines[10 + verts + i]), 12u) << lines[10 + verts + i];
}

// FNV-1a, 64 bits: enough to tell one SMF from another.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return h;
}

// The recorded SMF of a corpus file (tests/fixtures/corpus_smf.txt), when
// the record is of these very input bytes.
struct Recorded {
    bool found = false;
    std::size_t size = 0;
    std::uint64_t hash = 0;
};
Recorded recorded_smf(const std::string& name, const std::string& input) {
    std::istringstream table(read_file(std::string(FACETOR_FIXTURES) + "/corpus_smf.txt"));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string n, input_hash, smf_hash;
        std::size_t input_size = 0;
        Recorded r;
        fields >> n >> input_size >> input_hash >> r.size >> smf_hash;
        if (n != name || input_size != input.size() || std::stoull(input_hash, nullptr, 16) != fnv1a(input)) continue;
        r.hash = std::stoull(smf_hash, nullptr, 16);
        r.found = true;
        return r;
    }
    return {};
}

class CorpusFile : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, ConvertsToWellFormedSmf) {
    if (GetParam().empty()) GTEST_SKIP() << "no ASE corpus at " << corpus << ": corpus tests skipped";
    TempDir dir;
    const std::string input = (corpus / GetParam()).string();
    const std::string output = dir / "out.smf";
    const char* argv[] = {"facetor", input.c_str(), output.c_str()};
    CapturedLog log;
    ASSERT_EQ(facetor::driver::run_conversion(3, argv, *std::make_unique<facetor::Conversion>(), log.sink()), 0);
    const std::string text = log.text();
    const std::string ending =
        "ASE Read Complete.\n.SMF File Format Write Complete\n" + input + " successfully converted to " + output + "\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    const std::string smf = read_file(output);
    expect_well_formed_smf(smf);
    // And its values: facetor's own bytes, as recorded.
    const Recorded want = recorded_smf(GetParam(), read_file(input));
    if (!want.found) GTEST_SKIP() << GetParam() << ": no record of its SMF for these bytes (corpus_smf.txt)";
    EXPECT_EQ(smf.size(), want.size);
    EXPECT_EQ(fnv1a(smf), want.hash) << "the SMF's bytes differ from facetor's recorded ones";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, ::testing::ValuesIn(corpus_files()), [](const auto& test) {
    if (test.param.empty()) return std::string("absent");
    std::string name = test.param.substr(0, test.param.size() - 4);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
