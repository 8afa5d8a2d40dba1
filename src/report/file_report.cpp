// SPDX-License-Identifier: MIT
#include "report/file_report.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "ase/list_table.hpp"
#include "ase/number_grammar.hpp"
#include "facetor/facetor.hpp"

namespace facetor::report {

namespace {

using ase::CountKind;
using ase::EntryMatch;
using ase::EntryStore;
using ase::index_of;
using ase::list_of;
using ase::ListKind;
using ase::StopReason;

const char* list_name(ListKind kind) { return list_of(kind).display_name; }

// Why an entry line did not match, in words, from the reason its parser
// gave.  The value is NUL-terminated, as every value the readers report.
std::string reason_not_taken(ListKind kind, std::string_view value, EntryMatch m) {
    switch (m.reason) {
        case StopReason::no_colon:
            return kind == ListKind::face && m.assigned == 1 ? "no colon after the face number"
                                                             : "no colon where the pattern has one";
        case StopReason::blank_before_colon:
            return kind == ListKind::face && m.assigned == 1 ? "a blank between the face number and its colon"
                                                             : "a blank before a colon";
        case StopReason::missing_field:
            return "a missing field (" + std::to_string(m.assigned) + " of " + std::to_string(list_of(kind).fields) +
                   " read)";
        case StopReason::number_beyond_32_bits:
            return "a number beyond 32 bits";
        case StopReason::none:  // a full match is always taken; say what a parser would if it came here
        case StopReason::unexpected_text:
            break;
    }
    const char* const p = ase::skip_space(value.data() + std::min<std::size_t>(m.stop, value.size()));
    std::string shown(p, std::min<std::size_t>(16, static_cast<std::size_t>(value.data() + value.size() - p)));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "unexpected text \"" + shown + "\"";
}

const char* sniff(std::string_view head);

// Which array a count line made, and what the lists put into it since.
struct ArrayState {
    int owner = -1;  // the object whose count line made it
    std::uint64_t line = 0;
    std::int32_t count = 0;
    std::vector<bool> filled;  // per element, when the count is small enough to track
    std::uint64_t filled_count = 0;
    // Faces only: per element, whether its texture coordinates came from
    // outside the texture table (tracked with `filled`).
    std::vector<bool> untextured;
    std::uint64_t untextured_count = 0;

    void reset(int object, std::uint64_t at, std::int32_t n) {
        owner = object;
        line = at;
        count = n;
        filled_count = 0;
        untextured_count = 0;
        filled.clear();
        untextured.clear();
        if (n > 0 && n <= (1 << 26)) filled.assign(static_cast<std::size_t>(n), false);
    }
    // A texture face stored at `index`, reading the table (`inside`) or not.
    void texture(std::int32_t index, bool inside) {
        if (filled.empty()) return;
        if (untextured.empty()) {
            if (inside) return;
            untextured.assign(filled.size(), false);
        }
        const auto i = static_cast<std::size_t>(index);
        if (untextured[i] != !inside) {
            untextured[i] = !inside;
            inside ? --untextured_count : ++untextured_count;
        }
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
    const char* reason = "";  // as a word
};

class Watcher final : public ase::ReaderEvents {
public:
    // `keep_model`: the read also serves a conversion.  The report itself
    // needs the arrays' sizes, never their contents.
    Watcher(FileReport& report, bool keep_model) : report_(report), keep_model_(keep_model) {}

    bool wants_model() const override { return keep_model_; }

    void export_header(std::uint64_t) override { saw_header_ = true; }

    void object_begins(std::uint64_t line) override {
        unentered_ = -1;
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
                Warning& w = warn(line, WarningKind::list_discarded,
                                  "this count line starts the " + std::string(what) + " of " + object_name(object_) +
                                      " afresh: the " + std::to_string(array.filled_count) +
                                      " entries stored since line " + std::to_string(array.line) + " are lost");
                (kind == CountKind::vertices ? w.lost_vertices : w.lost_faces) =
                    static_cast<std::int64_t>(array.filled_count);
            }
        }
        if (kind == CountKind::faces) report_.faces_announced += static_cast<std::uint64_t>(std::max(count, 0));
        array.reset(object_, line, count);
        if (object_ >= 0) {
            ObjectReport& o = report_.objects[static_cast<std::size_t>(object_)];
            (kind == CountKind::vertices ? o.vertices : o.faces) = count;
        }
        if (!allocated) allocation_line_ = line;  // the reading ends here
    }

