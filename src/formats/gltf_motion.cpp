// SPDX-License-Identifier: MIT
#include "formats/gltf_motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "formats/mesh_view.hpp"

namespace facetor::formats::detail {

namespace {

using Json = nlohmann::ordered_json;

// The componentType of the accessors made here; it fits the four-byte floats that emit_motion puts
// out.
constexpr int float_type = 5126;

// Rounds to float first, so that the JSON gives the value a single-precision reader will hold. The
// times' min and max need this to equal the stored keys.
Json number(double v) { return Json(static_cast<double>(static_cast<float>(v))); }

// (x, y, z) to (x, z, -y) for a translation or a rotation's axis; a scale's
// Y and Z trade places.
std::array<double, 3> turned(std::array<double, 3> v, bool y_up, bool scale) {
    if (!y_up) return v;
    // (1, 2, 3) becomes (1, 3, -2), but as a scale (1, 3, 2): a factor along an axis is the same
    // in both directions, so it takes no minus sign.
    return scale ? std::array<double, 3>{v[0], v[2], v[1]} : std::array<double, 3>{v[0], v[2], -v[1]};
}
std::array<double, 4> turned(const std::array<double, 4>& q, bool y_up) {
    if (!y_up) return q;
    // The first three parts lie along the rotation's axis and turn as a vector does; the fourth
    // depends only on the angle and stays.
    return {q[0], q[2], -q[1], q[3]};
}

// The values of one key of a channel, turned, as floats.
void key_values(const asset::Channel& c, std::size_t k, bool y_up, float* out) {
    const std::size_t n = c.path == asset::Channel::Path::rotation ? 4 : 3;
    // Values lie flat, n to a key: key 2 of a rotation starts at value 8. Nothing is checked here,
    // so the channel must have passed usable().
    const float* v = c.values.data() + k * n;
    if (n == 4) {
        const std::array<double, 4> q = turned(std::array<double, 4>{v[0], v[1], v[2], v[3]}, y_up);
        for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(q[i]);
        return;
    }
    const std::array<double, 3> t =
        turned(std::array<double, 3>{v[0], v[1], v[2]}, y_up, c.path == asset::Channel::Path::scale);
    for (std::size_t i = 0; i < 3; ++i) out[i] = static_cast<float>(t[i]);
}

std::size_t width(const asset::Channel& c) { return c.path == asset::Channel::Path::rotation ? 4 : 3; }

// A rotation with 3 times needs exactly 12 values. add_motion and emit_motion must both skip by
// this same test, or the byte offsets in the document would no longer fit the bytes put out.
bool usable(const asset::Channel& c) { return !c.times.empty() && c.values.size() == c.times.size() * width(c); }

const char* path_name(asset::Channel::Path p) {
    switch (p) {
        case asset::Channel::Path::translation:
            return "translation";
        case asset::Channel::Path::rotation:
            return "rotation";
        case asset::Channel::Path::scale:
            return "scale";
    }
    return "translation";
}

void set_trs(Json& node, const asset::NodeMotion& m, bool y_up) {
    // glTF allows a node either a matrix or separate translation, rotation and scale, and an
    // animated node may not have a matrix.
    node.erase("matrix");
    const std::array<double, 3> t = turned(m.translation, y_up, false), s = turned(m.scale, y_up, true);
    const std::array<double, 4> q = turned(m.rotation, y_up);
    node["translation"] = {number(t[0]), number(t[1]), number(t[2])};
    node["rotation"] = {number(q[0]), number(q[1]), number(q[2]), number(q[3])};
    node["scale"] = {number(s[0]), number(s[1]), number(s[2])};
}

Json matrix_json(const asset::Matrix& m, bool y_up) {
    // C M C^-1 with C the turn to Y up, as the writer turns every node.
    asset::Matrix r = m;
    if (y_up) {
        const auto at = [&](int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; };
        // Rows and columns 1 and 2 trade places, negated where the file's is Y.
        const int map[4] = {0, 2, 1, 3};
        // A translation of 5 along Y, at column 3 and row 1, is r[14] = -5 after the turn, which
        // agrees with (x, z, -y).
        const double sign[4] = {1, -1, 1, 1};
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                r[static_cast<std::size_t>(map[col] * 4 + map[row])] = sign[row] * sign[col] * at(row, col);
    }
    Json j = Json::array();
    // Entries 3, 7, 11 and 15 are the bottom row of a column-major matrix. They are written as
    // exactly 0, 0, 0, 1, whatever the input holds, because glTF wants an affine matrix.
    for (std::size_t k = 0; k < 16; ++k) j.push_back(k % 4 == 3 ? Json(k == 15 ? 1 : 0) : number(r[k]));
    return j;
}

}  // namespace

// Describes the motion in `doc` and returns how many bytes it takes in buffer 0, from `offset` on.
// The bytes themselves come from emit_motion, which must get the same motion and y_up. The asset's
// nodes must already stand first in doc's nodes, since motion refers to them by index, and
// `offset` must be a multiple of 4, as glTF aligns floats.
std::uint64_t add_motion(const asset::Motion& motion, std::size_t asset_nodes, bool y_up, bool binary,
                         std::uint64_t offset, Json& doc) {
    // The document's keys are held in order, in a vector: a key added
    // moves the others, so every key this adds to is made first, and a
    // reference into it is taken only while no key is added.
    if (!doc.contains("scenes") || doc["scenes"].empty()) doc["scenes"] = Json::array({Json::object()});
    for (const char* key : {"nodes", "accessors", "bufferViews"})
        if (!doc.contains(key)) doc[key] = Json::array();
    Json& nodes = doc["nodes"];
    Json& scene = doc["scenes"][0];
    if (!scene.contains("nodes")) scene["nodes"] = Json::array();
    // The targets, roots after the asset's nodes.
    for (const asset::TargetNode& t : motion.targets) {
        Json j = {{"name", t.name}};
        j["matrix"] = matrix_json(t.world, y_up);
        // The size before the push is the index that the new node gets.
        scene["nodes"].push_back(nodes.size());
        nodes.push_back(j);
    }
    // Targets count as known nodes here, so they can move too; cameras and lights further down are
    // held to the asset's own nodes.
    const std::size_t known = asset_nodes + motion.targets.size();
    for (const asset::NodeMotion& m : motion.nodes)
        if (m.node >= 0 && static_cast<std::size_t>(m.node) < known && static_cast<std::size_t>(m.node) < nodes.size())
            set_trs(nodes[static_cast<std::size_t>(m.node)], m, y_up);

    // A camera or light on a child of its node, turned back to the file's -Z.
    const auto holder = [&](int node, const char* key, Json value, bool extension) {
        // Named as its node is (a reader that wants names distinct gives
        // it a suffix, as Blender does: "Camera01.001").
        Json child = Json::object();
        if (nodes[static_cast<std::size_t>(node)].contains("name"))
            child["name"] = nodes[static_cast<std::size_t>(node)]["name"];
        // A quarter turn of -90 degrees about X. Turning the scene makes a node's old -Z into -Y,
        // while glTF cameras and lights look along -Z; this rotation takes -Z to -Y, and so
        // restores the direction.
        if (y_up) child["rotation"] = {number(-std::sqrt(0.5)), 0, 0, number(std::sqrt(0.5))};
        if (extension)
            child["extensions"]["KHR_lights_punctual"] = value;
        else
            child[key] = value;
        // The reference is good only until the push below, which may move the nodes in memory.
        Json& parent = nodes[static_cast<std::size_t>(node)];
        if (!parent.contains("children")) parent["children"] = Json::array();
        parent["children"].push_back(nodes.size());
        nodes.push_back(child);
    };
    Json cameras = Json::array();
    for (const asset::Camera& c : motion.cameras) {
        // A skipped camera takes no index, because the index is the number of cameras kept so far.
        if (c.node < 0 || static_cast<std::size_t>(c.node) >= asset_nodes) continue;
        Json p = {{"aspectRatio", number(c.aspect)}, {"yfov", number(c.yfov)}, {"znear", number(c.znear)}};
        // Without zfar, glTF takes the projection as infinite, so a far plane that is not beyond
        // the near one is left out.
        if (c.zfar > c.znear) p["zfar"] = number(c.zfar);
        Json cam = {{"type", "perspective"}, {"perspective", p}};
        holder(c.node, "camera", Json(cameras.size()), false);
        cameras.push_back(cam);
    }
    Json lights = Json::array();
    for (const asset::Light& l : motion.lights) {
        if (l.node < 0 || static_cast<std::size_t>(l.node) >= asset_nodes) continue;
        // 1.5 gives 1 and -0.2 gives 0. NaN has to be caught before the clamp, which would let it
        // through, and JSON has no way to write it.
        const auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; };
        Json j = {{"color", {number(unit(l.colour.r)), number(unit(l.colour.g)), number(unit(l.colour.b))}},
                  {"intensity", number(l.intensity)}};
        switch (l.type) {
            case asset::Light::Type::directional:
                j["type"] = "directional";
                break;
            case asset::Light::Type::point:
                j["type"] = "point";
                break;
            case asset::Light::Type::spot:
                j["type"] = "spot";
                j["spot"] = {{"innerConeAngle", number(l.inner_cone)}, {"outerConeAngle", number(l.outer_cone)}};
                break;
        }
        // The key is null because the extension branch of holder never reads it.
        holder(l.node, nullptr, Json{{"light", lights.size()}}, true);
        lights.push_back(j);
    }

