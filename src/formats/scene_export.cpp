// SPDX-License-Identifier: MIT
#include "formats/scene_export.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "asset/animation.hpp"
#include "asset/asset.hpp"
#include "scene/scene.hpp"

namespace facetor::formats {

namespace {

std::string folder_of(std::string_view path) {
    std::size_t end = path.size();
#ifdef _WIN32
    while (end > 0 && path[end - 1] != '/' && path[end - 1] != '\\') --end;
#else
    while (end > 0 && path[end - 1] != '/') --end;
#endif
    return end == 0 ? std::string(".") : std::string(path.substr(0, end));
}

std::string at_line(std::string_view in, std::uint64_t line) {
    std::string text(in);
    if (line != 0) text.append(":").append(std::to_string(line));
    return text.append(": ");
}

// The scene read and, when it looks like no ASE text, accepted by the
// caller: what export_scene writes.
struct Read {
    scene::Scene scene;
    bool refused = false;
};

// The input as the scene reader pulls it from `from`, watched on the way:
// whether it holds a NUL, and its bytes kept for as long as the braces have
// found no ASE header (`scene`'s version, read as the lines come), so that
// a file without one is handed whole to accept_odd_text.  Exporters write
// the header first: an ASE file is kept for one block at most.
struct Watched {
    io::ByteSource& from;
    const scene::Scene& scene;
    std::string kept, head;
    bool keeping = true, nul = false;

