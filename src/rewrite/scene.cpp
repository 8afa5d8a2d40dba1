// SPDX-License-Identifier: MIT
#include "rewrite/scene.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string_view>

#include "ase/line_scanner.hpp"
#include "ase/list_table.hpp"
#include "ase/number_grammar.hpp"
#include "facetor/facetor.hpp"
#include "io/platform.hpp"

namespace facetor::rewrite {

namespace {

using ase::ListKind;

// What facetor's own reader met: the objects it entered, which of them had
// count lines, the blocks it skipped and the objects inside those.  The
// object whose count line came last holds the mesh the SMF gets.
class ReachWatcher final : public ase::ReaderEvents {
public:
    struct Skip {
        std::uint64_t first = 0, last = 0;
        bool closed = false;
    };
    std::set<std::uint64_t> entered, counted, inside_skips;
    std::vector<Skip> skips;
    std::uint64_t last_counted = 0;

    // Only which objects it reaches matters, not their entries.
    bool wants_model() const override { return false; }
    void object_begins(std::uint64_t line) override {
        entered.insert(line);
        current_ = line;
    }
    void count_line(std::uint64_t, ase::CountKind, std::int32_t, bool) override {
        counted.insert(current_);
        last_counted = current_;
    }
    void block_skipped(std::uint64_t first, std::uint64_t last, bool closed, std::string_view, std::uint64_t) override {
        skips.push_back({first, last, closed});
    }
    void object_in_skipped_block(std::uint64_t line) override { inside_skips.insert(line); }

private:
    std::uint64_t current_ = 0;
};

enum class Role { other, object, mesh, list };

struct OpenBlock {
    Role role = Role::other;
    ListKind list = ListKind::vertex;
    std::size_t object = 0;  // for object, mesh and list: the object's index
    std::uint64_t line = 0;
    std::string keyword;
};

// Where an object's own block closed: facetor ends an object only at a '}'
// in the first column.
struct Closing {
    std::uint64_t line = 0;  // 0: open at the end of the file
    bool indented = false;
};

// A line opens a block when it holds '{' outside a quoted text: a brace in a
// material's name or a comment is text.
bool opens_block(std::string_view line) {
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == '{' && !quoted) return true;
    }
    return false;
}

// A mesh's lists by their keywords, as facetor's mesh reader finds them.
bool is_list_keyword(std::string_view keyword, ListKind& kind) {
    for (const ase::ListDescriptor& list : ase::list_table) {
        if (list.keyword == keyword) {
            kind = list.kind;
            return true;
        }
    }
    return false;
}

// Q3Map2 writes face lines as "*MESH_FACE 0 A: 1 B: 2 C: 3 ...": no colon
// after the face number, so facetor's pattern stops right behind it.  Such a
// line is a face once that colon is put where the pattern wants it.
bool parse_face_without_colon(const char* value, const ase::EntryMatch& m, ase::FaceEntry& e) {
    if (m.assigned != 1 || m.reason != ase::StopReason::no_colon) return false;
    const char* rest = ase::skip_space(value + m.stop);
    if (rest[0] != 'A' || rest[1] != ':') return false;
    std::string repaired(value, m.stop);
    repaired += ':';
    repaired += value + m.stop;
    ase::FaceEntry fresh;
    if (ase::parse_face(repaired.c_str(), fresh).assigned < ase::list_of(ListKind::face).fields) return false;
    e = fresh;
    return true;
}

bool blank(const char* value) { return *ase::skip_space(value) == '\0'; }

class BraceReader {
public:
    BraceReader(Scene& scene, const ReadOptions& options, const ReachWatcher* reach)
        : scene_(scene), options_(options), reach_(reach) {}

    void line(std::string_view text, std::uint64_t number);
    void finish();

private:
    void open(std::string_view keyword, std::uint64_t number);
    void close(std::string_view text, std::uint64_t number);
    void entry(SceneObject& object, ListKind kind, char* value, std::uint64_t number);
    bool reached(const SceneObject& object) const {
        return reach_ != nullptr && reach_->entered.count(object.line) != 0;
    }
    void describe(std::size_t index);

    Scene& scene_;
    const ReadOptions& options_;
    const ReachWatcher* reach_;
    std::vector<OpenBlock> open_;
    std::vector<Closing> closings_;
    std::map<std::uint64_t, std::string> block_keywords_;  // keyword of every line that opened a block
    // facetor's table, filled by the lists of the objects it reads, and the
    // table of the brace reading, filled by every object's lists: an object
    // that facetor reads sees the values it saw there; any other sees those
    // that stand before it in the file.
    std::unique_ptr<model::TextureVertexTable> facetor_table_ = std::make_unique<model::TextureVertexTable>();
    std::unique_ptr<model::TextureVertexTable> file_table_ = std::make_unique<model::TextureVertexTable>();
};

