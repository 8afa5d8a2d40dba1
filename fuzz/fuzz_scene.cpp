// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file through the scene reader, in
// memory (the brace reading and facetor's own reading of the same bytes,
// watched), then every object written back as the pieces of a split are
// (ase_text.hpp), into a string, and the asset the scene writers take built
// of it (asset/asset.hpp).  Any crash, sanitizer report, leak or hang is a
// bug; so is a scene that breaks its own contracts (lists sorted by number,
// one entry per number, each below its count), or an asset that breaks the
// writers' (parents first, indices within the vertices, one value per
// vertex in every list, finite points, unit normals), or a motion whose
// channels glTF would refuse (asset/animation.hpp).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <cmath>

#include "asset/animation.hpp"
#include "asset/asset.hpp"
#include "rewrite/ase_text.hpp"
#include "scene/scene.hpp"

namespace {

template <class List, class Number>
void sorted_unique(const List& list, Number number) {
    for (std::size_t i = 1; i < list.size(); ++i)
        if (number(list[i - 1]) >= number(list[i])) std::abort();
}

void holds(const facetor::scene::Mesh& m) {
    sorted_unique(m.vertices, [](const auto& v) { return v.number; });
    sorted_unique(m.faces, [](const auto& f) { return f.corners.number; });
    sorted_unique(m.texture_vertices, [](const auto& v) { return v.number; });
    sorted_unique(m.texture_faces, [](const auto& f) { return f.number; });
    for (const auto& v : m.vertices)
        if (v.number < 0 || v.number >= m.vertex_count) std::abort();
    for (const auto& f : m.faces)
        if (f.corners.number < 0 || f.corners.number >= m.face_count) std::abort();
    for (const auto& f : m.texture_faces)
        if (f.number < 0 || f.number >= m.face_count) std::abort();
}

void holds(const facetor::asset::Asset& a) {
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const facetor::asset::Node& n = a.nodes[i];
        if (n.parent >= static_cast<int>(i) || n.mesh >= static_cast<int>(a.meshes.size())) std::abort();
        for (double e : n.world)
            if (!std::isfinite(e)) std::abort();
    }
    for (const facetor::asset::Mesh& m : a.meshes) {
        const std::size_t vertices = m.point.size();
        if (m.normals.size() != vertices || (!m.colours.empty() && m.colours.size() != vertices)) std::abort();
        for (const auto& set : m.texcoords)
            if (set.size() != vertices) std::abort();
        for (std::uint32_t p : m.point)
            if (p >= m.points.size()) std::abort();
        for (const auto& p : m.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
        for (const auto& n : m.normals)
            if (!(std::fabs(std::hypot(n.x, n.y, n.z) - 1) < 1e-4)) std::abort();
        for (const facetor::asset::Primitive& p : m.primitives) {
            if (p.indices.size() % 3 != 0 || p.material >= static_cast<int>(a.materials.size())) std::abort();
            for (std::uint32_t i : p.indices)
                if (i >= vertices) std::abort();
        }
    }
}

// The motion's channels are what glTF takes: times from 0, increasing,
// values finite, as many as the times want.
void holds(const facetor::asset::Motion& m) {
    for (const facetor::asset::NodeMotion& n : m.nodes)
        for (const facetor::asset::Channel& c : n.channels) {
            const std::size_t width = c.path == facetor::asset::Channel::Path::rotation ? 4 : 3;
            if (c.times.empty() || c.values.size() != c.times.size() * width || !(c.times[0] >= 0)) std::abort();
            for (std::size_t i = 1; i < c.times.size(); ++i)
                if (!(c.times[i - 1] < c.times[i])) std::abort();
            for (const float v : c.values)
                if (!std::isfinite(v)) std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Q3Map2's face lines read as faces, or not, as the input's size says:
    // both readings are reached without reading each input twice.
    const bool colonless = size % 2 == 0;
    {
        facetor::scene::ReadOptions options;
        options.faces_without_colon = colonless;
        facetor::scene::Scene scene;
        std::string error;
        if (!facetor::scene::read_scene_text(bytes, options, scene, error)) return 0;
        std::string out;
        facetor::rewrite::append_header(out, scene);
        facetor::rewrite::append_material_list(out, scene.materials);
        for (const std::size_t i : scene.objects()) {
            const facetor::scene::Node& node = scene.nodes[i];
            holds(node.mesh);
            facetor::rewrite::append_object(out, node.name, node.has_mesh ? &node.mesh : nullptr, nullptr, &node);
        }
        // The asset, without looking for textures on the disk.
        facetor::asset::Asset asset;
        if (!facetor::asset::build_asset(scene, {.input_folder = "", .texture_folders = {}, .find_textures = false},
                                         asset, error))
            return 0;
        holds(asset);
        facetor::asset::Motion motion;
        if (!facetor::asset::build_motion(scene, asset, motion, error)) return 0;
        holds(motion);
        // Written is read: the text the pieces hold goes through the reader too.
        if (out.size() < (std::size_t{1} << 16)) {
            facetor::scene::Scene again;
            options.watch_facetor = false;
            if (!facetor::scene::read_scene_text(out, options, again, error)) return 0;
            if (again.objects().size() != scene.objects().size()) std::abort();
        }
    }
    return 0;
}