    static io::Cause read(void* context, char* data, std::size_t size, std::size_t& got) {
        Watched& w = *static_cast<Watched*>(context);
        w.from.want(1);
        got = std::min(size, w.from.available());
        if (got == 0) return w.from.cause();
        std::memcpy(data, w.from.data(), got);
        w.from.consume(got);
        w.nul = w.nul || std::memchr(data, 0, got) != nullptr;
        if (w.head.size() < head_bytes) w.head.append(data, std::min(got, head_bytes - w.head.size()));
        if (w.keeping && !w.scene.version.empty()) {
            w.keeping = false;
            std::string().swap(w.kept);
        }
        if (w.keeping) w.kept.append(data, got);
        return io::no_cause;
    }
    // What facetor's check needs of a file's start to tell what it is
    // (a byte-order mark, a compressed file's magic).
    static constexpr std::size_t head_bytes = 16;
};

SceneExport write_scene_of(scene::Scene& scene, std::string_view in, Format format, const char* out,
                           const SceneExportOptions& options);

SceneExport export_scene(std::string_view bytes, std::string_view in, Format format, const char* out,
                         const SceneExportOptions& options, std::string* release) {
    SceneExport e;
    scene::Scene scene;
    std::string error;
    scene::ReadOptions read;
    read.watch_facetor = false;
    if (!scene::read_scene_text(bytes, read, scene, error)) {
        e.error = std::string(in) + ": " + error;
        return e;
    }
    // A file whose header the braces did not find, or with a NUL byte,
    // may be no ASE text at all: the caller decides, in its words.
    if ((scene.version.empty() || std::memchr(bytes.data(), 0, bytes.size()) != nullptr) &&
        options.accept_odd_text && !options.accept_odd_text(bytes))
        return e;
    if (release != nullptr) std::string().swap(*release);
    return write_scene_of(scene, in, format, out, options);
}

SceneExport export_scene(io::ByteSource& source, std::optional<std::uint64_t> size, std::string_view in,
                         Format format, const char* out, const SceneExportOptions& options) {
    SceneExport e;
    scene::Scene scene;
    Watched watched{source, scene, {}, {}};
    io::ByteSource through;
    if (through.open_reader({&Watched::read, &watched}) != io::no_cause) {
        e.error = std::string(in) + ": out of memory";
        return e;
    }
    std::string error;
    scene::ReadOptions read;
    read.watch_facetor = false;
    if (!scene::read_scene(through, read, scene, error, size)) {
        e.error = std::string(in) + ": " +
                  (through.failed() ? std::string("cannot read it: ") + io::describe(through.cause()).c_str() : error);
        return e;
    }
    through.close();
    if (scene.version.empty() || watched.nul) {
        // Without a header every byte was kept.  With one, a NUL after
        // it is all that facetor's check weighs besides the file's first
        // bytes: those and a NUL tell it what the whole file would.
        if (!scene.version.empty()) watched.kept = watched.head + '\0';
        if (options.accept_odd_text && !options.accept_odd_text(watched.kept)) return e;
    }
    std::string().swap(watched.kept);
    return write_scene_of(scene, in, format, out, options);
}

SceneExport write_scene_of(scene::Scene& read_scene, std::string_view in, Format format, const char* out,
                           const SceneExportOptions& options) {
    SceneExport e;
    const auto fail = [&](std::string error) {
        e.verdict = report::Verdict::failed;
        e.error = std::move(error);
        return e;
    };
    asset::Asset asset;
    asset::Motion motion;
    {
        // The scene is let go once the asset is built from it.
        scene::Scene scene = std::move(read_scene);
        std::string error;
        for (const scene::Warning& w : scene.warnings)
            e.warnings.push_back(at_line(in, w.line) + w.text +
                                 (w.count > 1 ? " (and " + std::to_string(w.count - 1) + " more lines like it)" : ""));
        asset::BuildOptions build;
        build.input_folder = folder_of(in);
        build.texture_folders = options.texture_folders;
        if (!asset::build_asset_taking_faces(scene, build, asset, error) ||
            !asset::build_motion(scene, asset, motion, error))
            return fail(std::string(in) + ": " + error);
    }
    // The motion's own warnings are glTF's; OBJ and PLY lose all of it, said once below.
    const bool gltf = format == Format::glb || format == Format::gltf;
    if (gltf)
        for (const asset::Warning& w : motion.warnings) asset.warnings.push_back(w);
    for (const asset::Warning& w : asset.warnings) (w.loss ? e.warnings : e.notes).push_back(at_line(in, w.line) + w.text);
    if (asset.dropped_faces != 0 || asset.dropped_vertices != 0)
        e.warnings.push_back(at_line(in, 0) + "left out " + report::counted(asset.dropped_faces, "face", "faces") +
                             " and " + report::counted(asset.dropped_vertices, "vertex", "vertices") +
                             " (a corner outside the vertex list, or a value that is not finite)");
    SceneOptions writing;
    writing.ascii = options.ascii;
    writing.up = options.up;
    writing.input = std::string(in);
    writing.motion = &motion;
    std::int64_t cameras = 0, lights = 0;
    for (const asset::Node& n : asset.nodes) {
        cameras += n.kind == asset::NodeKind::camera;
        lights += n.kind == asset::NodeKind::light;
    }
    if (!gltf && (!motion.nodes.empty() || cameras != 0 || lights != 0))
        e.warnings.push_back(std::string(out) + ": " + std::string(format_name(format)) +
                             " carries no animation, cameras or lights: left out are " +
                             report::counted(static_cast<std::int64_t>(motion.nodes.size()), "animated node",
                                             "animated nodes") +
                             ", " + report::counted(cameras, "camera", "cameras") + " and " +
                             report::counted(lights, "light", "lights"));
    e.written = write_scene(format, asset, out, writing);
    if (e.written.verdict == report::Verdict::failed) return fail(e.written.error);
    for (const std::string& w : e.written.warnings) e.warnings.push_back(std::string(out) + ": " + w);
    e.verdict = e.warnings.empty() ? report::Verdict::complete : report::Verdict::lost;
    e.verdict = report::worse(e.verdict, e.written.verdict);
    return e;
}

// An export run that never throws: running out of memory fails it.
template <class Run>
SceneExport guarded(std::string_view in, Run run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        SceneExport e;
        e.error = std::string(in) + ": out of memory";
        return e;
    }
}

}  // namespace

SceneExport export_ase_scene(std::string_view bytes, std::string_view in, Format format, const char* out,
                             const SceneExportOptions& options, std::string* release) {
    return guarded(in, [&] { return export_scene(bytes, in, format, out, options, release); });
}

SceneExport export_ase_scene(io::ByteSource& source, std::optional<std::uint64_t> size, std::string_view in,
                             Format format, const char* out, const SceneExportOptions& options) {
    return guarded(in, [&] { return export_scene(source, size, in, format, out, options); });
}

}  // namespace facetor::formats