void BraceReader::line(std::string_view text, std::uint64_t number) {
    // The keyword and the value as facetor's scanner takes them from a piece.
    ase::LinePiece piece;
    const std::size_t n = std::min(text.size(), ase::LinePiece::max_bytes);
    std::memcpy(piece.text, text.data(), n);
    piece.text[n] = '\0';
    piece.length = n;
    const void* cr = std::memchr(piece.text, '\r', n);
    piece.first_cr = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - piece.text) : n;
    const std::string_view keyword = ase::keyword_span(piece);

    if (ase::closes_block(keyword)) return close(text, number);
    if (opens_block(text)) return open(keyword, number);
    if (open_.empty()) {
        ase::TextBuffer value;
        if (keyword == "*3DSMAX_ASCIIEXPORT" && scene_.version.empty()) {
            ase::extract_value(piece, value);
            scene_.version.assign(value.view());
        } else if (keyword == "*COMMENT" && scene_.comment.empty()) {
            ase::extract_value(piece, value);
            scene_.comment.assign(value.view());
        }
        return;
    }
    const OpenBlock& block = open_.back();
    if (block.role == Role::other) return;
    SceneObject& object = scene_.objects[block.object];
    if (block.role == Role::object) {
        if (keyword == "*NODE_NAME" && object.name.empty()) {
            ase::TextBuffer value;
            ase::extract_value(piece, value);
            object.name.assign(value.view());
        }
        return;
    }
    if (block.role == Role::mesh) {
        const bool vertices = keyword == "*MESH_NUMVERTEX";
        if (!vertices && keyword != "*MESH_NUMFACES") return;
        ase::TextBuffer value;
        ase::extract_value(piece, value);
        const std::int32_t count = std::max(ase::count_from_text(value.text), std::int32_t{0});
        ObjectMesh& mesh = object.mesh;
        if (vertices) {
            mesh.vertex_count = count;
            mesh.vertex_count_line = number;
            mesh.vertices.clear();
        } else {
            mesh.face_count = count;
            mesh.face_count_line = number;
            mesh.faces.clear();
            mesh.texture_faces.clear();
        }
        return;
    }
    // A list entry: the value's span, NUL-terminated in the piece, as the
    // list readers match it.
    const std::string_view value = ase::value_span(piece, keyword);
    const std::size_t end = static_cast<std::size_t>(value.data() - piece.text) + value.size();
    piece.text[end] = '\0';
    entry(object, block.list, piece.text + (value.data() - piece.text), number);
}

void BraceReader::entry(SceneObject& object, ListKind kind, char* value, std::uint64_t number) {
    ObjectMesh& mesh = object.mesh;
    const auto unread = [&] {
        if (!blank(value)) ++object.entries_unread;
    };
    // An entry is taken once it has the conversions facetor's list reader wants.
    const int taken_at = ase::list_of(kind).fields;
    switch (kind) {
        case ListKind::vertex: {
            ase::VertexEntry e;
            if (ase::parse_vertex(value, e).assigned < taken_at) return unread();
            if (e.number >= 0 && e.number < mesh.vertex_count) mesh.vertices[e.number] = e;
            return;
        }
        case ListKind::face: {
            ase::FaceEntry e;
            const ase::EntryMatch m = ase::parse_face(value, e);
            if (m.assigned < taken_at) {
                if (!parse_face_without_colon(value, m, e)) return unread();
                if (object.first_repair_line == 0) object.first_repair_line = number;
                if (!options_.repair) {
                    ++object.faces_repairable;
                    return;
                }
                ++object.faces_repaired;
            }
            if (e.number >= 0 && e.number < mesh.face_count) mesh.faces[e.number] = e;
            return;
        }
        case ListKind::texture_vertex: {
            ase::TextureVertexEntry e;
            if (ase::parse_texture_vertex(value, e).assigned < taken_at) return unread();
            model::store_texture_vertex(*file_table_, e.number, e.s, e.t);
            if (reached(object)) model::store_texture_vertex(*facetor_table_, e.number, e.s, e.t);
            return;
        }
        case ListKind::texture_face: {
            ase::TextureFaceEntry e;
            if (ase::parse_texture_face(value, e).assigned < taken_at) return unread();
            const model::TextureVertexTable& table = reached(object) ? *facetor_table_ : *file_table_;
            TexturedFace face;
            const std::int32_t corners[3] = {e.t1, e.t2, e.t3};
            for (int i = 0; i < 3; ++i) {
                const model::TextureCoord c = model::texture_vertex(table, corners[i]);
                face.corner[i] = {c.S, c.T};
            }
            if (e.number >= 0 && e.number < mesh.face_count) mesh.texture_faces[e.number] = face;
            return;
        }
    }
}

