// SPDX-License-Identifier: MIT
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string_view>

#include "ase/line_scanner.hpp"
#include "ase/list_table.hpp"
#include "ase/number_grammar.hpp"
#include "ase/structure_readers.hpp"
#include "io/platform.hpp"
#include "scene/scene.hpp"

namespace facetor::scene {

namespace {

using ase::ListKind;

// What one reading of an object stored: its last count lines' values and
// the entry lines stored since each array was last sized.  Both readings
// keep one, and where they differ, so do the readings.
struct Tally {
    std::int32_t vertex_count = -1, face_count = -1;
    std::int64_t vertices = 0, faces = 0, texture_vertices = 0, texture_faces = 0;
    bool operator==(const Tally&) const = default;
};

void tally_count(Tally& t, ase::CountKind kind, std::int32_t count) {
    if (kind == ase::CountKind::vertices) {
        t.vertex_count = count;
        t.vertices = 0;
    } else {
        t.face_count = count;
        t.faces = 0;
        t.texture_faces = 0;
    }
}

void tally_entry(Tally& t, ListKind kind) {
    switch (kind) {
        case ListKind::vertex:
            ++t.vertices;
            return;
        case ListKind::face:
            ++t.faces;
            return;
        case ListKind::texture_vertex:
            ++t.texture_vertices;
            return;
        case ListKind::texture_face:
            ++t.texture_faces;
            return;
    }
}

// What facetor's own reader met: the objects it entered, which of them had
// count lines, the blocks it skipped and the objects inside those, and what
// it stored of each object.  The object whose count line came last holds
// the mesh the SMF gets.
class ReachWatcher final : public ase::ReaderEvents {
public:
    struct Skip {
        std::uint64_t first = 0, last = 0;
        bool closed = false;
        std::string keyword;
    };
    std::set<std::uint64_t> entered, counted, inside_skips;
    std::map<std::uint64_t, Tally> tallies;
    std::vector<Skip> skips;
    std::uint64_t last_counted = 0, last_vertex_counted = 0, last_face_counted = 0;
    // The highest entry number facetor stored into its vertex and face
    // arrays since the count line that last sized them (-1 for none): past
    // it the arrays hold zeros alone, however large the count, so that the
    // comparison below costs what the file holds, not what it announces.
    std::int32_t highest_vertex_stored = -1, highest_face_stored = -1;

