// SPDX-License-Identifier: MIT
#include "report/file_report.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ase/number_grammar.hpp"
#include "facetor/facetor.hpp"
#include "io/platform.hpp"

namespace facetor::report {
namespace {

using ase::CountKind;
using ase::ListKind;

int index_of(ListKind kind) { return static_cast<int>(kind); }

const char* list_name(ListKind kind) { return list_names[index_of(kind)]; }

// How many fields make an entry of each list (a face needs no AB, BC, CA).
constexpr int fields_needed[list_count] = {4, 4, 3, 4};

// Why an entry line did not match, from where its pattern stopped.  The
// value is NUL-terminated, as every value the readers report.
std::string reason_not_taken(ListKind kind, std::string_view value, int assigned, std::size_t stop) {
    if (kind == ListKind::face && assigned == 1) {  // the face number was read: is its colon right behind it?
        const char* q = value.data();
        std::int32_t ignored = 0;
        ase::scan_integer(q, ignored);
        if (*q != ':')
            return *ase::skip_space(q) == ':' ? "a blank between the face number and its colon"
                                              : "no colon after the face number";
    }
    const char* const p = ase::skip_space(value.data() + std::min(stop, value.size()));
    const std::string_view rest(p, static_cast<std::size_t>(value.data() + value.size() - p));
    if (rest.empty()) {
        return "a missing field (" + std::to_string(assigned) + " of " + std::to_string(fields_needed[index_of(kind)]) +
               " read)";
    }
    const char* digits = p;
    ase::take_sign(digits);
    const char* q = p;
    std::int32_t ignored = 0;
    if (ase::is_digit(*digits) && !ase::scan_integer(q, ignored)) return "a number beyond 32 bits";
    std::string shown(rest.substr(0, 16));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "unexpected text \"" + shown + "\"";
}

// Which array a count line made, and what the lists put into it since.
struct ArrayState {
    int owner = -1;  // the object whose count line made it
    std::uint64_t line = 0;
    std::int32_t count = 0;
    std::vector<bool> filled;  // per element, when the count is small enough to track
    std::uint64_t filled_count = 0;

    void reset(int object, std::uint64_t at, std::int32_t n) {
        owner = object;
        line = at;
        count = n;
        filled_count = 0;
        filled.clear();
        if (n > 0 && n <= (1 << 26)) filled.assign(static_cast<std::size_t>(n), false);
    }
    void store(std::int32_t index) {
        if (filled.empty()) {
            ++filled_count;  // not tracked: every store counts
        } else if (!filled[static_cast<std::size_t>(index)]) {
            filled[static_cast<std::size_t>(index)] = true;
            ++filled_count;
        }
    }
};

// A group of entry lines dropped for the same reason.
struct Group {
    std::uint64_t first_line = 0;
    std::uint64_t count = 0;
};

class Watcher final : public ase::ReaderEvents {
public:
    explicit Watcher(FileReport& report) : report_(report) {}

    void export_header(std::uint64_t) override { saw_header_ = true; }

    void object_begins(std::uint64_t line) override {
        report_.objects.push_back(ObjectReport{});
        report_.objects.back().line = line;
        object_ = static_cast<int>(report_.objects.size()) - 1;
    }

    void object_named(std::uint64_t, std::string_view name) override {
        if (object_ >= 0) report_.objects[static_cast<std::size_t>(object_)].name = std::string(name);
    }

    void count_line(std::uint64_t line, CountKind kind, std::int32_t count, bool allocated) override {
        ArrayState& array = kind == CountKind::vertices ? vertices_ : faces_;
        const char* what = kind == CountKind::vertices ? "vertices" : "faces";
        if (array.filled_count > 0 || (array.owner >= 0 && array.count > 0)) {
            if (array.owner != object_) {
                auto& lost = replaced_[{array.owner, object_}];
                if (lost.line == 0) lost.line = line;
                (kind == CountKind::vertices ? lost.vertices : lost.faces) = array.count;
            } else if (array.filled_count > 0) {
                warn(line, "list-discarded",
                     "this count line starts the " + std::string(what) + " of " + object_name(object_) +
                         " afresh: the " + std::to_string(array.filled_count) + " entries stored since line " +
                         std::to_string(array.line) + " are lost");
            }
        }
        array.reset(object_, line, count);
        if (object_ >= 0) {
            ObjectReport& o = report_.objects[static_cast<std::size_t>(object_)];
            (kind == CountKind::vertices ? o.vertices : o.faces) = count;
        }
        if (!allocated) {
            report_.outcome = Outcome::unreadable;
            report_.error = "line " + std::to_string(line) + ": a count of " + std::to_string(count) + " " + what +
                            " cannot be allocated; facetor ends with \"** Could not allocate **\"";
        }
    }