void BraceReader::open(std::string_view keyword, std::uint64_t number) {
    OpenBlock block;
    block.line = number;
    block.keyword.assign(keyword);
    block_keywords_[number] = block.keyword;
    const OpenBlock* parent = open_.empty() ? nullptr : &open_.back();
    if (keyword == "*GEOMOBJECT") {
        block.role = Role::object;
        block.object = scene_.objects.size();
        scene_.objects.emplace_back();
        scene_.objects.back().line = number;
        closings_.emplace_back();
    } else if (parent != nullptr && parent->role == Role::object && keyword == "*MESH") {
        block.role = Role::mesh;
        block.object = parent->object;
        scene_.objects[block.object].has_mesh = true;
    } else if (parent != nullptr && parent->role == Role::mesh && is_list_keyword(keyword, block.list)) {
        block.role = Role::list;
        block.object = parent->object;
    }
    open_.push_back(std::move(block));
}

void BraceReader::close(std::string_view text, std::uint64_t number) {
    if (open_.empty()) return;  // a stray '}' at the top level, as facetor ignores it
    if (open_.back().role == Role::object) closings_[open_.back().object] = {number, text.empty() || text[0] != '}'};
    open_.pop_back();
}

void BraceReader::describe(std::size_t index) {
    SceneObject& o = scene_.objects[index];
    const auto at = [](std::uint64_t line) { return "line " + std::to_string(line); };
    if (reach_ == nullptr) {
        o.reach = Reach::not_reached;
        o.why = "not known whether facetor reads it";
        return;
    }
    if (reach_->entered.count(o.line) != 0) {
        if (reach_->counted.count(o.line) == 0) {
            o.reach = Reach::without_mesh;
            o.why = "facetor reads it; it has no count lines, so it adds nothing to the SMF";
        } else if (reach_->last_counted == o.line) {
            o.reach = Reach::converted;
            o.why = "facetor converts this object: its mesh is the SMF's";
        } else {
            o.reach = Reach::replaced;
            o.why = "facetor reads it, but the count lines of the object of " + at(reach_->last_counted) +
                    " replace its mesh";
        }
        return;
    }
    for (const ReachWatcher::Skip& s : reach_->skips) {
        if (s.first == o.line) {
            // facetor was still inside an earlier object: its closing brace was indented.
            std::uint64_t host = 0;
            for (std::uint64_t e : reach_->entered)
                if (e < o.line) host = e;
            o.reach = Reach::swallowed;
            o.why = "facetor skips it as a block inside the object of " + at(host);
            for (std::size_t i = 0; i < scene_.objects.size(); ++i)
                if (scene_.objects[i].line == host && closings_[i].indented)
                    o.why += ", whose closing '}' (" + at(closings_[i].line) + ") is not at the left margin";
            return;
        }
        if (s.first < o.line && o.line <= s.last && reach_->inside_skips.count(o.line) != 0) {
            const auto k = block_keywords_.find(s.first);
            const std::string keyword = k == block_keywords_.end() ? "a" : k->second;
            if (s.closed) {
                o.reach = Reach::skipped_block;
                o.why = "facetor skips it whole, inside the " + keyword + " block of " + at(s.first);
            } else {
                o.reach = Reach::unclosed_block;
                o.why = "facetor skips it, inside the " + keyword + " block of " + at(s.first) +
                        ", which is never closed, so facetor skips to the end of the file";
            }
            return;
        }
    }
    o.reach = Reach::not_reached;
    o.why = "facetor does not reach it (a line longer than 254 bytes or a NUL byte before it)";
}

void BraceReader::finish() {
    for (const OpenBlock& b : open_) scene_.unclosed.emplace_back(b.keyword, b.line);
    for (std::size_t i = 0; i < scene_.objects.size(); ++i) describe(i);
}

