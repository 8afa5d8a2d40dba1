// SPDX-License-Identifier: MIT
#include "formats/scene_export.hpp"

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

SceneExport export_scene(std::string_view bytes, std::string_view in, Format format, const char* out,
                         const SceneExportOptions& options, std::string* release) {
    SceneExport e;
    const auto fail = [&](std::string error) {
        e.verdict = report::Verdict::failed;
        e.error = std::move(error);
        return e;
    };
    asset::Asset asset;
    asset::Motion motion;
    {
        scene::Scene scene;
        std::string error;
        scene::ReadOptions read;
        read.watch_facetor = false;
        if (!scene::read_scene_text(bytes, read, scene, error)) return fail(std::string(in) + ": " + error);
        // A file whose header the braces did not find, or with a NUL byte,
        // may be no ASE text at all: the caller decides, in its words.
        if ((scene.version.empty() || std::memchr(bytes.data(), 0, bytes.size()) != nullptr) &&
            options.accept_odd_text && !options.accept_odd_text(bytes))
            return fail("");
        if (release != nullptr) std::string().swap(*release);
        for (const scene::Warning& w : scene.warnings)
            e.warnings.push_back(at_line(in, w.line) + w.text +
                                 (w.count > 1 ? " (and " + std::to_string(w.count - 1) + " more lines like it)" : ""));
        asset::BuildOptions build;
        build.input_folder = folder_of(in);
        build.texture_folders = options.texture_folders;
        if (!asset::build_asset(scene, build, asset, error) || !asset::build_motion(scene, asset, motion, error))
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

}  // namespace

SceneExport export_ase_scene(std::string_view bytes, std::string_view in, Format format, const char* out,
                             const SceneExportOptions& options, std::string* release) {
    try {
        return export_scene(bytes, in, format, out, options, release);
    } catch (const std::bad_alloc&) {
        SceneExport e;
        e.error = std::string(in) + ": out of memory";
        return e;
    }
}

}  // namespace facetor::formats
