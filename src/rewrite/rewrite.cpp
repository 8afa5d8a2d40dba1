// SPDX-License-Identifier: MIT
#include "rewrite/rewrite.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <system_error>

#include "facetor/facetor.hpp"
#include "io/byte_source.hpp"
#include "io/output_file.hpp"
#include "io/platform.hpp"
#include "report/file_report.hpp"
#include "rewrite/ase_text.hpp"
#include "scene/scene.hpp"

namespace facetor::rewrite {

namespace {

namespace fs = std::filesystem;
using scene::Mesh;
using scene::Node;

// Paths are UTF-8 inside the program; std::filesystem wants them as such.
fs::path native(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

using report::Verdict;

// The same file under two names (report::same_file).
bool same_file(const char* a, const fs::path& b) { return report::same_file(a, utf8(b)); }

// Writes what `fill` appends to its text through the checked output file,
// a megabyte at a time: a merged mesh is never held as text whole.  A file
// that stayed below that is left whole in `whole` (else it is emptied), so
// that it can be checked without reading it back.
template <class Fill>
// The cause when the file cannot be written (the old file, if any, kept).
io::Cause write_through(const fs::path& path, Fill fill, std::string& whole) {
    io::OutputFile file;
    const std::string name = utf8(path);
    whole.clear();
    if (const io::Cause opened = file.open(name.c_str()); opened != io::no_cause) return opened;
    bool drained = false;
    const Drain drain = [&](std::string& t) {
        file.sink().write(t);
        t.clear();
        drained = true;
    };
    fill(whole, drain);
    file.sink().write(whole);
    if (drained) std::string().swap(whole);
    return file.commit();
}

std::string cannot_write(const std::string& path, io::Cause cause) {
    return path + ": cannot write it" + (cause != io::no_cause ? std::string(": ") + io::describe(cause).c_str() : "");
}

// An object's name for a message: control bytes (an escape sequence in a
// hostile name would reach the terminal) as \xNN.
std::string quoted_name(const Node& o) {
    if (o.name.empty()) return "(no name)";
    std::string q = "\"";
    for (const char c : o.name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            q += "\\x";
            q += hex[b >> 4];
            q += hex[b & 15];
        } else {
            q += c;
        }
    }
    return q + "\"";
}

std::string where(const char* input, std::uint64_t line) {
    return std::string(input) + ":" + std::to_string(line) + ": ";
}

using report::counted;

// The lines every run prints about an object beside its own: its repairs,
// what would be repaired, and where facetor's reading of it differs.
void object_notes(const char* input, std::size_t index, const Node& o, const Options& options, Result& r) {
    const std::string object = "object " + std::to_string(index + 1) + " " + quoted_name(o) + ": ";
    if (o.faces_without_colon > 0 && options.repair) {
        r.messages.push_back(where(input, o.first_without_colon_line) + object +
                             counted(o.faces_without_colon, "face line", "face lines") +
                             " without the colon after the face number" +
                             (o.faces_without_colon == 1 ? " read as a face" : " read as faces") +
                             " and written with it (--repair)");
        r.faces_repaired += o.faces_without_colon;
    }
    if (o.faces_without_colon > 0 && !options.repair) {
        r.messages.push_back(where(input, o.first_without_colon_line) + object +
                             counted(o.faces_without_colon, "face line has", "face lines have") +
                             " no colon after the face number: " +
                             (o.faces_without_colon == 1
                                  ? "not a face, as for facetor; --repair would read it as a face"
                                  : "not faces, as for facetor; --repair would read them as faces"));
        r.faces_repairable += o.faces_without_colon;
    }
    if (o.entries_unread > 0)
        r.messages.push_back(where(input, o.line) + object + counted(o.entries_unread, "list line", "list lines") +
                             (o.entries_unread == 1
                                  ? " that no entry pattern matches is not carried (facetor does not read it either)"
                                  : " that no entry pattern matches are not carried (facetor does not read them either)"));
    if (!o.differs.empty()) r.messages.push_back(where(input, o.line) + object + o.differs);
}

void add_written(Result& r, const WrittenCounts& c) {
    r.vertices += c.vertices;
    r.faces += c.faces;
    r.texture_vertices += c.texture_vertices;
    r.texture_faces += c.texture_faces;
    r.texture_vertices_beyond_table += c.texture_vertices_beyond_table;
    r.texture_faces_beyond_table += c.texture_faces_beyond_table;
}

std::string beyond_table(const WrittenCounts& c) {
    return counted(c.texture_vertices, "texture vertex", "texture vertices") +
           " do not fit facetor's table of 4096: the " +
           counted(c.texture_vertices_beyond_table, "numbered 4096 and beyond", "numbered 4096 and beyond") +
           " are written, but facetor does not store them (facetor-check: entry-out-of-range), and the " +
           counted(c.texture_faces_beyond_table, "texture face that uses them converts",
                   "texture faces that use them convert") +
           " to S and T of 0";
}

// facetor-check's reading of a run's input and of the files it writes, in
// one Conversion reset from file to file: a new one for each of a split's
// thousands of small pieces cost more than checking the piece.
class Checker {
public:
    // The report on what `source` reads, named `name`.
    report::FileReport check(io::ByteSource& source, const char* name) {
        report::FileReport checked = report::check_ase_source(*run_, source, name);
        run_->reset();
        return checked;
    }
    // The report on the file written at `path`, whose whole text is `text`
    // when it was held whole (empty when not): a regular file is then
    // checked in memory; anything else (a device, a file drained as it was
    // written) is read back, as a reader of the path would see it.
    report::FileReport check_written(const std::string& path, const std::string& text) {
        io::ByteSource source;
        io::FileInfo info;
        if (!text.empty() && io::query_file(path.c_str(), info) == io::no_cause && info.kind == io::FileKind::regular)
            static_cast<void>(source.open_memory(text.data(), text.size()));  // cannot fail
        else
            static_cast<void>(source.open_path(path.c_str()));  // a failed open is the check's to say
        return check(source, path.c_str());
    }

private:
    std::unique_ptr<Conversion> run_ = std::make_unique<Conversion>();
};

// Keeps every byte the source takes in; short of memory it keeps no more
// and says so (the reading itself goes on, so the check still has its word).
struct Keeper {
    std::string bytes;
    bool short_of_memory = false;
    static void see(void* context, const char* data, std::size_t size) {
        auto& k = *static_cast<Keeper*>(context);
        if (k.short_of_memory) return;
        try {
            k.bytes.append(data, size);
        } catch (const std::bad_alloc&) {
            k.short_of_memory = true;
            std::string().swap(k.bytes);
        }
    }
};

// facetor-check's word on the input as it is read: a file that cannot be
// read, or that is no ASE text, is refused (status 2) with the check's own
// words.  The check's one read keeps the bytes, which the braces are read
// from after it: the input is opened and read once.  A pipe is read once
// by the brace reading alone, and its bytes are judged after it (below), by
// the header line the check looks for.
bool read_accepted(const char* input, const scene::ReadOptions& read, Checker& checker, Scene& scene, Result& r,
                   std::string& error) {
    io::FileInfo info;
    if (io::query_file(input, info) != io::no_cause ||
        (info.kind != io::FileKind::regular && info.kind != io::FileKind::directory))
        return scene::read_scene(input, read, scene, error);
    Keeper kept;
    std::error_code ec;
    std::size_t block = io::ByteSource::default_block;
    // The whole file at once, not grown by doubling (twice its size at worst).
    if (const std::uintmax_t size = info.kind == io::FileKind::regular ? fs::file_size(native(input), ec) : 0;
        !ec && size > 0 && size < std::numeric_limits<std::size_t>::max()) {
        try {
            kept.bytes.reserve(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            error = "out of memory";  // as the brace reading says it
            return false;
        }
        // A small file wants no megabyte of read block (made and cleared
        // for each file: the fuzzer's thousands a second feel it).
        block = std::clamp(static_cast<std::size_t>(size) + 1, io::ByteSource::min_block, block);
    }
    io::ByteSource source(io::Observer{&Keeper::see, &kept});
    static_cast<void>(source.open_path(input, block));  // a failed open is the check's to say
    {
        const report::FileReport checked = checker.check(source, input);
        if (checked.outcome == report::Outcome::unreadable && !checked.error.empty()) {
            r.status = Verdict::failed;
            r.messages.push_back(std::string(input) + ": " + checked.error);
            return false;
        }
        if (const report::Warning* w = report::not_ase_text(checked)) {
            r.status = Verdict::failed;
            r.not_ase_text = true;
            r.messages.push_back(where(input, w->line) + w->text + " [" + w->kind + "]: nothing written");
            return false;
        }
    }
    // The check may stop short of the end (a count it cannot allocate).
    if (source.read_to_end() != io::no_cause) {
        error = "a read failed";
        return false;
    }
    source.close();
    if (kept.short_of_memory) {
        error = "out of memory";
        return false;
    }
    return scene::read_scene_text(kept.bytes, read, scene, error);
}

bool read_input(const char* input, const Options& options, Checker& checker, Scene& scene, Result& r) {
    std::string error;
    scene::ReadOptions read;
    read.faces_without_colon = options.repair;
    if (!read_accepted(input, read, checker, scene, r, error)) {
        if (r.status == Verdict::failed) return false;  // refused, and said why
        r.status = Verdict::failed;
        r.messages.push_back(std::string(input) + ": cannot read it: " + error);
        return false;
    }
    if (scene.version.empty()) {
        io::FileInfo info;
        if (io::query_file(input, info) == io::no_cause && info.kind != io::FileKind::regular) {
            r.status = Verdict::failed;
            r.not_ase_text = true;
            r.messages.push_back(where(input, 1) +
                                 "not an ASE export: it has no *3DSMAX_ASCIIEXPORT line [not-ase-text]: nothing written");
            return false;
        }
    }
    for (const scene::Warning& w : scene.warnings)
        r.messages.push_back(where(input, w.line) + w.text +
                             (w.count > 1 ? " (" + std::to_string(w.count) + " lines like it)" : ""));
    r.objects = static_cast<std::int64_t>(scene.objects().size());
    return true;
}

// A count no file of this length can fill (every entry takes a line): an
// object facetor never reaches may hold 2147483647, which written out would
// make a file facetor cannot convert.  It shrinks to the entries there are.
void trim_count(std::int32_t& count, std::int32_t highest_entry, std::uint64_t lines, const std::string& what,
                const std::string& at, Result& r) {
    if (static_cast<std::uint64_t>(count) <= lines) return;
    const std::int32_t kept = highest_entry + 1;
    r.messages.push_back(at + "its count of " + std::to_string(count) + " " + what + " is more than the file's " +
                         std::to_string(lines) + " lines can hold: written as " + std::to_string(kept) +
                         ", the entries it has");
    count = kept;
}

void trim_counts(Node& o, std::uint64_t lines, const std::string& at, Result& r) {
    Mesh& m = o.mesh;
    trim_count(m.vertex_count, m.vertices.empty() ? -1 : m.vertices.back().number, lines, "vertices", at, r);
    const std::int32_t last_face = std::max(m.faces.empty() ? -1 : m.faces.back().corners.number,
                                            m.texture_faces.empty() ? -1 : m.texture_faces.back().number);
    trim_count(m.face_count, last_face, lines, "faces", at, r);
}

void settle(Result& r) {
    if (r.faces_repairable > 0 || r.texture_vertices_beyond_table > 0) r.status = report::worse(r.status, Verdict::lost);
}

// facetor-check on a file written: what facetor will drop of it is a loss of
// the run (the same rule as facetor-check's, report/verdict.hpp), told in
// the check's words.
void check_written(Checker& checker, const std::string& path, const std::string& text, Result& r) {
    const report::FileReport checked = checker.check_written(path, text);
    if (checked.outcome == report::Outcome::unreadable) {
        r.status = Verdict::failed;
        r.messages.push_back(path + ": cannot be read back: " + checked.error);
        return;
    }
    for (const report::Loss& loss : report::losses(checked))
        r.messages.push_back(loss.text + " (facetor-check on the file written)");
    r.status = report::worse(r.status, report::verdict_of(checked));
}

std::string ascii_lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// A folder's ASE files are the pieces of one split: one that holds ASE
// files this split does not write (an earlier split's pieces of other
// objects, say, or other exports) is refused before anything is written,
// else the folder would hold two splits' pieces mixed, with nothing to tell
// them apart.  Its files of this split's names are replaced, so that a split
// run again into its own folder is no trouble; the input itself may stand
// there too.  `names` are the pieces'
// names in ASCII lower case.
bool folder_holds_only(const char* input, const fs::path& folder, const std::set<std::string>& names,
                       const char* folder_text, Result& r) {
    std::vector<std::string> others;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) continue;
        const std::string name = utf8(it->path().filename());
        const std::string folded = ascii_lower(name);
        if (folded.size() > 4 && folded.ends_with(".ase") && names.count(folded) == 0 && !same_file(input, it->path()))
            others.push_back(name);
    }
    if (ec) {
        r.status = Verdict::failed;
        r.messages.push_back(std::string(folder_text) + ": cannot read the folder: " +
                             io::describe(io::cause_of(ec)).c_str());
        return false;
    }
    if (others.empty()) return true;
    std::sort(others.begin(), others.end());
    std::string listed;
    for (std::size_t i = 0; i < others.size() && i < 3; ++i) listed += (i == 0 ? "" : ", ") + others[i];
    if (others.size() > 3) listed += ", ...";
    r.status = Verdict::failed;
    r.messages.push_back(std::string(folder_text) + ": holds " +
                         counted(static_cast<std::int64_t>(others.size()), "ASE file", "ASE files") +
                         " that this split does not write (" + listed +
                         "): its pieces would be mixed with them; nothing written (split into an empty folder, or "
                         "remove them first)");
    return false;
}

Result split(const char* input, const char* folder_text, const Options& options) {
    Result r;
    Scene scene;
    Checker checker;
    if (!read_input(input, options, checker, scene, r)) return r;
    const fs::path folder = native(folder_text);
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
        r.status = Verdict::failed;
        r.messages.push_back(std::string(folder_text) + ": cannot make the folder: " + io::describe(io::cause_of(ec)).c_str());
        return r;
    }
    // Every name first: a piece that would be the input refuses the whole run.
    std::vector<fs::path> paths;
    std::set<std::string> taken;
    const std::vector<std::size_t> objects = scene.objects();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::string name = piece_file_name(i + 1, objects.size(), scene.nodes[objects[i]].name);
        std::string folded = ascii_lower(name);
        // The numbers keep names apart already; this holds them apart on
        // file systems that ignore case too, whatever the names become.
        for (int k = 2; !taken.insert(folded).second; ++k) {
            name = name.substr(0, name.size() - 4) + "-" + std::to_string(k) + ".ase";
            folded = ascii_lower(name);
        }
        paths.push_back(folder / native(name));
        if (same_file(input, paths.back())) {
            r.status = Verdict::failed;
            r.messages.push_back(utf8(paths.back()) + ": is the input itself: nothing written");
            return r;
        }
    }
    std::string whole;
    if (!folder_holds_only(input, folder, taken, folder_text, r)) return r;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Node& o = scene.nodes[objects[i]];
        // The piece of the object facetor converts is facetor's mesh as it
        // is; any other piece keeps no count the file cannot fill.
        if (o.reach != scene::Reach::converted)
            trim_counts(o, scene.lines, where(input, o.line) + "object " + std::to_string(i + 1) + " " +
                                            quoted_name(o) + ": ", r);
        WrittenCounts c;
        const std::string path = utf8(paths[i]);
        // The piece's material list holds the object's own material alone,
        // as material 0: a file of many objects and many materials gives
        // pieces of their own size, not each the whole list.
        std::vector<scene::Material> own;
        const std::int32_t ref = o.material_ref;
        if (ref >= 0 && static_cast<std::size_t>(ref) < scene.materials.size()) {
            own.push_back(std::move(scene.materials[static_cast<std::size_t>(ref)]));
            o.material_ref = 0;
        }
        const io::Cause failed = write_through(
            paths[i],
            [&](std::string& text, const Drain& drain) {
                append_header(text, scene);
                append_material_list(text, own);
                c = append_object(text, o.name, o.has_mesh ? &o.mesh : nullptr, drain, &o);
            },
            whole);
        if (!own.empty()) scene.materials[static_cast<std::size_t>(ref)] = std::move(own.front());
        o.material_ref = ref;
        if (failed != io::no_cause) {
            r.status = Verdict::failed;
            r.messages.push_back(cannot_write(path, failed));
            return r;
        }
        r.files.push_back(path);
        add_written(r, c);
        check_written(checker, path, whole, r);
        r.messages.push_back(where(input, o.line) + "object " + std::to_string(i + 1) + " " + quoted_name(o) + ": " +
                             path + ": " + counted(c.vertices, "vertex", "vertices") + ", " + counted(c.faces, "face", "faces") + ", " +
                             counted(c.texture_vertices, "texture vertex", "texture vertices") + "; " + o.why);
        object_notes(input, i, o, options, r);
        if (c.texture_vertices_beyond_table > 0) r.messages.push_back(path + ": " + beyond_table(c));
    }
    settle(r);
    r.messages.push_back(options.program + ": " + input + ": " + counted(r.objects, "object", "objects") + " into " +
                         folder_text + ": " + counted(r.vertices, "vertex", "vertices") + ", " + counted(r.faces, "face", "faces") +
                         (r.status == Verdict::lost ? "; not everything could be carried (above)" : ""));
    return r;
}

