// SPDX-License-Identifier: MIT
#include "formats/smf_reader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "io/byte_source.hpp"
#include "io/platform.hpp"

namespace facetor::formats {

namespace {

using model::MeshModel;

// Lines of a text in memory, or of a file read a block at a time.  A line
// is given without its line feed; `ended` says whether it had one.
class LineReader {
public:
    static constexpr std::size_t block = std::size_t{1} << 20;  // also the longest line a file may have

    // The text is its own single block: at_end_ starts true, so next() never calls refill() and
    // the null source_ and buffer_ are never touched. The block limit on line length therefore
    // does not apply here. The text must outlive the reader.
    explicit LineReader(std::string_view text) : data_(text), at_end_(true) {}
    // data_ starts empty, so the first next() finds no line feed and goes to refill() for the
    // first block. The allocation can throw, so construct the reader inside the caller's try.
    explicit LineReader(io::ByteSource& source) : source_(&source), buffer_(new char[block]) {}

    // `none` is a clean end of input. The parser words the other two stops differently: a failed
    // read reports its cause, a too long line reports what was expected.
    enum class Got { line, none, failed, too_long };
    // `line` is a view into the text or into buffer_, and the next call may move those bytes, so
    // use or copy it before calling again.
    Got next(std::string_view& line, bool& ended) {
        for (;;) {
            // Searching restarts at pos_ after each refill, so a line cut by a block's end is
            // found whole once its rest has been read behind it.
            const std::size_t lf = data_.find('\n', pos_);
            if (lf != std::string_view::npos) {
                line = data_.substr(pos_, lf - pos_);
                pos_ = lf + 1;
                ended = true;
                ++number_;
                return Got::line;
            }
            if (at_end_) {
                // Input that ends in a line feed leaves nothing here, so "a\n" is one line and not
                // a second, empty one. "a\nb" gives "b" with `ended` false.
                if (pos_ == data_.size()) return Got::none;
                line = data_.substr(pos_);
                pos_ = data_.size();
                ended = false;
                ++number_;
                return Got::line;
            }
            if (!refill()) return read_failed_ ? Got::failed : Got::too_long;
        }
    }
    std::uint64_t number() const { return number_; }
    io::Cause read_cause() const { return source_ != nullptr ? source_->cause() : io::no_cause; }

private:
    // Moves the unread rest to the front and reads after it; false on a
    // read error or when the rest already fills the block.
    bool refill() {
        // The rest is the start of a line whose line feed has not been read. If it fills the whole
        // buffer there is no room to read more, which next() reports as too_long because
        // read_failed_ is still false.
        const std::size_t rest = data_.size() - pos_;
        if (rest == block) return false;
        // Source and destination lie in the same buffer and can overlap, hence memmove.
        if (rest != 0) std::memmove(buffer_.get(), data_.data() + pos_, rest);  // nothing yet on the first read
        std::size_t got = 0;
        // A source may hand over less than asked, as a pipe does, so reading goes on until the
        // block is full or nothing more comes. Only then does a short block mean the end or a
        // failure.
        while (got < block - rest) {
            source_->want(1);
            const std::size_t n = std::min(source_->available(), block - rest - got);
            if (n == 0) break;
            std::memcpy(buffer_.get() + rest + got, source_->data(), n);
            source_->consume(n);
            got += n;
        }
        if (got < block - rest) {
            // Asked before at_end_ is set, so that a broken read is not taken for the end of the
            // file. The buffer has already been shifted while data_ still describes the old
            // layout, so next() must not be called after this.
            if (source_->failed()) {
                read_failed_ = true;
                return false;
            }
            at_end_ = true;
        }
        data_ = std::string_view(buffer_.get(), rest + got);
        pos_ = 0;
        return true;
    }