    void object_begins(std::uint64_t line) override {
        entered.insert(line);
        current_ = line;
    }
    void count_line(std::uint64_t, ase::CountKind kind, std::int32_t count, bool) override {
        counted.insert(current_);
        last_counted = current_;
        (kind == ase::CountKind::vertices ? last_vertex_counted : last_face_counted) = current_;
        (kind == ase::CountKind::vertices ? highest_vertex_stored : highest_face_stored) = -1;
        tally_count(tallies[current_], kind, count);
    }
    void entry_taken(std::uint64_t, ListKind kind, std::int32_t number, bool stored) override {
        if (!stored) return;
        if (current_ != 0) tally_entry(tallies[current_], kind);
        if (kind == ListKind::vertex) highest_vertex_stored = std::max(highest_vertex_stored, number);
        if (kind == ListKind::face || kind == ListKind::texture_face)
            highest_face_stored = std::max(highest_face_stored, number);
    }
    void block_skipped(std::uint64_t first, std::uint64_t last, bool closed, std::string_view keyword,
                       std::uint64_t) override {
        skips.push_back({first, last, closed, std::string(keyword.substr(0, 64))});
    }
    void object_in_skipped_block(std::uint64_t line) override { inside_skips.insert(line); }

private:
    std::uint64_t current_ = 0;
};

// facetor's reading, watched, with the mesh it built and its table.
struct FacetorReading {
    ReachWatcher watcher;
    model::MeshModel model;
    model::TextureVertexTable table;
};

enum class Role {
    other,
    node,
    node_tm,
    mesh,
    list,  // one of facetor's four lists (`list`)
    colour_vertices,
    colour_faces,
    normals,
    channel,
    channel_vertices,
    channel_faces,
    material_list,
    material,
    map,
    group,
    timing,           // *SCENE
    animation,        // *TM_ANIMATION
    track,            // one of its channel blocks
    camera_settings,  // *CAMERA_SETTINGS
    light_settings,   // *LIGHT_SETTINGS
};

bool is_list_role(Role r) {
    return r == Role::list || r == Role::colour_vertices || r == Role::colour_faces || r == Role::normals ||
           r == Role::channel_vertices || r == Role::channel_faces;
}

struct OpenBlock {
    Role role = Role::other;
    ListKind list = ListKind::vertex;
    std::size_t node = 0;  // for node, mesh and list roles: the node's index
    std::size_t channel = 0;
    // Blocks nobody reads opened inside this one, itself such a block,
    // counted instead of held: a million nested braces cost one entry.
    std::uint64_t nested = 0;
    Material* material = nullptr;
    TextureMap* map = nullptr;
    int group = -1;
    // The innermost group open here (this block, if it is one), -1 for
    // none: found without walking the open blocks, which a million nested
    // groups made quadratic.
    int inside_group = -1;
    // For node_tm: the block is a camera's or light's target's; for the
    // animation and track roles: the animation (index into the node's) and,
    // for a track, its channel (0 position, 1 rotation, 2 scale).
    bool target = false;
    std::size_t animation = 0;
    int channel_of_track = 0;
    std::uint64_t line = 0;
    std::string keyword;
};

// Where an object's own block closed: facetor ends an object only at a '}'
// in the first column.
struct Closing {
    std::uint64_t line = 0;  // 0: open at the end of the file
    bool indented = false;
};

bool is_list_keyword(std::string_view keyword, ListKind& kind) {
    for (const ase::ListDescriptor& list : ase::list_table) {
        if (list.keyword == keyword) {
            kind = list.kind;
            return true;
        }
    }
    return false;
}

bool node_keyword(std::string_view keyword, NodeKind& kind) {
    static constexpr std::pair<std::string_view, NodeKind> kinds[] = {{"*GEOMOBJECT", NodeKind::geometry},
                                                                      {"*HELPEROBJECT", NodeKind::helper},
                                                                      {"*CAMERAOBJECT", NodeKind::camera},
                                                                      {"*LIGHTOBJECT", NodeKind::light}};
    for (const auto& [k, n] : kinds) {
        if (k == keyword) {
            kind = n;
            return true;
        }
    }
    return false;
}

// The blocks of a *TM_ANIMATION: per channel, a block of samples and three
// of keys, each with the keyword of its lines.
struct TrackKind {
    std::string_view block, line;
    int channel;  // 0 position, 1 rotation, 2 scale
    KeyForm form;
};
constexpr TrackKind track_kinds[] = {
    {"*CONTROL_POS_TRACK", "*CONTROL_POS_SAMPLE", 0, KeyForm::sample},
    {"*CONTROL_POS_LINEAR", "*CONTROL_POS_KEY", 0, KeyForm::linear},
    {"*CONTROL_POS_BEZIER", "*CONTROL_BEZIER_POS_KEY", 0, KeyForm::bezier},
    {"*CONTROL_POS_TCB", "*CONTROL_TCB_POS_KEY", 0, KeyForm::tcb},
    {"*CONTROL_ROT_TRACK", "*CONTROL_ROT_SAMPLE", 1, KeyForm::sample},
    {"*CONTROL_ROT_LINEAR", "*CONTROL_ROT_KEY", 1, KeyForm::linear},
    {"*CONTROL_ROT_BEZIER", "*CONTROL_BEZIER_ROT_KEY", 1, KeyForm::bezier},
    {"*CONTROL_ROT_TCB", "*CONTROL_TCB_ROT_KEY", 1, KeyForm::tcb},
    {"*CONTROL_SCALE_TRACK", "*CONTROL_SCALE_SAMPLE", 2, KeyForm::sample},
    {"*CONTROL_SCALE_LINEAR", "*CONTROL_SCALE_KEY", 2, KeyForm::linear},
    {"*CONTROL_SCALE_BEZIER", "*CONTROL_BEZIER_SCALE_KEY", 2, KeyForm::bezier},
    {"*CONTROL_SCALE_TCB", "*CONTROL_TCB_SCALE_KEY", 2, KeyForm::tcb},
};

const TrackKind* track_kind(std::string_view block) {
    for (const TrackKind& k : track_kinds)
        if (k.block == block) return &k;
    return nullptr;
}

AnimationTrack& channel_track(NodeAnimation& a, int channel) {
    return channel == 0 ? a.position : channel == 1 ? a.rotation : a.scale;
}

// A key line's numbers: the tick, then the channel's values (a position;
// a rotation's axis and angle; a scale, its axis and that axis' angle),
// all of which it must have; then what its form adds, taken where given.
bool parse_key(const char* p, int channel, KeyForm form, AnimationKey& k) {
    float v[7];
    const int wanted = channel == 0 ? 3 : channel == 1 ? 4 : 7;
    if (!ase::scan_integer(p, k.tick)) return false;
    for (int i = 0; i < wanted; ++i)
        if (!ase::scan_real(p, v[i])) return false;
    k.value = {v[0], v[1], v[2]};
    if (channel == 1) k.angle = v[3];
    if (channel == 2) {
        k.axis = {v[3], v[4], v[5]};
        k.angle = v[6];
    }
    if (form == KeyForm::bezier && channel != 1) {
        float t[6];
        int given = 0;
        while (given < 6 && ase::scan_real(p, t[given])) ++given;
        if (given == 6) {
            k.in_tangent = {t[0], t[1], t[2]};
            k.out_tangent = {t[3], t[4], t[5]};
        }
    }
    if (form == KeyForm::tcb) {
        float* const fields[] = {&k.tension, &k.continuity, &k.bias, &k.ease_in, &k.ease_out};
        for (float* f : fields)
            if (!ase::scan_real(p, *f)) break;
    }
    return true;
}

// Q3Map2 writes face lines as "*MESH_FACE 0 A: 1 B: 2 C: 3 ...": no colon
// after the face number, so facetor's pattern stops right behind it.  Such a
// line is a face once that colon is put where the pattern wants it.
bool parse_face_without_colon(const char* value, const ase::EntryMatch& m, ase::FaceEntry& e) {
    if (m.assigned != 1 || m.reason != ase::StopReason::no_colon) return false;
    const char* rest = ase::skip_space(value + m.stop);
    if (rest[0] != 'A' || rest[1] != ':') return false;
    char repaired[ase::LinePiece::max_bytes + 4];
    const std::size_t tail = std::strlen(value + m.stop);
    std::memcpy(repaired, value, m.stop);
    repaired[m.stop] = ':';
    std::memcpy(repaired + m.stop + 1, value + m.stop, tail + 1);
    ase::FaceEntry fresh;
    if (ase::parse_face(repaired, fresh).assigned < ase::list_of(ListKind::face).fields) return false;
    e = fresh;
    return true;
}

bool blank(const char* value) { return *ase::skip_space(value) == '\0'; }

// "%d" then `reals` times "%f", in facetor's grammar; true when all converted.
bool numbers(const char* p, std::int32_t* number, float* reals, int count) {
    if (number != nullptr && !ase::scan_integer(p, *number)) return false;
    for (int i = 0; i < count; ++i)
        if (!ase::scan_real(p, reals[i])) return false;
    return true;
}
bool integers(const char* p, std::int32_t* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!ase::scan_integer(p, out[i])) return false;
    return true;
}
bool real(const char* p, float& out) { return ase::scan_real(p, out); }
bool vec3(const char* p, Vec3& v) {
    float f[3];
    if (!numbers(p, nullptr, f, 3)) return false;
    v = {f[0], f[1], f[2]};
    return true;
}

// A quoted text after the keyword (up to its closing quote or the line's
// end), or else the rest of the line without its CR; from the whole line,
// so that a long bitmap path is kept whole.
std::string text_value(std::string_view line, std::string_view keyword) {
    std::size_t i = static_cast<std::size_t>(keyword.data() - line.data()) + keyword.size();
    while (i < line.size() && ase::is_blank(line[i])) ++i;
    std::string_view rest = line.substr(i);
    if (const std::size_t cr = rest.find('\r'); cr != std::string_view::npos) rest = rest.substr(0, cr);
    if (!rest.empty() && rest[0] == '"') {
        rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    while (!rest.empty() && ase::is_blank(rest.back())) rest.remove_suffix(1);
    return std::string(rest);
}

// The smoothing groups and the material id on a face line (after its corners).
void face_extras(std::string_view line, Face& f) {
    char buffer[64];
    const auto after = [&](std::string_view keyword) -> const char* {
        const std::size_t at = line.find(keyword);
        if (at == std::string_view::npos) return nullptr;
        const std::string_view rest = line.substr(at + keyword.size(), sizeof buffer - 1);
        std::memcpy(buffer, rest.data(), rest.size());
        buffer[rest.size()] = '\0';
        return buffer;
    };
    if (const char* p = after("*MESH_SMOOTHING")) {
        for (;;) {
            std::int32_t group = 0;
            if (!ase::scan_integer(p, group)) break;
            if (group >= 1 && group <= 32) f.smoothing |= std::uint32_t{1} << (group - 1);
            p = ase::skip_space(p);
            if (*p != ',') break;
            ++p;
        }
    }
    if (const char* p = after("*MESH_MTLID")) {
        std::int32_t id = 0;
        if (ase::scan_integer(p, id)) f.material_id = id;
    }
}

// Sorts by number, the later of two entries of one number kept (as facetor
// stores them), dropping nothing else.
template <class T, class Number>
void settle_list(std::vector<T>& list, Number number) {
    // Exporters write every number once, in order: such a list is settled
    // already, and a sort would only cost a buffer as large as the list.
    const auto before = [&](const T& a, const T& b) { return number(a) < number(b); };
    if (std::adjacent_find(list.begin(), list.end(), [&](const T& a, const T& b) { return !before(a, b); }) !=
        list.end()) {
        std::stable_sort(list.begin(), list.end(), before);
        std::size_t out = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (out > 0 && number(list[out - 1]) == number(list[i]))
                list[out - 1] = list[i];
            else
                list[out++] = list[i];
        }
        list.resize(out);
    }
    list.shrink_to_fit();
}

const TextureVertex* find_number(const std::vector<TextureVertex>& list, std::int32_t number) {
    const auto it = std::lower_bound(list.begin(), list.end(), number,
                                     [](const TextureVertex& v, std::int32_t n) { return v.number < n; });
    return it != list.end() && it->number == number ? &*it : nullptr;
}

enum class WarningKind { entry_unread, outside_count, brace_in_list, stray_close, misplaced, unclosed, animation_unread };

class BraceReader {
public:
    // `input_size`: the input's size when known (0 if not), which bounds
    // what the count lines reserve.
    BraceReader(Scene& scene, const ReadOptions& options, FacetorReading* facetor, std::uint64_t input_size)
        : scene_(scene), options_(options), facetor_(facetor), reserve_left_(input_size / min_entry_bytes) {}

