// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ase/line_scanner.hpp"
#include "io/platform.hpp"
#include "test_support.hpp"

namespace {

using namespace facetor::ase;
using facetor::testing::file_holding;
namespace io = facetor::io;

// Every piece the stream delivers until the end-of-file indicator is set,
// and the piece that came with it (which the readers do not interpret).
struct Reading {
    std::vector<std::string> pieces;
    std::string last;
};

Reading read_all(const std::string& bytes, std::size_t block = io::ByteSource::default_block) {
    io::ByteSource source;
    EXPECT_EQ(source.adopt(file_holding(bytes), block), io::no_cause);
    LineStream in(source);
    Reading r;
    LinePiece piece;
    for (;;) {
        read_line_piece(in, piece);
        if (in.at_end()) {
            r.last = std::string(piece.text, piece.length);
            return r;
        }
        r.pieces.emplace_back(piece.text, piece.length);
    }
}

LinePiece piece_of(const std::string& text) {
    LinePiece p;
    std::memcpy(p.text, text.data(), text.size());
    p.text[text.size()] = '\0';
    p.length = text.size();
    p.first_cr = std::min(text.find('\r'), text.size());
    return p;
}

struct SplitCase {
    const char* line;
    const char* keyword;
    const char* value;
};

TEST(LineScanner, SplitsKeywordAndValue) {
    const SplitCase cases[] = {
        {"\t*MESH_NUMVERTEX 8\r\n", "*MESH_NUMVERTEX", "8"},
        {"*NODE_NAME  \"Box 01\" trailing\r\n", "*NODE_NAME", "Box 01"},
        {"*NODE_NAME \"\"\n", "*NODE_NAME", ""},
        {"*MESH {\r\n", "*MESH", "{"},
        {"*KEY\r\n", "*KEY", ""},
        {"*KEY   \t \r\n", "*KEY", ""},
        {"*KEY a\tb\t c  \r\n", "*KEY", "a b  c  "},  // tabs become spaces, end blanks stay
        {"*KEY \"a\tb\"\n", "*KEY", "a\tb"},          // but not between quotes
        {"  \t \r\n", "", ""},
        {"\t\t}\r\n", "}", ""},
        {"*COMMENT \"open {\"\n", "*COMMENT", "open {"},
        {"*KEY \"unclosed text\r\n", "*KEY", "unclosed text"},  // the line end never joins a value
        {"*KEY \"cut off", "*KEY", "cut off"},
        {"*KEY no line end", "*KEY", "no line end"},
        {"*A\rB C\n", "*A", ""},  // CR ends the keyword and, not being a blank, the value too
        {"*KEY value\rmore\n", "*KEY", "value"},
        {"}*MESH {\n", "}*MESH", "{"},
        // Keywords longer than 16 bytes, and control bytes that end nothing.
        {"*MESH_VERTEX_NORMALS_OF_A_LONG_NAME\t1 2\n", "*MESH_VERTEX_NORMALS_OF_A_LONG_NAME", "1 2"},
        {"*K\x01\vE\fY_AND_SOME_MORE_BYTES\x1f value\n", "*K\x01\vE\fY_AND_SOME_MORE_BYTES\x1f", "value"},
    };
    for (const auto& c : cases) {
        const LinePiece p = piece_of(c.line);
        TextBuffer keyword, value;
        extract_keyword(p, keyword);
        extract_value(p, value);
        EXPECT_EQ(keyword.view(), c.keyword) << "line: " << c.line;
        EXPECT_EQ(value.view(), c.value) << "line: " << c.line;
        EXPECT_EQ(keyword.text[keyword.length], '\0');
        EXPECT_EQ(value.text[value.length], '\0');
    }
}

TEST(LineScanner, NulByteEndsTheTextThatKeywordAndValueSee) {
    const std::string bytes = std::string("*KEY ab\0cd {\n*NEXT 1\n", 21);
    const Reading r = read_all(bytes);
    ASSERT_EQ(r.pieces.size(), 2u);  // the read itself still runs to the LF
    EXPECT_EQ(r.pieces[0], "*KEY ab");
    EXPECT_EQ(r.pieces[1], "*NEXT 1\n");
    EXPECT_FALSE(line_opens_block(piece_of(r.pieces[0])));
}

TEST(LineScanner, LongLineArrivesIn254BytePieces) {
    const std::string line(300, 'x');
    const Reading r = read_all(line + "\r\n*END\n");
    ASSERT_EQ(r.pieces.size(), 3u);
    EXPECT_EQ(r.pieces[0], line.substr(0, 254));
    EXPECT_EQ(r.pieces[1], line.substr(254) + "\r\n");
    EXPECT_EQ(r.pieces[2], "*END\n");
}

TEST(LineScanner, ExactlyFullPieceLeavesTheLineFeedAlone) {
    const Reading r = read_all(std::string(254, 'y') + "\n");
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_EQ(r.pieces[1], "\n");
}

TEST(LineScanner, OnlyLineFeedEndsAPiece) {
    const Reading r = read_all("*A 1\r*B 2\r*C 3\r\n");
    ASSERT_EQ(r.pieces.size(), 1u);
    TextBuffer keyword, value;
    extract_keyword(piece_of(r.pieces[0]), keyword);
    extract_value(piece_of(r.pieces[0]), value);
    EXPECT_EQ(keyword.view(), "*A");
    EXPECT_EQ(value.view(), "1");
}

TEST(LineScanner, LastLineWithoutLineFeedComesWithTheEndOfInput) {
    Reading r = read_all("*A 1\n*LAST 20 characters");
    EXPECT_EQ(r.pieces, std::vector<std::string>{"*A 1\n"});
    EXPECT_EQ(r.last, "*LAST 20 characters");

    // Of a long last line, only the full pieces are interpreted.
    const std::string line(300, 'z');
    r = read_all(line);
    EXPECT_EQ(r.pieces, std::vector<std::string>{line.substr(0, 254)});
    EXPECT_EQ(r.last, line.substr(254));

    // A final LF is delivered normally; the read after it ends the input.
    r = read_all("*A 1\n");
    EXPECT_EQ(r.pieces, std::vector<std::string>{"*A 1\n"});
    EXPECT_EQ(r.last, "*A 1\n");  // nothing stored: the buffer keeps its text
}

TEST(LineScanner, EmptyInputEndsAtTheFirstRead) {
    const Reading r = read_all("");
    EXPECT_TRUE(r.pieces.empty());
    EXPECT_EQ(r.last, "");
}

// The stream must behave exactly like fgets(buf, 255, f) and feof(f),
// whatever the block size and wherever the block boundaries fall.
TEST(LineScanner, MatchesTheBoundedLineReadOfTheCLibrary) {
    std::mt19937 rng(20261222);
    const char alphabet[] = {'a', ' ', '\t', '\r', '\n', '{', '}', '\0', '*', '"'};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int len = static_cast<int>(rng() % 3000);
        for (int i = 0; i < len; ++i) {
            const auto pick = static_cast<unsigned>(rng() % 40);
            bytes += pick < std::size(alphabet) ? alphabet[pick] : 'a' + static_cast<char>(pick % 26);
        }
        std::FILE* reference = file_holding(bytes);
        io::ByteSource source;
        ASSERT_EQ(source.adopt(file_holding(bytes), 512), io::no_cause);
        LineStream in(source);
        char buf[255] = {};
        LinePiece piece;
        for (int reads = 0;; ++reads) {
            const char* got = std::fgets(buf, sizeof buf, reference);  // at the end, buf keeps the last line
            static_cast<void>(got);
            read_line_piece(in, piece);
            ASSERT_EQ(in.at_end(), std::feof(reference) != 0) << "round " << round << " read " << reads;
            ASSERT_STREQ(piece.text, buf) << "round " << round << " read " << reads;
            if (in.at_end()) break;
        }
        std::fclose(reference);
    }
}