    // One animation; each channel's times, then its values.
    std::uint64_t length = 0;
    Json& accessors = doc["accessors"];
    Json& views = doc["bufferViews"];
    Json samplers = Json::array(), channels = Json::array();
    // Adds one view and one accessor for the next bytes of the buffer and returns the accessor's
    // index. With offset 1000, a rotation of 10 keys has its times at 1000 (40 bytes) and its
    // values at 1040 (160 bytes); the next channel starts at 1200.
    const auto add_data = [&](std::uint64_t bytes, std::size_t count, const char* type) {
        views.push_back({{"buffer", 0}, {"byteOffset", offset + length}, {"byteLength", bytes}});
        accessors.push_back(
            {{"bufferView", views.size() - 1}, {"componentType", float_type}, {"count", count}, {"type", type}});
        length += bytes;
        return accessors.size() - 1;
    };
    for (const asset::NodeMotion& m : motion.nodes) {
        if (m.node < 0) continue;
        for (const asset::Channel& c : m.channels) {
            if (!usable(c)) continue;
            const std::size_t n = c.times.size();
            const std::size_t input = add_data(4 * n, n, "SCALAR");
            // glTF requires min and max on an animation's input. The first and last times serve as
            // such only if the times ascend.
            accessors[input]["min"] = {number(c.times.front())};
            accessors[input]["max"] = {number(c.times.back())};
            const std::size_t output = add_data(4 * width(c) * n, n, width(c) == 4 ? "VEC4" : "VEC3");
            samplers.push_back({{"input", input}, {"interpolation", "LINEAR"}, {"output", output}});
            channels.push_back(
                {{"sampler", samplers.size() - 1}, {"target", {{"node", m.node}, {"path", path_name(c.path)}}}});
        }
    }
    // References into the document end here.
    if (!cameras.empty()) doc["cameras"] = cameras;
    if (!lights.empty()) {
        // Set only when a light was kept, and then named in extensionsUsed too, as glTF demands of
        // every extension in use.
        doc["extensions"]["KHR_lights_punctual"]["lights"] = lights;
        if (!doc.contains("extensionsUsed")) doc["extensionsUsed"] = Json::array();
        doc["extensionsUsed"].push_back("KHR_lights_punctual");
    }
    // glTF forbids empty arrays, so those made at the start and still unfilled are taken out
    // again.
    for (const char* key : {"nodes", "accessors", "bufferViews"})
        if (doc[key].empty()) doc.erase(key);
    if (!channels.empty()) doc["animations"] = Json::array({{{"channels", channels}, {"samplers", samplers}}});
    if (length != 0) {
        Json& buffers = doc["buffers"];
        // An absent key has just been made null by the lookup, hence the test for an array. In the
        // text form the new buffer's URI holds just the prefix; no data is encoded here.
        if (!buffers.is_array() || buffers.empty()) {
            Json b = {{"byteLength", 0}};
            if (!binary) b["uri"] = "data:application/octet-stream;base64,";
            buffers = Json::array({b});
        }
        // The length covers what stood before `offset` as well as the motion.
        buffers[0]["byteLength"] = offset + length;
    }
    return length;
}

// Puts out the bytes that add_motion described, channel by channel, times before values, with the
// same skips. A change of order in one function needs the same change in the other.
void emit_motion(const asset::Motion& motion, bool y_up, const std::function<void(std::string_view)>& emit) {
    char piece[4096];
    std::size_t used = 0;
    const auto put = [&](float v) {
        // The piece holds 1024 floats exactly, so no float is split between two calls of emit.
        if (used + 4 > sizeof piece) {
            emit(std::string_view(piece, used));
            used = 0;
        }
        put_f32le(piece + used, v);
        used += 4;
    };
    for (const asset::NodeMotion& m : motion.nodes) {
        if (m.node < 0) continue;
        for (const asset::Channel& c : m.channels) {
            if (!usable(c)) continue;
            for (const float t : c.times) put(t);
            float v[4];
            for (std::size_t k = 0; k < c.times.size(); ++k) {
                key_values(c, k, y_up, v);
                for (std::size_t i = 0; i < width(c); ++i) put(v[i]);
            }
        }
    }
    // Sends the remainder. With no usable channel this is a single call with an empty piece, which
    // emit has to accept.
    emit(std::string_view(piece, used));
}

}  // namespace facetor::formats::detail