    void line(std::string_view text, bool opens, std::uint64_t number);
    void finish();

private:
    void open(std::string_view keyword, std::string_view text, std::uint64_t number);
    void close(std::string_view text, std::uint64_t number);
    void entry(const OpenBlock& block, ase::LinePiece& piece, std::string_view keyword, std::string_view text,
               std::uint64_t number);
    void list_entry(Node& node, ListKind kind, char* value, std::string_view text, std::uint64_t number);
    void node_line(Node& node, std::string_view keyword, std::string_view text, const char* value,
                   std::uint64_t number);
    void mesh_line(std::size_t index, std::string_view keyword, const char* value, std::uint64_t number);
    void material_line(Material& m, std::string_view keyword, std::string_view text, const char* value);
    void map_line(TextureMap& m, std::string_view keyword, std::string_view text, const char* value);
    void animation_line(const OpenBlock& block, std::string_view keyword, std::string_view text, const char* value,
                        std::uint64_t number);
    void warn(WarningKind kind, std::int64_t node, std::uint64_t line, std::string text);
    bool reached(std::size_t node) const {
        return facetor_ != nullptr && facetor_->watcher.entered.count(scene_.nodes[node].line) != 0;
    }
    void settle(Node& node);
    template <class T>
    void reserve(std::vector<T>& list, std::int32_t count);
    void describe(std::size_t index);
    void compare(std::size_t index);

    Scene& scene_;
    const ReadOptions& options_;
    FacetorReading* facetor_;
    // A list's entries reserved at its count line, so that it does not grow
    // by copies; all reservations of one reading together hold no more
    // entries than the input has room for lines (no entry line is shorter
    // than min_entry_bytes), so a count that lies costs no more than the
    // file's size.
    static constexpr std::uint64_t min_entry_bytes = 16;
    std::uint64_t reserve_left_;
    std::vector<OpenBlock> open_;
    std::vector<Closing> closings_;  // per node
    std::vector<Tally> tallies_;     // per node: what the braces stored, as facetor would tally it
    std::map<std::pair<WarningKind, std::int64_t>, std::size_t> warning_of_;
    // facetor's table, filled by the lists of the objects it reads, and the
    // table of the brace reading, filled by every object's lists: an object
    // that facetor reads sees the values it saw there; any other sees those
    // that stand before it in the file.
    // Both are made at the first texture vertex: most objects have none.
    std::unique_ptr<model::TextureVertexTable> facetor_table_, file_table_;
    // Which entries of each table a texture vertex entry gave: a corner
    // naming any other holds no value of the file.
    std::vector<bool> facetor_given_ = std::vector<bool>(model::texture_table_size, false),
                      file_given_ = std::vector<bool>(model::texture_table_size, false);
};

void BraceReader::warn(WarningKind kind, std::int64_t node, std::uint64_t line, std::string text) {
    const auto [it, added] = warning_of_.emplace(std::make_pair(kind, node), scene_.warnings.size());
    if (!added) {
        ++scene_.warnings[it->second].count;
        return;
    }
    scene_.warnings.push_back({line, 1, std::move(text)});
}

template <class T>
void BraceReader::reserve(std::vector<T>& list, std::int32_t count) {
    const std::uint64_t wanted = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    if (wanted <= list.capacity()) return;
    const std::uint64_t more = std::min(wanted - list.capacity(), reserve_left_);
    if (more == 0) return;
    reserve_left_ -= more;
    list.reserve(list.capacity() + static_cast<std::size_t>(more));
}

void BraceReader::line(std::string_view text, bool opens, std::uint64_t number) {
    // The keyword and the value as facetor's scanner takes them from a piece.
    ase::LinePiece piece;
    const std::size_t n = std::min(text.size(), ase::LinePiece::max_bytes);
    std::memcpy(piece.text, text.data(), n);
    piece.text[n] = '\0';
    piece.length = n;
    const void* cr = std::memchr(piece.text, '\r', n);
    piece.first_cr = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - piece.text) : n;
    // The keyword as facetor's scanner finds it, as a view of the line
    // itself (whose first bytes the piece copies), so that a value can be
    // taken from the whole line after it.
    const std::string_view piece_keyword = ase::keyword_span(piece);
    const std::string_view keyword =
        text.substr(static_cast<std::size_t>(piece_keyword.data() - piece.text), piece_keyword.size());

    if (ase::closes_block(keyword)) return close(text, number);
    if (opens) {
        // Lists hold entries only: a '{' there is a broken entry, which
        // facetor's list readers read past, and so does this reading.
        if (open_.empty() || !is_list_role(open_.back().role)) return open(keyword, text, number);
        warn(WarningKind::brace_in_list, static_cast<std::int64_t>(open_.back().node), number,
             "a line with '{' inside a list is no block; the list goes on after it, as facetor reads it");
    }
    if (open_.empty()) {
        ase::TextBuffer value;
        if (keyword == "*3DSMAX_ASCIIEXPORT" && scene_.version.empty()) {
            ase::extract_value(piece, value);
            scene_.version.assign(value.view());
        } else if (keyword == "*COMMENT" && scene_.comment.empty()) {
            ase::extract_value(piece, value);
            scene_.comment.assign(value.view());
        } else if (!keyword.empty()) {
            warn(WarningKind::misplaced, -1, number, "lines outside any block other than the header are not read");
        }
        return;
    }
    entry(open_.back(), piece, keyword, text, number);
}