    void list_begins(std::uint64_t line, ListKind kind) override {
        if (kind == ListKind::texture_face) {
            texture_face_list_line_ = line;
            texture_warned_ = false;
        }
    }

    void entry_taken(std::uint64_t line, ListKind kind, std::int32_t number, bool stored) override {
        if (ObjectReport* o = current()) ++o->taken[index_of(kind)];
        const EntryStore store = list_of(kind).store;
        if (kind == ListKind::texture_vertex && stored) {
            texture_vertices_stored_ = true;
            texture_given_[static_cast<std::size_t>(number)] = true;
        }
        if (kind == ListKind::texture_face && !texture_vertices_stored_ && !texture_warned_) {
            texture_warned_ = true;
            warn(texture_face_list_line_, WarningKind::texture_before_vertices,
                 "this texture face list reads the texture vertex table before any texture vertex list "
                 "filled it: its faces get S and T of 0");
        }
        if (stored && kind == ListKind::vertex) vertices_.store(number);
        if (stored && kind == ListKind::face) faces_.store(number);
        if (stored && kind == ListKind::texture_face) faces_.texture(number, true);
        if (!stored) {
            if (ObjectReport* o = current()) ++o->out_of_range[index_of(kind)];
            const ArrayState* array = store == EntryStore::vertex_array ? &vertices_
                                      : store == EntryStore::face_array ? &faces_
                                                                        : nullptr;
            std::string reason;
            const char* word;
            if (array != nullptr && array->line == 0) {
                reason = "before its count line";
                word = "before-count-line";
            } else if (array != nullptr) {
                reason = "outside 0 to " + std::to_string(array->count - 1);
                word = "outside-array";
            } else {
                reason = "outside the texture table's 0 to " + std::to_string(model::texture_table_size - 1);
                word = "outside-texture-table";
            }
            Group& g = out_of_range_[{index_of(kind), reason}];
            if (g.count++ == 0) g.first_line = line;
            g.reason = word;
        }
    }

    void entry_not_taken(std::uint64_t line, ListKind kind, std::string_view value, EntryMatch match) override {
        if (*ase::skip_space(value.data()) == '\0') return;  // a blank line drops nothing
        if (ObjectReport* o = current()) ++o->not_taken[index_of(kind)];
        Group& g = not_taken_[{index_of(kind), reason_not_taken(kind, value, match)}];
        if (g.count++ == 0) g.first_line = line;
        g.reason = ase::reason_word(match.reason);
    }

    void last_line_unread(std::uint64_t line, ListKind kind) override {
        warn(line, WarningKind::last_line_unread,
             std::string("the last line, a ") + list_name(kind) +
                 " entry, has no line end and is not read (facetor reads a line only once it has ended)");
    }

    void block_skipped(std::uint64_t first_line, std::uint64_t last_line, bool closed, std::string_view keyword,
                       std::uint64_t margin_line) override {
        unentered_ = -1;  // the lines that follow are read again
        if (closed) return;
        std::string text = "the " + std::string(keyword) +
                           " block opened here is never closed, so the rest of the file (to line " +
                           std::to_string(last_line) + ") is skipped";
        if (margin_line != 0)
            text += "; by its layout it ends before line " + std::to_string(margin_line) +
                    ", which starts a top-level keyword at the left margin";
        Warning& w = warn(first_line, WarningKind::unclosed_block, std::move(text));
        w.keyword = std::string(keyword);
        w.margin_line = margin_line;
    }

    void object_not_entered(std::uint64_t line, Level level) override {
        std::string where;
        switch (level) {
            case Level::object:
                where = "inside " + object_name(object_) +
                        ", whose closing '}' is not in the first column: it is skipped as a block of that object";
                break;
            case Level::mesh:
                where = "inside the mesh of " + object_name(object_) +
                        ", which is not closed: it is skipped as a block of that mesh";
                break;
            case Level::list:
                where = "inside a list of " + object_name(object_) + " that is not closed: it is read as an entry line";
                break;
        }
        warn(line, WarningKind::object_not_entered, "a *GEOMOBJECT " + where + ", and its geometry is not read");
        add_unentered(line);
    }