    void list_begins(std::uint64_t line, ListKind kind) override {
        if (kind == ListKind::texture_face) {
            texture_face_list_line_ = line;
            texture_warned_ = false;
        }
    }

    void entry_taken(std::uint64_t line, ListKind kind, std::int32_t number, bool stored) override {
        if (ObjectReport* o = current()) ++o->taken[index_of(kind)];
        switch (kind) {
            case ListKind::vertex:
                if (stored) vertices_.store(number);
                break;
            case ListKind::face:
                if (stored) faces_.store(number);
                break;
            case ListKind::texture_vertex:
                if (stored) texture_vertices_stored_ = true;
                break;
            case ListKind::texture_face:
                if (!texture_vertices_stored_ && !texture_warned_) {
                    texture_warned_ = true;
                    warn(texture_face_list_line_, "texture-before-vertices",
                         "this texture face list reads the texture vertex table before any texture vertex list "
                         "filled it: its faces get S and T of 0");
                }
                break;
        }
        if (!stored) {
            if (ObjectReport* o = current()) ++o->out_of_range[index_of(kind)];
            const ArrayState* array = kind == ListKind::vertex                                   ? &vertices_
                                      : kind == ListKind::face || kind == ListKind::texture_face ? &faces_
                                                                                                 : nullptr;
            std::string reason;
            if (array != nullptr && array->line == 0) {
                reason = "before its count line";
            } else if (array != nullptr) {
                reason = "outside 0 to " + std::to_string(array->count - 1);
            } else {
                reason = "outside the texture table's 0 to 4095";
            }
            Group& g = out_of_range_[{index_of(kind), reason}];
            if (g.count++ == 0) g.first_line = line;
        }
    }

    void entry_not_taken(std::uint64_t line, ListKind kind, std::string_view value, int assigned,
                         std::size_t stop) override {
        if (*ase::skip_space(value.data()) == '\0') return;  // a blank line drops nothing
        if (ObjectReport* o = current()) ++o->not_taken[index_of(kind)];
        Group& g = not_taken_[{index_of(kind), reason_not_taken(kind, value, assigned, stop)}];
        if (g.count++ == 0) g.first_line = line;
    }

    void last_line_unread(std::uint64_t line, ListKind kind) override {
        warn(line, "last-line-unread",
             std::string("the last line, a ") + list_name(kind) +
                 " entry, has no line end and is not read (facetor reads a line only once it has ended)");
    }

    void block_skipped(std::uint64_t first_line, std::uint64_t last_line, bool closed) override {
        if (!closed)
            warn(first_line, "unclosed-block",
                 "the block opened here is never closed, so the rest of the file (to line " +
                     std::to_string(last_line) + ") is skipped");
    }

    void object_in_skipped_block(std::uint64_t line) override {
        warn(line, "object-in-skipped-block", "a *GEOMOBJECT inside a block that is skipped: it is not read");
    }

    void input_held_nul() override { held_nul_ = true; }

    // After the reading (the SMF's counts in the report): the warnings that
    // need the whole file, in line order, and the outcome.  `not_text` is
    // what the file's first bytes said, if anything.
    void finish(const std::optional<std::string>& not_text) {
        if (not_text) {
            warn(1, "not-ase-text", "not an ASE export: " + *not_text);
        } else if (held_nul_) {
            warn(1, "not-ase-text", "not an ASE export: it holds NUL bytes, so it is not text");
        } else if (!saw_header_) {
            warn(1, "not-ase-text", "not an ASE export: it has no *3DSMAX_ASCIIEXPORT line");
        }
        for (const auto& [pair, lost] : replaced_) {
            warn(lost.line, "object-replaced",
                 "the count lines of " + object_name(pair.second) + " replace the mesh of " + object_name(pair.first) +
                     ": its " + how_many(std::max<std::int64_t>(lost.vertices, 0), "vertex", "vertices") + " and " +
                     how_many(std::max<std::int64_t>(lost.faces, 0), "face", "faces") + " are lost");
        }
        for (const auto& [key, g] : not_taken_) {
            warn(g.first_line, "entry-not-taken",
                 std::to_string(g.count) + " " + list_name(static_cast<ListKind>(key.first)) + " line" +
                     (g.count == 1 ? "" : "s") + " not taken, from here on: " + key.second);
        }
        for (const auto& [key, g] : out_of_range_) {
            warn(g.first_line, "entry-out-of-range",
                 std::to_string(g.count) + " " + list_name(static_cast<ListKind>(key.first)) + " entr" +
                     (g.count == 1 ? "y" : "ies") + " not stored, from here on: the number lies " + key.second);
        }
        check_filled(vertices_, "vertices", "vertex");
        check_filled(faces_, "faces", "face");

        report_.vertices_from = report_.smf_vertices > 0 ? vertices_.owner : -1;
        report_.faces_from = report_.smf_faces > 0 ? faces_.owner : -1;
        if (report_.vertices_from >= 0 && report_.faces_from >= 0 && report_.vertices_from != report_.faces_from) {
            warn(report_.objects[static_cast<std::size_t>(report_.vertices_from)].line, "mixed-objects",
                 "the SMF's vertices come from " + object_name(report_.vertices_from) + " but its faces from " +
                     object_name(report_.faces_from));
        }
        std::stable_sort(report_.warnings.begin(), report_.warnings.end(),
                         [](const Warning& a, const Warning& b) { return a.line < b.line; });
        if (!report_.warnings.empty()) report_.outcome = Outcome::warnings;
    }

private:
    struct Lost {
        std::uint64_t line = 0;
        std::int64_t vertices = -1, faces = -1;
    };