    io::ByteSource* source_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::string_view data_;
    std::size_t pos_ = 0;
    bool at_end_ = false;
    bool read_failed_ = false;
    // Lines handed out so far, which is also the 1-based number of the last one.
    std::uint64_t number_ = 0;
};

// The shortest lines: "0 0 0" and twelve one-character fields.
constexpr std::uint64_t min_vertex_line = 6, min_face_line = 24;

constexpr std::string_view title = "; -- Simple Model Format v1.5 [.SMF] --";
constexpr std::string_view closing = "; End of .SMF Simple Model Format";

// One field of a line: a decimal integer as "%d" writes it.
std::optional<std::int32_t> parse_int(std::string_view s) {
    // `digits` is the index of the first digit: 1 after a minus sign, otherwise 0.
    std::size_t digits = s.starts_with('-') ? 1 : 0;
    // The size test comes first because it guards s[digits] against an empty string or a lone "-".
    if (s.size() == digits || (s[digits] == '0' && s.size() > digits + 1) || (digits == 1 && s[1] == '0')) return {};
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number outside 32 bits sets ec, so "2147483648" is refused while "-2147483648" passes.
    // Stopping early, as on "12x", shows in `end`.
    if (ec != std::errc() || end != s.data() + s.size()) return {};
    return v;
}

// A float: optional minus, digits, optional fraction; or inf/nan as the
// writer renders them.
std::optional<float> parse_float(std::string_view s) {
    // The words are matched whole before the digit scan, which would refuse them at their first
    // letter.
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
    if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (s == "-nan") return -std::numeric_limits<float>::quiet_NaN();
    std::size_t i = s.starts_with('-') ? 1 : 0;
    const std::size_t int_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // At least one digit must stand before the point, and the check below wants one after it:
    // ".5", "-" and "1." are refused, as is an exponent such as "1e5".
    if (i == int_start) return {};
    if (i < s.size()) {
        if (s[i] != '.') return {};
        const std::size_t frac_start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == frac_start || i != s.size()) return {};
    }
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // The shape is already checked, so what this mainly catches is a value too large for a float.
    if (ec != std::errc() || end != s.data() + s.size()) return {};
    return v;
}

// Splits a line at single spaces into exactly `n` fields; false when the
// count differs or a field is empty.
template <std::size_t N>
bool split(std::string_view line, std::array<std::string_view, N>& fields) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < N; ++k) {
        // The last field takes the whole rest of the line, so surplus fields end up inside it and
        // the final check for a space finds them. For N = 3, "1 2 3 4" gives "1", "2" and "3 4"
        // and fails.
        const std::size_t space = k + 1 < N ? line.find(' ', start) : line.size();
        if (space == std::string_view::npos) return false;
        fields[k] = line.substr(start, space - start);
        // Two spaces in a row give an empty field, and so does a leading space.
        if (fields[k].empty()) return false;
        start = space + 1;
    }
    return fields[N - 1].find(' ') == std::string_view::npos;
}

// Checks the lines in their fixed order and fills the model as it goes. Each step returns false
// with error_ set, and the first false ends the parse. An object serves one run, since it uses up
// its LineReader.
class SmfParser {
public:
    SmfParser(LineReader& lines, std::string_view name, MeshModel& model, std::optional<std::uint64_t> size)
        : lines_(lines), name_(name), model_(model), size_(size) {}

    SmfReadResult run() {
        SmfReadResult r;
        r.ok = parse();
        if (!r.ok) {
            r.error = std::move(error_);
            // Vertices and faces may already be stored when a later line fails, so the arrays are
            // dropped rather than left half filled.
            model::release_mesh_arrays(model_);
        }
        return r;
    }

private:
    bool parse() {
        if (!exact(title, "the title line \"" + std::string(title) + "\"")) return false;
        if (!exact(";", "the comment line \";\"")) return false;
        if (!exact("; [# of Vertices] [# of Faces]", "the comment line \"; [# of Vertices] [# of Faces]\""))
            return false;
        // Must come before both loops: it sizes the arrays they store into, and their bounds are
        // read from the model.
        if (!counts()) return false;
        if (!exact("; Vertex List [X Y Z]", "the comment line \"; Vertex List [X Y Z]\"")) return false;
        for (std::int32_t i = 0; i < model_.NumVerts; ++i)
            if (!vertex(i)) return false;
        constexpr std::string_view normals = "; Does face section contain normal information?";
        constexpr std::string_view textures = "; Does face section contain texture coordinates?";
        constexpr std::string_view faces = "; Face List [Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3]";
        // A file with more vertex lines than its count line says fails here, on the first surplus
        // line, which is why the message repeats the count. The closing comment does the same for
        // faces.
        if (!exact(normals, "the comment line \"" + std::string(normals) + "\" after " +
                                std::to_string(model_.NumVerts) + " vertex lines"))
            return false;
        if (!exact("1", "the flag line \"1\"")) return false;
        if (!exact(textures, "the comment line \"" + std::string(textures) + "\"")) return false;
        if (!exact("1", "the flag line \"1\"")) return false;
        if (!exact(faces, "the comment line \"" + std::string(faces) + "\"")) return false;
        for (std::int32_t i = 0; i < model_.NumFaces; ++i)
            if (!face(i)) return false;
        if (!exact(closing, "the closing comment \"" + std::string(closing) + "\" after " +
                                std::to_string(model_.NumFaces) + " face lines"))
            return false;
        std::string_view rest;
        bool ended = false;
        // One line feed after the closing comment yields no further line. A second one yields an
        // empty line, which is refused.
        if (lines_.next(rest, ended) != LineReader::Got::none)
            return fail("expected the end of the file after the closing comment");
        return true;
    }