void BraceReader::entry(const OpenBlock& block, ase::LinePiece& piece, std::string_view keyword, std::string_view text,
                        std::uint64_t number) {
    if (block.role == Role::other || block.role == Role::material_list || block.role == Role::group) return;
    // The value's span, NUL-terminated in the piece, as the list readers match it.
    const std::string_view span =
        ase::value_span(piece, std::string_view(piece.text + (keyword.data() - text.data()), keyword.size()));
    const std::size_t end = static_cast<std::size_t>(span.data() - piece.text) + span.size();
    piece.text[end] = '\0';
    char* value = piece.text + (span.data() - piece.text);
    switch (block.role) {
        case Role::material:
            return material_line(*block.material, keyword, text, value);
        case Role::map:
            return map_line(*block.map, keyword, text, value);
        case Role::node:
            return node_line(scene_.nodes[block.node], keyword, text, value, number);
        case Role::timing: {
            SceneTiming& t = scene_.timing;
            std::int32_t* const fields[] = {&t.first_frame, &t.last_frame, &t.frame_speed, &t.ticks_per_frame};
            static constexpr std::string_view names[] = {"*SCENE_FIRSTFRAME", "*SCENE_LASTFRAME", "*SCENE_FRAMESPEED",
                                                         "*SCENE_TICKSPERFRAME"};
            for (int i = 0; i < 4; ++i) {
                if (keyword != names[i]) continue;
                const char* p = value;
                if (!ase::scan_integer(p, *fields[i]))
                    warn(WarningKind::animation_unread, -2, number,
                         "a *SCENE line without its whole number is not read (the default is kept)");
            }
            return;
        }
        case Role::animation:
        case Role::track:
            return animation_line(block, keyword, text, value, number);
        case Role::camera_settings: {
            CameraSettings& c = scene_.nodes[block.node].camera;
            if (keyword == "*CAMERA_NEAR") c.has_near = real(value, c.near_clip);
            if (keyword == "*CAMERA_FAR") c.has_far = real(value, c.far_clip);
            if (keyword == "*CAMERA_FOV") c.has_fov = real(value, c.fov);
            if (keyword == "*CAMERA_TDIST") real(value, c.target_distance);
            return;
        }
        case Role::light_settings: {
            LightSettings& l = scene_.nodes[block.node].light;
            if (keyword == "*LIGHT_COLOR") vec3(value, l.colour);
            if (keyword == "*LIGHT_INTENS") real(value, l.intensity);
            if (keyword == "*LIGHT_ASPECT") real(value, l.aspect);
            if (keyword == "*LIGHT_HOTSPOT") l.has_hotspot = real(value, l.hotspot);
            if (keyword == "*LIGHT_FALLOFF") l.has_falloff = real(value, l.falloff);
            if (keyword == "*LIGHT_TDIST") real(value, l.target_distance);
            return;
        }
        case Role::node_tm: {
            Node& owner = scene_.nodes[block.node];
            if (block.target && keyword == "*NODE_NAME" && owner.target_name.empty())
                owner.target_name = text_value(text, keyword);
            NodeTransform& tm = block.target ? owner.target : owner.transform;
            static constexpr std::string_view rows[] = {"*TM_ROW0", "*TM_ROW1", "*TM_ROW2", "*TM_ROW3"};
            for (int r = 0; r < 4; ++r)
                if (keyword == rows[r]) vec3(value, tm.rows[static_cast<std::size_t>(r)]);
            if (keyword == "*TM_POS") vec3(value, tm.position);
            if (keyword == "*TM_ROTAXIS") vec3(value, tm.rotation_axis);
            if (keyword == "*TM_ROTANGLE") real(value, tm.rotation_angle);
            if (keyword == "*TM_SCALE") vec3(value, tm.scale);
            if (keyword == "*TM_SCALEAXIS") vec3(value, tm.scale_axis);
            if (keyword == "*TM_SCALEAXISANG") real(value, tm.scale_axis_angle);
            return;
        }
        case Role::mesh:
            return mesh_line(block.node, keyword, value, number);
        case Role::list:
            return list_entry(scene_.nodes[block.node], block.list, value, text, number);
        default:
            break;
    }
    Node& node = scene_.nodes[block.node];
    Mesh& mesh = node.mesh;
    const auto unread = [&] {
        if (blank(value)) return;
        ++node.entries_unread;
        warn(WarningKind::entry_unread, static_cast<std::int64_t>(block.node), number,
             "list lines that no entry pattern matches are not read");
    };
    switch (block.role) {
        case Role::colour_vertices: {
            ColourVertex v;
            float c[3];
            if (keyword != "*MESH_VERTCOL" || !numbers(value, &v.number, c, 3) || v.number < 0) return unread();
            v.r = c[0], v.g = c[1], v.b = c[2];
            mesh.colour_vertices.push_back(v);
            return;
        }
        case Role::colour_faces:
        case Role::channel_faces: {
            CornerFace f;
            std::int32_t i[4];
            const bool colour = block.role == Role::colour_faces;
            if (keyword != (colour ? "*MESH_CFACE" : "*MESH_TFACE") || !integers(value, i, 4) || i[0] < 0)
                return unread();
            f = {i[0], {i[1], i[2], i[3]}};
            (colour ? mesh.colour_faces : mesh.channels[block.channel].faces).push_back(f);
            return;
        }
        case Role::channel_vertices: {
            TextureVertex v;
            float c[3] = {0, 0, 0};
            if (keyword != "*MESH_TVERT" || !numbers(value, &v.number, c, 2) || v.number < 0) return unread();
            const char* p = value;
            std::int32_t skipped;
            float w;
            if (ase::scan_integer(p, skipped) && ase::scan_real(p, w) && ase::scan_real(p, w) && ase::scan_real(p, w))
                c[2] = w;
            v.u = c[0], v.v = c[1], v.w = c[2];
            mesh.channels[block.channel].vertices.push_back(v);
            return;
        }
        case Role::normals: {
            std::int32_t n = 0;
            Vec3 v;
            float f[3];
            if (!numbers(value, &n, f, 3)) return unread();
            v = {f[0], f[1], f[2]};
            if (keyword == "*MESH_FACENORMAL") {
                FaceNormals fn;
                fn.face = n;
                fn.normal = v;
                mesh.normals.push_back(fn);
            } else if (keyword == "*MESH_VERTEXNORMAL") {
                if (mesh.normals.empty() || mesh.normals.back().corners == 3) {
                    mesh.vertex_normals.push_back({n, v});
                    return;
                }
                FaceNormals& fn = mesh.normals.back();
                fn.vertex[fn.corners] = n;
                fn.corner[fn.corners++] = v;
            } else {
                unread();
            }
            return;
        }
        default:
            return;
    }
}

void BraceReader::node_line(Node& node, std::string_view keyword, std::string_view text, const char*,
                            std::uint64_t number) {
    if (keyword == "*NODE_NAME" && node.name.empty()) {
        node.name = text_value(text, keyword);
    } else if (keyword == "*NODE_PARENT" && node.parent.empty()) {
        node.parent = text_value(text, keyword);
    } else if (keyword == "*CAMERA_TYPE" && node.camera_type.empty()) {
        node.camera_type = text_value(text, keyword);
    } else if (keyword == "*LIGHT_TYPE" && node.light_type.empty()) {
        node.light_type = text_value(text, keyword);
    } else if (keyword == "*LIGHT_SHADOWS" && node.light_shadows.empty()) {
        node.light_shadows = text_value(text, keyword);
    } else if (keyword == "*LIGHT_USELIGHT") {
        const std::string v = text_value(text, keyword);
        const char* p = v.c_str();
        std::int32_t on = 1;
        if (ase::scan_integer(p, on)) node.light_on = on != 0;
    } else if (keyword == "*MATERIAL_REF") {
        const std::string v = text_value(text, keyword);
        const char* p = v.c_str();
        std::int32_t ref = 0;
        if (ase::scan_integer(p, ref)) {
            node.material_ref = ref;
            node.material_ref_line = number;
        }
    }
}

// A line of a *TM_ANIMATION block or of one of its tracks.  A key line
// that lacks its tick or a value is a warning naming it, and is left out.
void BraceReader::animation_line(const OpenBlock& block, std::string_view keyword, std::string_view text,
                                 const char* value, std::uint64_t number) {
    NodeAnimation& a = scene_.nodes[block.node].animations[block.animation];
    if (block.role == Role::animation) {
        if (keyword == "*NODE_NAME" && a.name.empty()) a.name = text_value(text, keyword);
        return;
    }
    AnimationTrack& track = channel_track(a, block.channel_of_track);
    const TrackKind* kind = nullptr;
    for (const TrackKind& k : track_kinds)
        if (k.channel == block.channel_of_track && k.form == track.form) kind = &k;
    AnimationKey key;
    key.line = number;
    if (kind != nullptr && keyword == kind->line && parse_key(value, kind->channel, kind->form, key)) {
        track.keys.push_back(key);
        return;
    }
    if (keyword.empty() && blank(value)) return;
    warn(WarningKind::animation_unread, static_cast<std::int64_t>(block.node), number,
         std::string("animation lines that are not a ") + std::string(kind != nullptr ? kind->line : "key") +
             " with its tick and every value are not read");
}

void BraceReader::mesh_line(std::size_t index, std::string_view keyword, const char* value, std::uint64_t number) {
    Node& node = scene_.nodes[index];
    Mesh& mesh = node.mesh;
    // A negative count sizes an empty array, as facetor's does.
    const auto count = [&] { return std::max(ase::count_from_text(value), std::int32_t{0}); };
    if (keyword == "*MESH_NUMVERTEX") {
        mesh.vertex_count = count();
        mesh.vertex_count_line = number;
        mesh.vertices.clear();
        reserve(mesh.vertices, mesh.vertex_count);
        tally_count(tallies_[index], ase::CountKind::vertices, ase::count_from_text(value));
    } else if (keyword == "*MESH_NUMFACES") {
        mesh.face_count = count();
        mesh.face_count_line = number;
        mesh.faces.clear();
        mesh.texture_faces.clear();
        reserve(mesh.faces, mesh.face_count);
        tally_count(tallies_[index], ase::CountKind::faces, ase::count_from_text(value));
    } else if (keyword == "*MESH_NUMTVERTEX") {
        mesh.texture_vertex_count = count();
        reserve(mesh.texture_vertices, mesh.texture_vertex_count);
    } else if (keyword == "*MESH_NUMTVFACES") {
        mesh.texture_face_count = count();
        reserve(mesh.texture_faces, mesh.texture_face_count);
    } else if (keyword == "*MESH_NUMCVERTEX") {
        mesh.colour_vertex_count = count();
        reserve(mesh.colour_vertices, mesh.colour_vertex_count);
    } else if (keyword == "*MESH_NUMCVFACES") {
        mesh.colour_face_count = count();
        reserve(mesh.colour_faces, mesh.colour_face_count);
    }
}