Result merge(const char* input, const char* output, const Options& options) {
    Result r;
    const fs::path target = native(output);
    if (same_file(input, target)) {
        r.status = Verdict::failed;
        r.messages.push_back(std::string(output) + ": is the input itself: nothing written");
        return r;
    }
    Scene scene;
    Checker checker;
    if (!read_input(input, options, checker, scene, r)) return r;
    Mesh merged;
    std::int64_t vertex_offset = 0, face_offset = 0, faces_dropped = 0;
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::size_t> objects = scene.objects();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Node& o = scene.nodes[objects[i]];
        Mesh& m = o.mesh;
        const std::string object = "object " + std::to_string(i + 1) + " " + quoted_name(o) + ": ";
        trim_counts(o, scene.lines, where(input, o.line) + object, r);
        if (vertex_offset + m.vertex_count > most || face_offset + m.face_count > most) {
            r.status = Verdict::failed;
            r.messages.push_back(where(input, o.line) + object +
                                 "the merged mesh would hold more than 2147483647 vertices or faces: nothing written");
            return r;
        }
        // Both offsets and every number below them fit: the sums below
        // stay within 32 bits.
        const auto vo = static_cast<std::int32_t>(vertex_offset), fo = static_cast<std::int32_t>(face_offset);
        // The entries move into the merged mesh, renumbered, and each
        // object's lists are let go as they go: the largest meshes are
        // never held twice.
        for (ase::VertexEntry v : m.vertices) {
            v.number += vo;
            merged.vertices.push_back(v);
        }
        std::vector<ase::VertexEntry>().swap(m.vertices);
        // A face whose corners are not this object's vertices would land on
        // another object's once offset: a triangle the file does not hold.
        std::int64_t dropped = 0;
        std::uint64_t first_dropped = 0;
        std::vector<std::int32_t> dropped_faces;
        for (scene::Face f : m.faces) {
            const ase::FaceEntry& e = f.corners;
            if (e.a < 0 || e.a >= m.vertex_count || e.b < 0 || e.b >= m.vertex_count || e.c < 0 ||
                e.c >= m.vertex_count) {
                if (dropped++ == 0) first_dropped = static_cast<std::uint64_t>(e.number);
                dropped_faces.push_back(e.number);
                continue;
            }
            f.corners.number += fo;
            f.corners.a += vo;
            f.corners.b += vo;
            f.corners.c += vo;
            merged.faces.push_back(f);
        }
        std::vector<scene::Face>().swap(m.faces);
        for (scene::TexturedFace t : m.texture_faces) {
            if (std::binary_search(dropped_faces.begin(), dropped_faces.end(), t.number)) continue;
            t.number += fo;
            merged.texture_faces.push_back(t);
        }
        std::vector<scene::TexturedFace>().swap(m.texture_faces);
        if (dropped > 0) {
            faces_dropped += dropped;
            r.messages.push_back(where(input, o.line) + object + counted(dropped, "face", "faces") + " (the first face " +
                                 std::to_string(first_dropped) + ") name vertices the object does not hold (it has " +
                                 counted(m.vertex_count, "vertex", "vertices") +
                                 "): not written, as no reading of the file gives them corners");
        }
        // Where the object's entries stand in the merged lists.
        std::vector<std::string> ranges;
        if (m.vertex_count > 0)
            ranges.push_back("vertices " + std::to_string(vertex_offset) + " to " +
                             std::to_string(vertex_offset + m.vertex_count - 1));
        if (m.face_count > 0)
            ranges.push_back("faces " + std::to_string(face_offset) + " to " +
                             std::to_string(face_offset + m.face_count - 1));
        std::string span;
        for (const std::string& range : ranges) span += (span.empty() ? " (" : ", ") + range;
        if (!span.empty()) span += ")";
        r.messages.push_back(where(input, o.line) + object + counted(m.vertex_count, "vertex", "vertices") + ", " +
                             counted(m.face_count, "face", "faces") + span + "; " + o.why);
        object_notes(input, i, o, options, r);
        vertex_offset += m.vertex_count;
        face_offset += m.face_count;
    }
    merged.vertex_count = static_cast<std::int32_t>(vertex_offset);
    merged.face_count = static_cast<std::int32_t>(face_offset);
    const std::string name = utf8(native(input).stem());
    WrittenCounts c;
    std::string whole;
    const io::Cause failed = write_through(
        target,
        [&](std::string& text, const Drain& drain) {
            append_header(text, scene);
            c = append_object(text, name, &merged, drain);
        },
        whole);
    if (c.texture_vertices_beyond_table > 0) r.messages.push_back(std::string(output) + ": " + beyond_table(c));
    if (failed != io::no_cause) {
        r.status = Verdict::failed;
        r.messages.push_back(cannot_write(output, failed));
        return r;
    }
    r.files.push_back(output);
    add_written(r, c);
    check_written(checker, output, whole, r);
    settle(r);
    if (faces_dropped > 0) r.status = report::worse(r.status, Verdict::lost);
    r.messages.push_back(options.program + ": " + input + ": " + counted(r.objects, "object", "objects") + " merged into " +
                         output + ": " + counted(r.vertices, "vertex", "vertices") + ", " + counted(r.faces, "face", "faces") + ", " +
                         counted(r.texture_vertices, "texture vertex", "texture vertices") +
                         (r.status == Verdict::lost ? "; not everything could be carried (above)" : ""));
    return r;
}

template <class Run>
Result guarded(Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    Result r;
    r.status = Verdict::failed;
    r.messages.push_back("out of memory, or a path the system cannot take: nothing more written");
    return r;
}

}  // namespace

Result split_file(const char* input, const char* folder, const Options& options) {
    return guarded([&] { return split(input, folder, options); });
}

Result merge_file(const char* input, const char* output, const Options& options) {
    return guarded([&] { return merge(input, output, options); });
}

}  // namespace facetor::rewrite