    // The cause of a failed read (LineReader::Got::failed).
    io::Cause read_cause() const { return lines_.read_cause(); }

    // The next line, or false with the error set; `what` is what was expected.
    bool line(std::string_view& text, const std::string& what) {
        bool ended = false;
        switch (lines_.next(text, ended)) {
            case LineReader::Got::line:
                break;
            case LineReader::Got::none:
                // No line was handed out, so number() still names the last one. After six lines
                // the message must say 7.
                ++missing_line_;
                return fail("expected " + what + ", found the end of the file");
            case LineReader::Got::failed:
                return fail("cannot read further: " + std::string(io::describe(lines_.read_cause()).c_str()));
            case LineReader::Got::too_long:
                ++missing_line_;
                return fail("expected " + what + ", found a line longer than " + std::to_string(LineReader::block) +
                            " bytes");
        }
        // Looked for before the text is compared, so a file with CRLF endings is told so at its
        // first line instead of getting a mismatch that looks identical.
        if (text.find('\r') != std::string_view::npos)
            return fail("expected " + what + " ending in a line feed alone, found a carriage return");
        // The closing comment alone may end the file without a line feed. Any other unterminated
        // line is taken as cut off, even when its text would parse.
        if (!ended && text != closing)
            return fail("expected " + what + " ending in a line feed, found the end of the file");
        return true;
    }

    bool exact(std::string_view want, const std::string& what) {
        std::string_view text;
        if (!line(text, what)) return false;
        if (text != want) return fail("expected " + what + ", found \"" + shown(text) + "\"");
        return true;
    }

    bool counts() {
        std::string_view text;
        const std::string what = "the count line \"VERTICES FACES\"";
        if (!line(text, what)) return false;
        std::array<std::string_view, 2> f;
        std::optional<std::int32_t> v, n;
        // Short-circuiting matters: *v and *n are read only once both hold a value.
        if (!split(text, f) || !(v = parse_int(f[0])) || !(n = parse_int(f[1])) || *v < 0 || *n < 0)
            return fail("expected " + what + " (two integers of 0 or more), found \"" + shown(text) + "\"");
        // "0 0 0" and its line feed make 6 bytes; twelve digits, eleven spaces and a line feed
        // make 24. Counts "8 12" thus need 8 * 6 + 12 * 24 = 336 bytes. Both counts are below
        // 2^31, so the 64-bit sum cannot overflow.
        const std::uint64_t least =
            min_vertex_line * static_cast<std::uint64_t>(*v) + min_face_line * static_cast<std::uint64_t>(*n);
        // Keeps a short file with huge counts from reserving memory for them. Without a known
        // size, as for a pipe, only the allocation itself sets a limit.
        if (size_ && least > *size_)
            return fail("expected counts that the file can hold: " + std::to_string(*v) + " vertex lines and " +
                        std::to_string(*n) + " face lines need at least " + std::to_string(least) +
                        " bytes, the file has " + std::to_string(*size_));
        if (!model::size_vertex_array(model_, *v) || !model::size_face_array(model_, *n))
            return fail("cannot hold " + std::to_string(*v) + " vertices and " + std::to_string(*n) +
                        " faces: out of memory");
        return true;
    }

    bool vertex(std::int32_t index) {
        std::string_view text;
        // `index` counts from 0, the message from 1.
        const std::string what = "vertex line " + std::to_string(index + 1) + " of " + std::to_string(model_.NumVerts);
        if (!line(text, what)) return false;
        std::array<std::string_view, 3> f;
        if (!split(text, f)) return fail("expected 3 numbers in a vertex line, found \"" + shown(text) + "\"");
        std::array<float, 3> xyz{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::optional<float> x = parse_float(f[k]);
            if (!x)
                return fail("expected a number as field " + std::to_string(k + 1) + " of a vertex line, found \"" +
                            shown(f[k]) + "\"");
            xyz[k] = *x;
        }
        // Stored only when all three fields have parsed.
        model::store_vertex(model_, index, xyz[0], xyz[1], xyz[2]);
        return true;
    }