void BraceReader::material_line(Material& m, std::string_view keyword, std::string_view text, const char* value) {
    if (keyword == "*MATERIAL_NAME") m.name = text_value(text, keyword);
    if (keyword == "*MATERIAL_CLASS") m.material_class = text_value(text, keyword);
    if (keyword == "*MATERIAL_AMBIENT") vec3(value, m.ambient);
    if (keyword == "*MATERIAL_DIFFUSE") vec3(value, m.diffuse);
    if (keyword == "*MATERIAL_SPECULAR") vec3(value, m.specular);
    if (keyword == "*MATERIAL_SHINE") real(value, m.shine);
    if (keyword == "*MATERIAL_SHINESTRENGTH") real(value, m.shine_strength);
    if (keyword == "*MATERIAL_TRANSPARENCY") real(value, m.transparency);
    if (keyword == "*MATERIAL_SELFILLUM") real(value, m.self_illumination);
    if (keyword == "*MATERIAL_TWOSIDED") m.two_sided = true;
}

void BraceReader::map_line(TextureMap& m, std::string_view keyword, std::string_view text, const char* value) {
    if (keyword == "*MAP_NAME") m.name = text_value(text, keyword);
    if (keyword == "*MAP_CLASS") m.map_class = text_value(text, keyword);
    if (keyword == "*BITMAP") m.bitmap = text_value(text, keyword);
    if (keyword == "*MAP_AMOUNT") real(value, m.amount);
    if (keyword == "*UVW_U_OFFSET") real(value, m.u_offset);
    if (keyword == "*UVW_V_OFFSET") real(value, m.v_offset);
    if (keyword == "*UVW_U_TILING") real(value, m.u_tiling);
    if (keyword == "*UVW_V_TILING") real(value, m.v_tiling);
    if (keyword == "*UVW_ANGLE") real(value, m.angle);
}

void BraceReader::list_entry(Node& node, ListKind kind, char* value, std::string_view text, std::uint64_t number) {
    Mesh& mesh = node.mesh;
    const std::size_t index = static_cast<std::size_t>(&node - scene_.nodes.data());
    const auto unread = [&] {
        if (blank(value)) return;
        ++node.entries_unread;
        warn(WarningKind::entry_unread, static_cast<std::int64_t>(index), number,
             "list lines that no entry pattern matches are not read (nor by facetor)");
    };
    const auto outside = [&](std::int32_t n, std::int32_t count) {
        warn(WarningKind::outside_count, static_cast<std::int64_t>(index), number,
             "entries numbered outside their count (entry " + std::to_string(n) + " of " + std::to_string(count) +
                 ") are not stored, as facetor stores nothing there");
    };
    // An entry is taken once it has the conversions facetor's list reader wants.
    const int taken_at = ase::list_of(kind).fields;
    switch (kind) {
        case ListKind::vertex: {
            ase::VertexEntry e;
            if (ase::parse_vertex(value, e).assigned < taken_at) return unread();
            if (e.number < 0 || e.number >= mesh.vertex_count) return outside(e.number, mesh.vertex_count);
            mesh.vertices.push_back(e);
            tally_entry(tallies_[index], kind);
            return;
        }
        case ListKind::face: {
            Face f;
            const ase::EntryMatch m = ase::parse_face(value, f.corners);
            if (m.assigned < taken_at) {
                if (!parse_face_without_colon(value, m, f.corners)) return unread();
                if (node.first_without_colon_line == 0) node.first_without_colon_line = number;
                ++node.faces_without_colon;
                if (!options_.faces_without_colon) return;
                f.without_colon = true;
            }
            if (f.corners.number < 0 || f.corners.number >= mesh.face_count)
                return outside(f.corners.number, mesh.face_count);
            face_extras(text, f);
            mesh.faces.push_back(f);
            if (!f.without_colon) tally_entry(tallies_[index], kind);
            return;
        }
        case ListKind::texture_vertex: {
            ase::TextureVertexEntry e;
            if (ase::parse_texture_vertex(value, e).assigned < taken_at) return unread();
            TextureVertex v{e.number, e.s, e.t, 0};
            const char* p = value;
            std::int32_t skipped;
            float f;
            if (ase::scan_integer(p, skipped) && ase::scan_real(p, f) && ase::scan_real(p, f) && ase::scan_real(p, f))
                v.w = f;
            if (e.number >= 0) mesh.texture_vertices.push_back(v);
            if (!file_table_) {
                file_table_ = std::make_unique<model::TextureVertexTable>();
                facetor_table_ = std::make_unique<model::TextureVertexTable>();
            }
            if (model::store_texture_vertex(*file_table_, e.number, e.s, e.t))
                file_given_[static_cast<std::size_t>(e.number)] = true;
            if (reached(index) && model::store_texture_vertex(*facetor_table_, e.number, e.s, e.t))
                facetor_given_[static_cast<std::size_t>(e.number)] = true;
            if (e.number >= 0 && e.number < model::texture_table_size) tally_entry(tallies_[index], kind);
            return;
        }
        case ListKind::texture_face: {
            ase::TextureFaceEntry e;
            if (ase::parse_texture_face(value, e).assigned < taken_at) return unread();
            if (e.number < 0 || e.number >= mesh.face_count) return outside(e.number, mesh.face_count);
            const model::TextureVertexTable* table = reached(index) ? facetor_table_.get() : file_table_.get();
            const std::vector<bool>& given = reached(index) ? facetor_given_ : file_given_;
            TexturedFace face;
            face.number = e.number;
            const std::int32_t corners[3] = {e.t1, e.t2, e.t3};
            for (int i = 0; i < 3; ++i) {
                face.index[i] = corners[i];
                face.beyond[i] = corners[i] < 0 || corners[i] >= model::texture_table_size;
                const model::TextureCoord c =
                    table != nullptr ? model::texture_vertex(*table, corners[i]) : model::TextureCoord{};
                face.corner[i] = {c.S, c.T};
                face.missing[i] = !face.beyond[i] && !given[static_cast<std::size_t>(corners[i])];
            }
            mesh.texture_faces.push_back(face);
            tally_entry(tallies_[index], kind);
            return;
        }
    }
}