// Cuts a stream of bytes into lines at each LF, the last one ending with
// the input whether or not an LF follows it, and hands them on numbered.
// Only a line that spans two chunks is copied.
class LineSplitter {
public:
    explicit LineSplitter(BraceReader& reader) : reader_(reader) {}

    void feed(std::string_view chunk) {
        for (std::size_t pos = 0;;) {
            const std::size_t lf = chunk.find('\n', pos);
            if (lf == std::string_view::npos) {
                partial_.append(chunk.substr(pos));
                return;
            }
            if (partial_.empty()) {
                emit(chunk.substr(pos, lf - pos));
            } else {
                partial_.append(chunk.substr(pos, lf - pos));
                emit(partial_);
                partial_.clear();
            }
            pos = lf + 1;
        }
    }
    std::uint64_t end() {
        if (!partial_.empty()) emit(partial_);
        return number_;
    }

private:
    void emit(std::string_view line) {
        // Like facetor's readers, nothing sees a line past a NUL byte.
        reader_.line(line.substr(0, line.find('\0')), ++number_);
    }
    BraceReader& reader_;
    std::string partial_;
    std::uint64_t number_ = 0;
};

// facetor's own reading of the file at `path`, or of `bytes` already read,
// watched; null when it cannot be read.
std::unique_ptr<ReachWatcher> watch_facetor(const char* path, const std::string* bytes = nullptr) {
    if (path == nullptr && bytes == nullptr) return nullptr;
    auto watcher = std::make_unique<ReachWatcher>();
    auto run = std::make_unique<Conversion>();
    char buffer[io::ByteSink::min_capacity];
    io::ByteSink no_log(-1, buffer, sizeof buffer);
    no_log.fail();
    io::ByteSource source;
    // A failed open reads as unreadable.
    static_cast<void>(bytes != nullptr ? source.open_memory(bytes->data(), bytes->size()) : source.open_path(path));
    const LoadResult loaded = load_ase(*run, source, no_log, watcher.get());
    // A count that facetor cannot allocate ends its reading there: what it
    // met up to then still tells which objects it reached.
    if (loaded.status == LoadStatus::unreadable) return nullptr;
    return watcher;
}

// Reads the chunks that `next` gives (false at the end) into `scene`.
template <class NextChunk>
bool read_chunks(NextChunk next, std::unique_ptr<ReachWatcher> watcher, const ReadOptions& options, Scene& scene,
                 std::string& error) {
    try {
        scene = Scene{};
        BraceReader reader(scene, options, watcher.get());
        LineSplitter lines(reader);
        for (std::string_view chunk; next(chunk);) lines.feed(chunk);
        scene.lines = lines.end();
        reader.finish();
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

}  // namespace

const char* reach_name(Reach reach) {
    switch (reach) {
        case Reach::converted:
            return "converted";
        case Reach::replaced:
            return "replaced";
        case Reach::without_mesh:
            return "without-mesh";
        case Reach::skipped_block:
            return "in-skipped-block";
        case Reach::unclosed_block:
            return "in-unclosed-block";
        case Reach::swallowed:
            return "swallowed";
        case Reach::not_reached:
            return "not-reached";
    }
    return "not-reached";
}

// One chunk: all of `bytes`.
struct WholeText {
    const std::string& bytes;
    bool given = false;
    bool operator()(std::string_view& chunk) {
        if (given) return false;
        given = true;
        chunk = bytes;
        return true;
    }
};

bool read_scene_text(const std::string& bytes, const char* reach_path, const ReadOptions& options, Scene& scene,
                     std::string& error) {
    try {
        return read_chunks(WholeText{bytes}, watch_facetor(reach_path), options, scene, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

bool read_scene(const char* path, const ReadOptions& options, Scene& scene, std::string& error) {
    io::FileInfo info;
    std::FILE* f = nullptr;
    if (io::query_file(path, info) != io::no_cause || io::open_for_reading(path, f) != io::no_cause) {
        error = "cannot open it";
        return false;
    }
    try {
        // Read once, whatever it is (a file, a pipe, a FIFO, a file that
        // changes meanwhile): facetor's reader and the brace reader both
        // read these bytes.
        std::string bytes;
        char chunk[1 << 16];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        f = nullptr;
        if (failed) {
            error = "a read failed";
            return false;
        }
        return read_chunks(WholeText{bytes}, watch_facetor(nullptr, &bytes), options, scene, error);
    } catch (const std::bad_alloc&) {
        if (f != nullptr) std::fclose(f);
        error = "out of memory";
        return false;
    }
}

}  // namespace facetor::rewrite