    // A corner whose texture vertex holds no value from the file: outside
    // the table, or never filled before the line was read.  A face all of
    // whose corners are so is a face without texture coordinates: the faces
    // a picture of the SMF marks untextured (pictures/picture.hpp), unless
    // the file itself gives a face three texture vertices at (0, 0).
    void texture_face_stored(std::uint64_t line, std::int32_t face, std::int32_t t1, std::int32_t t2,
                             std::int32_t t3) override {
        int outside = 0, missing = 0;
        for (const std::int32_t t : {t1, t2, t3}) {
            if (t < 0 || t >= model::texture_table_size) {
                ++outside;
            } else if (!texture_given_[static_cast<std::size_t>(t)]) {
                ++missing;
            }
        }
        if (outside + missing == 3) faces_.texture(face, false);
        if (outside > 0 && untextured_.count++ == 0) untextured_.first_line = line;
        // Before any texture vertex list the whole list is one warning already.
        if (missing > 0 && texture_vertices_stored_ && missing_.count++ == 0) missing_.first_line = line;
    }

    void keyword_joined_to_brace(std::uint64_t line, std::string_view keyword) override {
        warn(line, WarningKind::keyword_joined_to_brace,
             std::string(keyword) + " has its '{' joined to it: facetor reads " + std::string(keyword) +
                 "{ as a keyword of its own, " +
                 (keyword == "*GEOMOBJECT" ? "so the object's lines are read as top-level lines and it is not read"
                                           : "and skips the block without reading it"));
    }

    void mesh_in_skipped_block(std::uint64_t line, std::string_view block) override {
        // A *MESH_ANIMATION's meshes are frames of an animation, not the object's mesh.
        if (block == "*MESH_ANIMATION") return;
        warn(line, WarningKind::mesh_in_skipped_block,
             "a *MESH inside the skipped " + std::string(block) +
                 " block (a line with '{' in it that no '}' closes makes the block run on): it is not read");
    }

    void face_count_unread(std::uint64_t, std::string_view value, bool in_mesh) override {
        // Outside any mesh no mesh announces it: not counted.
        if (!in_mesh) return;
        const std::uint64_t before = report_.faces_announced;
        count_announced(value);
        // An object facetor does not enter announces what its lines say.
        if (unentered_ >= 0)
            report_.objects[static_cast<std::size_t>(unentered_)].faces =
                static_cast<std::int64_t>(report_.faces_announced - before);
    }

    void count_announced(std::string_view value) {
        // Read as atoi would (as a count line is), so that the announced
        // faces add up the same wherever the line stands.
        std::size_t i = 0;
        while (i < value.size() && ase::is_space(value[i])) ++i;
        const bool negative = i < value.size() && value[i] == '-';
        if (i < value.size() && (value[i] == '-' || value[i] == '+')) ++i;
        std::uint64_t n = 0;
        for (; i < value.size() && ase::is_digit(value[i]) && n <= 0x7fffffff; ++i)
            n = n * 10 + static_cast<unsigned>(value[i] - '0');
        if (!negative) report_.faces_announced += std::min<std::uint64_t>(n, 0x7fffffff);
    }

    void input_begins(std::string_view head) override {
        began_ = true;
        not_text_ = sniff(head);
    }
    bool began() const { return began_; }
    void no_read_buffer() override { no_buffer_ = true; }
    bool no_buffer() const { return no_buffer_; }
    std::uint64_t allocation_line() const { return allocation_line_; }

    void object_in_skipped_block(std::uint64_t line) override {
        warn(line, WarningKind::object_in_skipped_block,
             "a *GEOMOBJECT inside a block that is skipped: it is not read");
        add_unentered(line);
    }

    // Every "*GEOMOBJECT" counts, read or not: one facetor passes over is
    // an object the SMF loses, and facetor-split and facetor-merge (which
    // read by braces) make a piece of it.
    void add_unentered(std::uint64_t line) {
        ObjectReport o;
        o.line = line;
        o.entered = false;
        report_.objects.push_back(std::move(o));
        unentered_ = static_cast<int>(report_.objects.size()) - 1;
    }

    void input_held_nul() override { held_nul_ = true; }