void BraceReader::open(std::string_view keyword, std::string_view text, std::uint64_t number) {
    OpenBlock block;
    block.line = number;
    block.keyword.assign(keyword.substr(0, 64));
    const OpenBlock* parent = open_.empty() ? nullptr : &open_.back();
    const Role up = parent == nullptr ? Role::other : parent->role;
    // The innermost open group, for the nodes and groups inside it.
    const int group = parent == nullptr ? -1 : parent->inside_group;
    NodeKind kind;
    if (node_keyword(keyword, kind)) {
        block.role = Role::node;
        block.node = scene_.nodes.size();
        Node& node = scene_.nodes.emplace_back();
        node.kind = kind;
        node.line = number;
        node.group = group;
        closings_.emplace_back();
        tallies_.emplace_back();
    } else if (keyword == "*GROUP") {
        block.role = Role::group;
        block.group = static_cast<int>(scene_.groups.size());
        // "*GROUP "name" {", or without the quotes, the name before the brace.
        std::string name = text_value(text, keyword);
        const std::size_t start = static_cast<std::size_t>(keyword.data() - text.data()) + keyword.size();
        if (text.substr(start).find_first_not_of(" \t") == std::string_view::npos ||
            text[text.find_first_not_of(" \t", start)] != '"') {
            name = name.substr(0, name.find('{'));
            while (!name.empty() && ase::is_blank(name.back())) name.pop_back();
        }
        scene_.groups.push_back({std::move(name), number, group});
    } else if (up == Role::node && keyword == "*NODE_TM" && scene_.nodes[parent->node].transform.line == 0) {
        block.role = Role::node_tm;
        block.node = parent->node;
        scene_.nodes[block.node].transform.line = number;
    } else if (up == Role::node && keyword == "*NODE_TM" && scene_.nodes[parent->node].target.line == 0 &&
               (scene_.nodes[parent->node].kind == NodeKind::camera ||
                scene_.nodes[parent->node].kind == NodeKind::light)) {
        // A camera's or light's second transform: its target's.
        block.role = Role::node_tm;
        block.node = parent->node;
        block.target = true;
        scene_.nodes[block.node].target.line = number;
    } else if (parent == nullptr && keyword == "*SCENE" && scene_.timing.line == 0) {
        block.role = Role::timing;
        scene_.timing.line = number;
    } else if (up == Role::node && keyword == "*TM_ANIMATION") {
        block.role = Role::animation;
        block.node = parent->node;
        std::vector<NodeAnimation>& list = scene_.nodes[block.node].animations;
        block.animation = list.size();
        list.emplace_back().line = number;
    } else if (up == Role::animation && track_kind(keyword) != nullptr &&
               channel_track(scene_.nodes[parent->node].animations[parent->animation], track_kind(keyword)->channel)
                       .line == 0) {
        const TrackKind& track_of = *track_kind(keyword);
        block.role = Role::track;
        block.node = parent->node;
        block.animation = parent->animation;
        block.channel_of_track = track_of.channel;
        AnimationTrack& track = channel_track(scene_.nodes[block.node].animations[block.animation], track_of.channel);
        track.form = track_of.form;
        track.line = number;
    } else if (up == Role::animation) {
        warn(WarningKind::animation_unread, static_cast<std::int64_t>(parent->node), number,
             "a block in a *TM_ANIMATION that is no track, or a second track of one channel, is not read");
    } else if (up == Role::node && keyword == "*CAMERA_SETTINGS" && scene_.nodes[parent->node].camera.line == 0) {
        block.role = Role::camera_settings;
        block.node = parent->node;
        scene_.nodes[block.node].camera.line = number;
    } else if (up == Role::node && keyword == "*LIGHT_SETTINGS" && scene_.nodes[parent->node].light.line == 0) {
        block.role = Role::light_settings;
        block.node = parent->node;
        scene_.nodes[block.node].light.line = number;
    } else if (up == Role::node && keyword == "*MESH" && scene_.nodes[parent->node].kind == NodeKind::geometry) {
        block.role = Role::mesh;
        block.node = parent->node;
        scene_.nodes[block.node].has_mesh = true;
    } else if (up == Role::mesh && is_list_keyword(keyword, block.list)) {
        block.role = Role::list;
        block.node = parent->node;
    } else if (up == Role::mesh && keyword == "*MESH_CVERTLIST") {
        block.role = Role::colour_vertices;
        block.node = parent->node;
    } else if (up == Role::mesh && keyword == "*MESH_CFACELIST") {
        block.role = Role::colour_faces;
        block.node = parent->node;
    } else if (up == Role::mesh && keyword == "*MESH_NORMALS") {
        block.role = Role::normals;
        block.node = parent->node;
    } else if (up == Role::mesh && keyword == "*MESH_MAPPINGCHANNEL") {
        block.role = Role::channel;
        block.node = parent->node;
        Mesh& mesh = scene_.nodes[block.node].mesh;
        block.channel = mesh.channels.size();
        MappingChannel& channel = mesh.channels.emplace_back();
        channel.line = number;
        const std::string v = text_value(text, keyword);
        const char* p = v.c_str();
        ase::scan_integer(p, channel.channel);
    } else if (up == Role::channel && (keyword == "*MESH_TVERTLIST" || keyword == "*MESH_TFACELIST")) {
        block.role = keyword == "*MESH_TVERTLIST" ? Role::channel_vertices : Role::channel_faces;
        block.node = parent->node;
        block.channel = parent->channel;
    } else if (keyword == "*MATERIAL_LIST" && scene_.material_list_line == 0) {
        block.role = Role::material_list;
        scene_.material_list_line = number;
    } else if ((up == Role::material_list && keyword == "*MATERIAL") ||
               (up == Role::material && keyword == "*SUBMATERIAL")) {
        block.role = Role::material;
        std::vector<Material>& list = up == Role::material ? parent->material->submaterials : scene_.materials;
        block.material = &list.emplace_back();
        block.material->line = number;
    } else if (up == Role::material && keyword.starts_with("*MAP_")) {
        block.role = Role::map;
        block.map = &parent->material->maps.emplace_back();
        block.map->kind.assign(keyword.substr(5));
        block.map->line = number;
    } else if (keyword == "*MESH" && up != Role::node) {
        warn(WarningKind::misplaced, -1, number, "a *MESH block outside any *GEOMOBJECT is not read");
    }
    if (block.role == Role::other && up == Role::other && parent != nullptr) {
        ++open_.back().nested;
        return;
    }
    block.inside_group = block.role == Role::group ? block.group : group;
    open_.push_back(std::move(block));
}

void BraceReader::close(std::string_view text, std::uint64_t number) {
    if (open_.empty()) {
        // A stray '}' at the top level, as facetor ignores it.
        warn(WarningKind::stray_close, -1, number, "a '}' that closes no block is ignored");
        return;
    }
    if (open_.back().nested > 0) {
        --open_.back().nested;
        return;
    }
    if (open_.back().role == Role::node) closings_[open_.back().node] = {number, text.empty() || text[0] != '}'};
    open_.pop_back();
}

void BraceReader::settle(Node& node) {
    for (NodeAnimation& a : node.animations)
        for (AnimationTrack* t : {&a.position, &a.rotation, &a.scale}) t->keys.shrink_to_fit();
    Mesh& m = node.mesh;
    settle_list(m.vertices, [](const ase::VertexEntry& v) { return v.number; });
    settle_list(m.faces, [](const Face& f) { return f.corners.number; });
    settle_list(m.texture_vertices, [](const TextureVertex& v) { return v.number; });
    settle_list(m.texture_faces, [](const TexturedFace& f) { return f.number; });
    settle_list(m.colour_vertices, [](const ColourVertex& v) { return v.number; });
    settle_list(m.colour_faces, [](const CornerFace& f) { return f.number; });
    for (MappingChannel& c : m.channels) {
        settle_list(c.vertices, [](const TextureVertex& v) { return v.number; });
        settle_list(c.faces, [](const CornerFace& f) { return f.number; });
    }
    // A corner beyond facetor's table takes the object's own entry of its
    // number, which the asset holds though facetor cannot.
    for (TexturedFace& f : m.texture_faces) {
        for (int i = 0; i < 3; ++i) {
            if (!f.beyond[i]) continue;
            const TextureVertex* v = find_number(m.texture_vertices, f.index[i]);
            f.corner[i] = v != nullptr ? TextureCorner{v->u, v->v} : TextureCorner{};
            f.missing[i] = v == nullptr;
        }
    }
}

