// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file through the scene reader, in
// memory (the brace reading and facetor's own reading of the same bytes,
// watched), then every object written back as the pieces of a split are
// (ase_text.hpp), into a string.  Any crash, sanitizer report, leak or hang
// is a bug; so is a scene that breaks its own contracts (lists sorted by
// number, one entry per number, each below its count).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "asset/animation.hpp"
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
        // The motion built over the asset.
        {
            facetor::asset::Asset asset;
            facetor::asset::Motion motion;
            if (facetor::asset::build_asset(scene, {}, asset, error) &&
                facetor::asset::build_motion(scene, asset, motion, error))
                holds(motion);
        }
        std::string out;
        facetor::rewrite::append_header(out, scene);
        facetor::rewrite::append_material_list(out, scene.materials);
        for (const std::size_t i : scene.objects()) {
            const facetor::scene::Node& node = scene.nodes[i];
            holds(node.mesh);
            facetor::rewrite::append_object(out, node.name, node.has_mesh ? &node.mesh : nullptr, nullptr, &node);
        }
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