    ObjectReport* current() { return object_ >= 0 ? &report_.objects[static_cast<std::size_t>(object_)] : nullptr; }

    std::string object_name(int object) const {
        return object < 0 ? "the lines before any object" : describe_object(report_, object);
    }

    void check_filled(const ArrayState& array, const char* what, const char* one) {
        if (array.count <= 0 || array.filled_count >= static_cast<std::uint64_t>(array.count)) return;
        const std::uint64_t missing = static_cast<std::uint64_t>(array.count) - array.filled_count;
        warn(array.line, "count-mismatch",
             "this count announces " + how_many(array.count, one, what) + ", but its " + one + " list filled " +
                 std::to_string(array.filled_count) + ": the SMF writes " + std::to_string(missing) +
                 " of them as zeros");
    }

    void warn(std::uint64_t line, std::string kind, std::string text) {
        report_.warnings.push_back(Warning{line, std::move(kind), std::move(text)});
    }

    FileReport& report_;
    bool saw_header_ = false;
    bool held_nul_ = false;
    int object_ = -1;
    ArrayState vertices_, faces_;
    bool texture_vertices_stored_ = false;
    std::uint64_t texture_face_list_line_ = 0;
    bool texture_warned_ = false;
    std::map<std::pair<int, int>, Lost> replaced_;
    std::map<std::pair<int, std::string>, Group> not_taken_, out_of_range_;
};

// What a file's first bytes say, before any line is read: a text that is no
// ASE export reads without a word and converts to an empty SMF.  False when
// the file cannot be opened.
bool sniff(const char* path, std::optional<std::string>& not_text) {
    std::FILE* file = io::open_for_reading(path);
    if (file == nullptr) return false;
    unsigned char head[4] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (n >= 2 && ((head[0] == 0xff && head[1] == 0xfe) || (head[0] == 0xfe && head[1] == 0xff)))
        not_text = "it starts with a UTF-16 byte-order mark: save it as 8-bit text";
    else if (n >= 3 && head[0] == 0xef && head[1] == 0xbb && head[2] == 0xbf)
        not_text = "it starts with a UTF-8 byte-order mark, which hides the first keyword";
    else if (n >= 2 && head[0] == 0x1f && head[1] == 0x8b)
        not_text = "it is gzip-compressed: unpack it first";
    else if (n >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4)
        not_text = "it is a zip archive: unpack it first";
    return true;
}

}  // namespace

std::string describe_object(const FileReport& report, int object) {
    const ObjectReport& o = report.objects[static_cast<std::size_t>(object)];
    return "object \"" + o.name + "\" (line " + std::to_string(o.line) + ")";
}

std::string how_many(std::int64_t n, const char* one, const char* many) {
    if (n < 0) return std::string("no ") + many;
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

FileReport check_ase_file(const char* path) {
    FileReport report;
    report.file = path;
    std::optional<std::string> not_text;
    if (!sniff(path, not_text)) {
        report.outcome = Outcome::unreadable;
        report.error = "cannot be opened";
        return report;
    }

    // facetor's own log is not wanted here: a sink failed from the start drops it.
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();
    // Each file is a run of its own, as each facetor process is.
    const auto run = std::make_unique<Conversion>();
    Watcher watcher(report);
    const ase::LoadResult loaded = load_ase_file(*run, path, log, &watcher);
    report.smf_vertices = run->model.NumVerts;
    report.smf_faces = run->model.NumFaces;
    run->reset();
    if (loaded.status == ase::LoadStatus::unreadable) {
        report.outcome = Outcome::unreadable;
        report.error = "cannot be read";
        return report;
    }
    if (loaded.status == ase::LoadStatus::out_of_memory) return report;  // the watcher said why
    watcher.finish(not_text);
    return report;
}

}  // namespace facetor::report