void BraceReader::describe(std::size_t index) {
    Node& o = scene_.nodes[index];
    const auto at = [](std::uint64_t line) { return "line " + std::to_string(line); };
    if (facetor_ == nullptr) {
        o.reach = Reach::not_reached;
        o.why = "not known whether facetor reads it";
        return;
    }
    const ReachWatcher& w = facetor_->watcher;
    if (w.entered.count(o.line) != 0) {
        if (w.counted.count(o.line) == 0) {
            o.reach = Reach::without_mesh;
            o.why = "facetor reads it; it has no count lines, so it adds nothing to the SMF";
        } else if (w.last_counted == o.line) {
            o.reach = Reach::converted;
            o.why = "facetor converts this object: its mesh is the SMF's";
        } else {
            o.reach = Reach::replaced;
            o.why =
                "facetor reads it, but the count lines of the object of " + at(w.last_counted) + " replace its mesh";
        }
        return;
    }
    for (const ReachWatcher::Skip& s : w.skips) {
        if (s.first == o.line) {
            // facetor was still inside an earlier object: its closing brace was indented.
            std::uint64_t host = 0;
            for (std::uint64_t e : w.entered)
                if (e < o.line) host = e;
            o.reach = Reach::swallowed;
            o.why = "facetor skips it as a block inside the object of " + at(host);
            for (std::size_t i = 0; i < scene_.nodes.size(); ++i)
                if (scene_.nodes[i].line == host && closings_[i].indented)
                    o.why += ", whose closing '}' (" + at(closings_[i].line) + ") is not at the left margin";
            return;
        }
        if (s.first < o.line && o.line <= s.last && w.inside_skips.count(o.line) != 0) {
            const std::string keyword = s.keyword.empty() ? "a" : s.keyword;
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

std::string tally_text(const Tally& t) {
    const auto count = [](std::int32_t c) { return c < 0 ? std::string("no") : std::to_string(c); };
    return count(t.vertex_count) + " vertices (" + std::to_string(t.vertices) + " read), " + count(t.face_count) +
           " faces (" + std::to_string(t.faces) + " read), " + std::to_string(t.texture_faces) + " texture faces";
}

// Where facetor reads an object otherwise than its braces say, the object
// says so; for the object facetor converts, its mesh becomes the one
// facetor built, so that what is written of it is what facetor makes of it.
void BraceReader::compare(std::size_t index) {
    Node& o = scene_.nodes[index];
    const ReachWatcher& w = facetor_->watcher;
    const auto found = w.tallies.find(o.line);
    const Tally facetor_tally = found == w.tallies.end() ? Tally{} : found->second;
    const Tally braces = tallies_[index];
    const bool same = facetor_tally == braces;
    const model::MeshModel& fm = facetor_->model;
    Mesh& m = o.mesh;
    bool vertices_differ = false, faces_differ = false;
    // Where both readings stored the same entries under the same counts,
    // they read the same lines: only where they did not is the mesh
    // compared element by element (which takes as long as facetor's
    // writing of it).
    if (same) return;
    // Past both readings' highest entry numbers both hold zeros alone: the
    // walks stop there, so that a count no line fills costs nothing.
    const std::int32_t vertex_end = static_cast<std::int32_t>(std::min<std::int64_t>(
        fm.NumVerts,
        1 + std::max<std::int64_t>(w.highest_vertex_stored, m.vertices.empty() ? -1 : m.vertices.back().number)));
    std::int64_t braces_highest_face = m.faces.empty() ? -1 : m.faces.back().corners.number;
    if (!m.texture_faces.empty())
        braces_highest_face = std::max<std::int64_t>(braces_highest_face, m.texture_faces.back().number);
    const std::int32_t face_end = static_cast<std::int32_t>(
        std::min<std::int64_t>(fm.NumFaces, 1 + std::max<std::int64_t>(w.highest_face_stored, braces_highest_face)));
    if (o.reach == Reach::converted && w.last_vertex_counted == o.line) {
        vertices_differ = m.vertex_count != fm.NumVerts;
        std::size_t k = 0;
        for (std::int32_t i = 0; i < vertex_end && !vertices_differ; ++i) {
            model::MeshVertex v{};
            if (k < m.vertices.size() && m.vertices[k].number == i) {
                v = {m.vertices[k].x, m.vertices[k].y, m.vertices[k].z};
                ++k;
            }
            const model::MeshVertex& f = fm.Verts[static_cast<std::size_t>(i)];
            vertices_differ = std::bit_cast<std::uint32_t>(v.X) != std::bit_cast<std::uint32_t>(f.X) ||
                              std::bit_cast<std::uint32_t>(v.Y) != std::bit_cast<std::uint32_t>(f.Y) ||
                              std::bit_cast<std::uint32_t>(v.Z) != std::bit_cast<std::uint32_t>(f.Z);
        }
    }
    if (o.reach == Reach::converted && w.last_face_counted == o.line) {
        faces_differ = m.face_count != fm.NumFaces;
        std::size_t k = 0, t = 0;
        for (std::int32_t i = 0; i < face_end && !faces_differ; ++i) {
            model::MeshFace face{};
            if (k < m.faces.size() && m.faces[k].corners.number == i) {
                const Face& b = m.faces[k++];
                if (!b.without_colon)
                    face = {b.corners.a, b.corners.b,  b.corners.c,  0,           0, 0, 0, 0,
                            0,           b.corners.ab, b.corners.bc, b.corners.ca};
            }
            if (t < m.texture_faces.size() && m.texture_faces[t].number == i) {
                const TexturedFace& tf = m.texture_faces[t++];
                const TextureCorner c[3] = {tf.beyond[0] ? TextureCorner{} : tf.corner[0],
                                            tf.beyond[1] ? TextureCorner{} : tf.corner[1],
                                            tf.beyond[2] ? TextureCorner{} : tf.corner[2]};
                face.S1 = c[0].s, face.T1 = c[0].t, face.S2 = c[1].s, face.T2 = c[1].t, face.S3 = c[2].s,
                face.T3 = c[2].t;
            }
            faces_differ = std::memcmp(&face, &fm.Faces[static_cast<std::size_t>(i)], sizeof face) != 0;
        }
    }
    o.differs = "facetor reads this object otherwise than its braces say (facetor: " + tally_text(facetor_tally) +
                "; braces: " + tally_text(braces) + ")";
    if (!vertices_differ && !faces_differ) return;
    // The mesh written of it is facetor's, element for element.
    o.differs += "; what is kept of it is the mesh facetor builds";
    o.has_mesh = true;
    if (vertices_differ) {
        m.vertex_count = fm.NumVerts;
        m.vertices.clear();
        // Only what is not zero: a count facetor sized but no line filled
        // costs nothing here.
        for (std::int32_t i = 0; i < vertex_end; ++i) {
            const model::MeshVertex& v = fm.Verts[static_cast<std::size_t>(i)];
            if (v.X != 0 || v.Y != 0 || v.Z != 0 || std::signbit(v.X) || std::signbit(v.Y) || std::signbit(v.Z))
                m.vertices.push_back({i, v.X, v.Y, v.Z});
        }
    }
    if (faces_differ) {
        std::vector<Face> faces;
        std::vector<TexturedFace> textured;
        std::size_t k = 0;
        for (std::int32_t i = 0; i < face_end; ++i) {
            const model::MeshFace& f = fm.Faces[static_cast<std::size_t>(i)];
            Face face;
            while (k < m.faces.size() && m.faces[k].corners.number < i) ++k;
            const bool given = k < m.faces.size() && m.faces[k].corners.number == i;
            if (given) face = m.faces[k];
            face.without_colon = false;
            face.corners = {i, f.Pt1, f.Pt2, f.Pt3, f.N1, f.N2, f.N3};
            if (given || f.Pt1 != 0 || f.Pt2 != 0 || f.Pt3 != 0 || f.N1 != 0 || f.N2 != 0 || f.N3 != 0)
                faces.push_back(face);
            if (f.S1 != 0 || f.T1 != 0 || f.S2 != 0 || f.T2 != 0 || f.S3 != 0 || f.T3 != 0) {
                TexturedFace tf;
                tf.number = i;
                tf.corner[0] = {f.S1, f.T1};
                tf.corner[1] = {f.S2, f.T2};
                tf.corner[2] = {f.S3, f.T3};
                textured.push_back(tf);
            }
        }
        m.face_count = fm.NumFaces;
        m.faces = std::move(faces);
        m.texture_faces = std::move(textured);
    }
}

void BraceReader::finish() {
    // A warning for each block left open, up to a hundred, then one that
    // counts the rest; blocks nobody reads nested in one of them are
    // counted with it.
    for (std::size_t i = 0; i < open_.size(); ++i) {
        const OpenBlock& b = open_[i];
        scene_.unclosed.emplace_back(b.keyword, b.line);
        const std::int64_t key = i < 100 ? static_cast<std::int64_t>(b.line) : -1;
        warn(WarningKind::unclosed, key, b.line,
             "the " + b.keyword + " block opened here is never closed: it ends at the end of the file");
        scene_.warnings[warning_of_[{WarningKind::unclosed, key}]].count += b.nested;
    }
    for (std::size_t i = 0; i < scene_.nodes.size(); ++i) {
        settle(scene_.nodes[i]);
        if (scene_.nodes[i].kind != NodeKind::geometry) continue;
        describe(i);
        if (facetor_ != nullptr && facetor_->watcher.entered.count(scene_.nodes[i].line) != 0) compare(i);
    }
}

// Cuts a stream of bytes into lines at each LF, the last one ending with
// the input whether or not an LF follows it, and hands them on numbered,
// each with whether it opens a block ('{' outside a quoted text, anywhere
// in it).  Only a line that spans two chunks is copied, and only its first
// 64 KiB: nothing read from a line needs more, so a line of a gigabyte
// costs no more memory than a short one.
class LineSplitter {
public:
    static constexpr std::size_t kept = std::size_t{1} << 16;
    explicit LineSplitter(BraceReader& reader) : reader_(reader) {}

    void feed(std::string_view chunk) {
        for (std::size_t pos = 0;;) {
            const std::size_t lf = chunk.find('\n', pos);
            const std::string_view part = chunk.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
            // The last piece of a line without a '{' changes nothing that
            // the quotes and NULs before it decide: they matter only for a
            // brace, and the next line starts afresh.
            if (lf == std::string_view::npos || std::memchr(part.data(), '{', part.size()) != nullptr) scan(part);
            if (lf == std::string_view::npos) {
                keep(part);
                return;
            }
            if (partial_.empty() && !cut_) {
                emit(part.substr(0, kept));
            } else {
                keep(part);
                emit(partial_);
            }
            partial_.clear();
            cut_ = false;
            quoted_ = false;
            opens_ = false;
            nul_ = false;
            pos = lf + 1;
        }
    }
    std::uint64_t end() {
        if (!partial_.empty() || cut_) emit(partial_);
        return number_;
    }

private:
    // The braces and quotes of the whole line, up to a NUL (which, as for
    // facetor's readers, hides the rest of the line).
    void scan(std::string_view part) {
        if (nul_ || part.empty()) return;
        // Most lines hold no quote and no NUL: one search for the brace.
        if (std::memchr(part.data(), '"', part.size()) == nullptr &&
            std::memchr(part.data(), '\0', part.size()) == nullptr) {
            opens_ = opens_ || (!quoted_ && std::memchr(part.data(), '{', part.size()) != nullptr);
            return;
        }
        for (const char c : part) {
            if (nul_) return;
            if (c == '\0') nul_ = true;
            if (c == '"') quoted_ = !quoted_;
            if (c == '{' && !quoted_) opens_ = true;
        }
    }
    void keep(std::string_view part) {
        const std::size_t room = kept - std::min(kept, partial_.size());
        if (part.size() > room) cut_ = true;
        partial_.append(part.substr(0, room));
    }
    void emit(std::string_view line) { reader_.line(line.substr(0, line.find('\0')), opens_, ++number_); }
    BraceReader& reader_;
    std::string partial_;
    bool cut_ = false, quoted_ = false, opens_ = false, nul_ = false;
    std::uint64_t number_ = 0;
};

// facetor's own reading of `bytes`, watched; null when it cannot be read.
std::unique_ptr<FacetorReading> read_by_facetor(std::string_view bytes) {
    auto reading = std::make_unique<FacetorReading>();
    char buffer[io::ByteSink::min_capacity];
    io::ByteSink no_log(-1, buffer, sizeof buffer);
    no_log.fail();
    io::ByteSource source;
    // A source that cannot be had reads as unreadable.
    static_cast<void>(source.open_memory(bytes.data(), bytes.size()));
    const ase::LoadResult loaded = ase::load_ase(source, reading->model, reading->table, no_log, &reading->watcher);
    // A count that facetor cannot allocate ends its reading there: what it
    // met up to then still tells which objects it reached.
    if (loaded.status == ase::LoadStatus::unreadable) return nullptr;
    return reading;
}

// Reads the chunks that `next` gives (false at the end) into `scene`.
template <class NextChunk>
bool read_chunks(NextChunk next, std::unique_ptr<FacetorReading> facetor, const ReadOptions& options, Scene& scene,
                 std::string& error, std::uint64_t input_size) {
    try {
        scene = Scene{};
        BraceReader reader(scene, options, facetor.get(), input_size);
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

// The chunks of a source, each what its block holds: the source's memory
// is its block, whatever the input's size.
struct SourceChunks {
    io::ByteSource& source;
    std::size_t pending = 0;
    bool operator()(std::string_view& chunk) {
        source.consume(pending);
        source.want(1);
        pending = source.available();
        chunk = {source.data(), pending};
        return pending > 0;
    }
};

// One chunk: all of `bytes`.
struct WholeText {
    std::string_view bytes;
    bool given = false;
    bool operator()(std::string_view& chunk) {
        if (given) return false;
        given = true;
        chunk = bytes;
        return true;
    }
};

}  // namespace

std::vector<std::size_t> Scene::objects() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].kind == NodeKind::geometry) out.push_back(i);
    return out;
}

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

bool read_scene_text(std::string_view bytes, const ReadOptions& options, Scene& scene, std::string& error) {
    try {
        return read_chunks(WholeText{bytes}, options.watch_facetor ? read_by_facetor(bytes) : nullptr, options, scene,
                           error, bytes.size());
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

bool read_scene(io::ByteSource& source, const ReadOptions& options, Scene& scene, std::string& error,
                std::optional<std::uint64_t> size) {
    if (!source.is_open()) {
        error = "cannot open it";
        return false;
    }
    try {
        if (options.watch_facetor) {
            // facetor's reader and the brace reader both read these bytes.
            std::string bytes;
            if (size && *size < std::uint64_t{1} << 40) bytes.reserve(static_cast<std::size_t>(*size));
            for (std::string_view chunk; SourceChunks{source}(chunk);) {
                bytes.append(chunk);
                source.consume(chunk.size());
            }
            if (source.failed()) {
                error = std::string("a read failed: ") + io::describe(source.cause()).c_str();
                return false;
            }
            return read_scene_text(bytes, options, scene, error);
        }
        if (!read_chunks(SourceChunks{source}, nullptr, options, scene, error, size.value_or(0))) return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (source.failed()) {
        error = std::string("a read failed: ") + io::describe(source.cause()).c_str();
        return false;
    }
    return true;
}

bool read_scene(const char* path, const ReadOptions& options, Scene& scene, std::string& error) {
    io::FileInfo info;
    io::ByteSource source;
    if (io::query_file(path, info) != io::no_cause || source.open_path(path) != io::no_cause) {
        error = "cannot open it";
        return false;
    }
    // Read once, whatever it is (a file, a pipe, a FIFO, a file that
    // changes meanwhile); a regular file's size bounds what its count lines
    // reserve.
    std::optional<std::uint64_t> size;
    std::error_code ec;
    const std::filesystem::path p(std::u8string(reinterpret_cast<const char8_t*>(path)));
    if (std::filesystem::is_regular_file(p, ec))
        if (const std::uintmax_t bytes = std::filesystem::file_size(p, ec); !ec) size = bytes;
    if (!read_scene(source, options, scene, error, size)) {
        if (error.starts_with("a read failed")) error = "a read failed";
        return false;
    }
    return true;
}

}  // namespace facetor::scene