    bool face(std::int32_t index) {
        static constexpr std::array<const char*, 12> column{"Pt1", "S1", "T1", "Pt2", "S2", "T2",
                                                            "Pt3", "S3", "T3", "N1",  "N2", "N3"};
        std::string_view text;
        const std::string what = "face line " + std::to_string(index + 1) + " of " + std::to_string(model_.NumFaces);
        if (!line(text, what)) return false;
        std::array<std::string_view, 12> f;
        if (!split(text, f))
            return fail("expected 12 fields in a face line (Pt1 S1 T1 Pt2 S2 T2 Pt3 S3 T3 N1 N2 N3), found \"" +
                        shown(text) + "\"");
        std::array<std::int32_t, 6> ints{};
        std::array<float, 6> reals{};
        std::size_t ni = 0, nr = 0;
        for (std::size_t k = 0; k < 12; ++k) {
            // True for k = 0, 3, 6 (the Pt columns) and 9, 10, 11 (the N columns). So ints becomes
            // Pt1 Pt2 Pt3 N1 N2 N3 and reals S1 T1 S2 T2 S3 T3, the order the two store calls
            // below rely on.
            const bool integer = k % 3 == 0 || k >= 9;
            if (integer) {
                const std::optional<std::int32_t> v = parse_int(f[k]);
                if (!v)
                    return fail(std::string("expected an integer as field ") + std::to_string(k + 1) + " (" +
                                column[k] + ") of a face line, found \"" + shown(f[k]) + "\"");
                ints[ni++] = *v;
            } else {
                const std::optional<float> v = parse_float(f[k]);
                if (!v)
                    return fail(std::string("expected a number as field ") + std::to_string(k + 1) + " (" + column[k] +
                                ") of a face line, found \"" + shown(f[k]) + "\"");
                reals[nr++] = *v;
            }
        }
        model::store_face_corners(model_, index, ints[0], ints[1], ints[2], ints[3], ints[4], ints[5]);
        model::store_face_texture(model_, index, {reals[0], reals[1]}, {reals[2], reals[3]}, {reals[4], reals[5]});
        return true;
    }

    // A line's text for a message: at most 60 bytes, control bytes as '?'.
    static std::string shown(std::string_view text) {
        std::string s(text.substr(0, 60));
        // The cast is needed where char is signed: bytes from 0x80 up would be negative there and
        // be replaced too, spoiling UTF-8 text.
        for (char& c : s)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
        if (text.size() > 60) s += "...";
        return s;
    }

    // Returns false so that a step can end with `return fail(...)`.
    bool fail(const std::string& message) {
        error_ = std::string(name_) + ":" + std::to_string(lines_.number() + missing_line_) + ": " + message;
        return false;
    }

    LineReader& lines_;
    std::string_view name_;
    MeshModel& model_;
    std::optional<std::uint64_t> size_;
    std::uint64_t missing_line_ = 0;  // 1 when the line expected is the one after the last
    std::string error_;
};

}  // namespace

std::optional<std::uint64_t> file_size_of(const char* path) {
    std::error_code ec;
    // The path is taken as UTF-8 on every platform; a plain char string would be read in the
    // system's code page on Windows.
    const std::filesystem::path p(std::u8string(reinterpret_cast<const char8_t*>(path)));
    // A pipe, a directory or a missing file has no size that could bound the counts, so it gives
    // none.
    if (!std::filesystem::is_regular_file(p, ec)) return {};
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec) return {};
    return size;
}

SmfReadResult read_smf_text(std::string_view text, std::string_view name, model::MeshModel& model) {
    try {
        LineReader lines(text);
        return SmfParser(lines, name, model, text.size()).run();
    } catch (const std::bad_alloc&) {
        // An exception skips the release in run(), so it is repeated here.
        model::release_mesh_arrays(model);
        return {false, std::string(name) + ": out of memory"};
    }
}

SmfReadResult read_smf_file(const char* path, model::MeshModel& model) {
    io::ByteSource source;
    if (const io::Cause c = source.open_path(path); c != io::no_cause)
        return {false, std::string(path) + ": cannot read it: " + io::describe(c).c_str()};
    // For a path that is no regular file the size is none, and the file is read without the check
    // at the count line.
    return read_smf_source(source, path, model, file_size_of(path));
}

SmfReadResult read_smf_source(io::ByteSource& source, std::string_view name, model::MeshModel& model,
                              std::optional<std::uint64_t> size) {
    try {
        // Inside the try because the reader allocates its block here.
        LineReader lines(source);
        return SmfParser(lines, name, model, size).run();
    } catch (const std::bad_alloc&) {
        model::release_mesh_arrays(model);
        return {false, std::string(name) + ": out of memory"};
    }
}

}  // namespace facetor::formats