TEST(LineScanner, ReadFailureEndsTheReadingAndIsReported) {
    SKIP_ON_WINDOWS("a directory does not open there at all");
    io::ByteSource source;
    ASSERT_EQ(source.open_path("/"), io::no_cause);  // a directory opens, but cannot be read
    LineStream in(source);
    LinePiece piece;
    read_line_piece(in, piece);
    EXPECT_TRUE(in.at_end());
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.cause(), io::system_cause(EISDIR));  // taken at the read that failed
}

struct SkipCase {
    const char* body;       // the lines after the opening line
    const char* next_line;  // the first line after the skip, "" at the end
};

TEST(LineScanner, SkipBlockCountsLinesNotBraces) {
    const SkipCase cases[] = {
        {"{\n}\n}\n*AFTER\n", "*AFTER\n"},         // depth 1, 2, 1, 0
        {"*A \"{\"\n}\n}\n*AFTER\n", "*AFTER\n"},  // a quoted brace opens too
        {"} {\n}\n}\n*AFTER\n", "*AFTER\n"},       // '{' wins over a leading '}'
        {"*A }\n}\n*AFTER\n", "*AFTER\n"},         // '}' later in a line does not close
        {"{ { {\n}\n}\n*AFTER\n", "*AFTER\n"},     // one level per line at most
        {"\t\t}\r\n*AFTER\n", "*AFTER\n"},         // indented close
        {"}}\n*AFTER\n", "*AFTER\n"},
        {"{\n*A 1\n", ""},  // the input ends inside: quietly
    };
    for (const auto& c : cases) {
        io::ByteSource source;
        ASSERT_EQ(source.adopt(file_holding(std::string(c.body))), io::no_cause);
        LineStream in(source);
        skip_block(in);
        LinePiece piece;
        read_line_piece(in, piece);
        EXPECT_EQ(in.at_end() ? std::string() : std::string(piece.text, piece.length), c.next_line)
            << "body: " << c.body;
    }
}

TEST(LineScanner, OpeningBraceAnywhereInTheText) {
    EXPECT_TRUE(line_opens_block(std::string_view("*MESH {")));
    EXPECT_TRUE(line_opens_block(std::string_view("{")));
    EXPECT_TRUE(line_opens_block(std::string_view("\"a{b\" c")));
    EXPECT_FALSE(line_opens_block(std::string_view("*MESH }")));
    EXPECT_FALSE(line_opens_block(std::string_view("")));
}

}  // namespace