    // After the reading (the SMF's counts in the report): the warnings that
    // need the whole file, in line order, and the outcome.  `not_text` is
    // what the file's first bytes said, if anything.
    void finish() {
        if (const char* not_text = not_text_) {
            warn(1, WarningKind::not_ase_text, std::string("not an ASE export: ") + not_text);
        } else if (held_nul_) {
            warn(1, WarningKind::not_ase_text, "not an ASE export: it holds NUL bytes, so it is not text");
        } else if (!saw_header_) {
            warn(1, WarningKind::not_ase_text, "not an ASE export: it has no *3DSMAX_ASCIIEXPORT line");
        }
        for (const auto& [pair, lost] : replaced_) {
            const std::int64_t vertices = std::max<std::int64_t>(lost.vertices, 0);
            const std::int64_t faces = std::max<std::int64_t>(lost.faces, 0);
            Warning& w = warn(lost.line, WarningKind::object_replaced,
                              "the count lines of " + object_name(pair.second) + " replace the mesh of " +
                                  object_name(pair.first) + ": its " + how_many(vertices, "vertex", "vertices") +
                                  " and " + how_many(faces, "face", "faces") + " are lost");
            w.lost_vertices = vertices;
            w.lost_faces = faces;
        }
        for (const auto& [key, g] : not_taken_) {
            Warning& w = warn(g.first_line, WarningKind::entry_not_taken,
                              std::to_string(g.count) + " " + list_name(static_cast<ListKind>(key.first)) + " line" +
                                  (g.count == 1 ? "" : "s") + " not taken, from here on: " + key.second);
            grouped(w, g);
        }
        for (const auto& [key, g] : out_of_range_) {
            Warning& w =
                warn(g.first_line, WarningKind::entry_out_of_range,
                     std::to_string(g.count) + " " + list_name(static_cast<ListKind>(key.first)) + " entr" +
                         (g.count == 1 ? "y" : "ies") + " not stored, from here on: the number lies " + key.second);
            grouped(w, g);
        }
        if (untextured_.count > 0) {
            Warning& w = warn(untextured_.first_line, WarningKind::texture_outside_table,
                              std::to_string(untextured_.count) + " texture face entr" +
                                  (untextured_.count == 1 ? "y reads" : "ies read") +
                                  " texture vertices outside the texture table's 0 to " +
                                  std::to_string(model::texture_table_size - 1) +
                                  ", from here on: those corners get S and T of 0");
            grouped(w, untextured_);
        }
        if (missing_.count > 0) {
            Warning& w = warn(missing_.first_line, WarningKind::texture_vertex_missing,
                              std::to_string(missing_.count) + " texture face entr" +
                                  (missing_.count == 1 ? "y names" : "ies name") +
                                  " texture vertices that no texture vertex entry gave before it, from here on: "
                                  "those corners get S and T of 0");
            grouped(w, missing_);
        }
        check_filled(vertices_, "vertices", "vertex");
        check_filled(faces_, "faces", "face");
        if (report_.smf_faces > 0 && faces_.count == report_.smf_faces) {
            const auto count = static_cast<std::uint64_t>(faces_.count);
            report_.faces_zero_filled = count - std::min(faces_.filled_count, count);
            report_.faces_without_texture = faces_.untextured_count;
        }
        report_.faces_kept = static_cast<std::uint64_t>(std::max(report_.smf_faces, 0));

        report_.vertices_from = report_.smf_vertices > 0 ? vertices_.owner : -1;
        report_.faces_from = report_.smf_faces > 0 ? faces_.owner : -1;
        if (report_.vertices_from >= 0 && report_.faces_from >= 0 && report_.vertices_from != report_.faces_from) {
            warn(report_.objects[static_cast<std::size_t>(report_.vertices_from)].line, WarningKind::mixed_objects,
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

    static void grouped(Warning& w, const Group& g) {
        w.count = static_cast<std::int64_t>(g.count);
        w.reason = g.reason;
    }

    void check_filled(const ArrayState& array, const char* what, const char* one) {
        if (array.count <= 0 || array.filled_count >= static_cast<std::uint64_t>(array.count)) return;
        const std::uint64_t missing = static_cast<std::uint64_t>(array.count) - array.filled_count;
        warn(array.line, WarningKind::count_mismatch,
             "this count announces " + how_many(array.count, one, what) + ", but its " + one + " list filled " +
                 std::to_string(array.filled_count) + ": the SMF writes " + std::to_string(missing) +
                 " of them as zeros")
            .count = static_cast<std::int64_t>(missing);
    }

    Warning& warn(std::uint64_t line, WarningKind kind, std::string text) {
        Warning w;
        w.line = line;
        w.kind = info_of(kind).name;
        w.text = std::move(text);
        w.id = kind;
        report_.warnings.push_back(std::move(w));
        return report_.warnings.back();
    }

    FileReport& report_;
    bool keep_model_;
    bool saw_header_ = false;
    bool held_nul_ = false;
    int object_ = -1;
    int unentered_ = -1;  // the object not entered whose lines are being passed over, -1 for none
    ArrayState vertices_, faces_;
    bool texture_vertices_stored_ = false;
    std::uint64_t texture_face_list_line_ = 0;
    bool texture_warned_ = false;
    std::map<std::pair<int, int>, Lost> replaced_;
    std::map<std::pair<int, std::string>, Group> not_taken_, out_of_range_;
    Group untextured_{0, 0, "outside-texture-table"};
    Group missing_{0, 0, "not-given"};
    std::vector<bool> texture_given_ = std::vector<bool>(model::texture_table_size, false);
    const char* not_text_ = nullptr;  // what the first bytes said, if anything
    bool began_ = false;
    bool no_buffer_ = false;
    std::uint64_t allocation_line_ = 0;  // the count line whose array could not be made
};

// What a file's first bytes say, before any line is read: a text that is no
// ASE export reads without a word and converts to an empty SMF.
const char* sniff(std::string_view head) {
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    if ((byte(0) == 0xff && byte(1) == 0xfe) || (byte(0) == 0xfe && byte(1) == 0xff))
        return "it starts with a UTF-16 byte-order mark: save it as 8-bit text";
    if (byte(0) == 0xef && byte(1) == 0xbb && byte(2) == 0xbf)
        return "it starts with a UTF-8 byte-order mark, which hides the first keyword";
    if (byte(0) == 0x1f && byte(1) == 0x8b) return "it is gzip-compressed: unpack it first";
    if (head.starts_with(std::string_view("PK\x03\x04", 4))) return "it is a zip archive: unpack it first";
    return nullptr;
}

}  // namespace

std::string describe_object(const FileReport& report, int object) {
    const ObjectReport& o = report.objects[static_cast<std::size_t>(object)];
    if (!o.entered) return "the object at line " + std::to_string(o.line) + ", not read";
    return "object \"" + o.name + "\" (line " + std::to_string(o.line) + ")";
}

std::string how_many(std::int64_t n, const char* one, const char* many) {
    if (n < 0) return std::string("no ") + many;
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// The report of one read of `path` into `run`; with `keep_model` the read
// stores the lists' entries as facetor does, else only counts them.
FileReport check_into(Conversion& run, io::ByteSource& source, const char* path, io::ByteSink& log,
                      ase::LoadResult& loaded, bool keep_model) {
    FileReport report;
    report.file = path;
    Watcher watcher(report, keep_model);
    loaded = load_ase(run, source, log, &watcher);
    report.smf_vertices = run.model.NumVerts;
    report.smf_faces = run.model.NumFaces;
    if (loaded.status == ase::LoadStatus::unreadable) {
        report.outcome = Outcome::unreadable;
        report.smf_written = false;
        if (watcher.no_buffer()) {
            report.error = std::string(
                               "out of memory: no read buffer can be had, so facetor writes no SMF: it ends with \"** "
                               "Could not read ") +
                           path + " **\"";
        } else if (watcher.began()) {
            report.error = loaded.cause != io::no_cause
                               ? std::string("cannot be read: ") + io::describe(loaded.cause).c_str()
                               : std::string("cannot be read");
        } else {
            report.error = std::string("cannot be opened: ") + io::describe(loaded.cause).c_str();
        }
        return report;
    }
    if (loaded.status == ase::LoadStatus::out_of_memory) {
        // facetor stops here with its message and writes no SMF.
        report.outcome = Outcome::unreadable;
        report.smf_written = false;
        report.error =
            "line " + std::to_string(watcher.allocation_line()) +
            ": the count's array cannot be allocated, so facetor writes no SMF: it ends with \"** Could not allocate " +
            std::string(loaded.unallocated_count.view()) + " **\"";
        return report;
    }
    watcher.finish();
    return report;
}

}  // namespace

FileReport check_ase_source(Conversion& run, io::ByteSource& source, const char* name) {
    // facetor's own log is not wanted here: a sink failed from the start
    // drops it, and the readers then do not even format it.
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();
    ase::LoadResult loaded;
    return check_into(run, source, name, log, loaded, false);
}

FileReport check_ase_file(const char* path) {
    // Each file is a run of its own, as each facetor process is.
    const auto run = std::make_unique<Conversion>();
    io::ByteSource source;
    static_cast<void>(source.open_path(path));  // a failed open is reported with its cause
    FileReport report = check_ase_source(*run, source, path);
    run->reset();
    return report;
}

FileReport check_and_load(Conversion& run, const char* path, io::ByteSink& log, ase::LoadResult& loaded) {
    io::ByteSource source;
    static_cast<void>(source.open_path(path));  // a failed open is reported with its cause
    return check_into(run, source, path, log, loaded, true);
}

FileReport check_and_load(Conversion& run, io::ByteSource& source, const char* name, io::ByteSink& log,
                          ase::LoadResult& loaded) {
    return check_into(run, source, name, log, loaded, true);
}

}  // namespace facetor::report
