// SPDX-License-Identifier: MIT
// The motion in a glTF document (formats/gltf_motion.hpp), on a hand-made
// motion: an animated node's translation, rotation and scale are its matrix
// turned to Y up as the writer turns a node's matrix; the target is a root;
// a camera's child node points glTF's -Z where the file's -Z goes; the
// animation's data are the bytes it laid out, turned.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "asset/animation.hpp"
#include "formats/gltf_motion.hpp"

namespace facetor::formats::detail {
namespace {

using Json = nlohmann::ordered_json;
using asset::Matrix;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t k = 0; k < 4; ++k) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}

// (x, y, z) to (x, z, -y), and back.
constexpr Matrix to_y_up = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
constexpr Matrix from_y_up = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};

Matrix turned(const Matrix& m) { return multiply(multiply(to_y_up, m), from_y_up); }

Matrix trs_of(const Json& node) {
    // glTF's defaults where a part is not given.
    const auto v = [&](const char* key, std::size_t i, double otherwise) {
        return node.contains(key) ? node[key].at(i).get<double>() : otherwise;
    };
    return asset::compose({v("translation", 0, 0), v("translation", 1, 0), v("translation", 2, 0)},
                          {v("rotation", 0, 0), v("rotation", 1, 0), v("rotation", 2, 0), v("rotation", 3, 1)},
                          {v("scale", 0, 1), v("scale", 1, 1), v("scale", 2, 1)});
}

Matrix matrix_of(const Json& node) {
    if (!node.contains("matrix")) return node.contains("rotation") ? trs_of(node) : asset::identity;
    Matrix m;
    for (std::size_t i = 0; i < 16; ++i) m[i] = node["matrix"][i].get<double>();
    return m;
}

void expect_near(const Matrix& got, const Matrix& want, const std::string& what) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << ", element " << i;
}

// A node turned 90 degrees about Z, mirrored and scaled, at (1, 2, 3), its
// translation animated; a camera on it with a target at (7, 8, 9); a
// spot on a second node.
asset::Motion hand_motion() {
    asset::Motion m;
    asset::NodeMotion n;
    n.node = 0;
    n.translation = {1, 2, 3};
    n.rotation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    n.scale = {-1, -2, -3};
    n.channels.push_back({asset::Channel::Path::translation, {0, 0.5f}, {1, 2, 3, 4, 5, 6}});
    n.channels.push_back({asset::Channel::Path::rotation, {0.25f}, {0, 0, 0, 1}});
    m.nodes.push_back(n);
    asset::TargetNode t;
    t.name = "cam.Target";
    t.owner = 0;
    t.world[12] = 7, t.world[13] = 8, t.world[14] = 9;
    m.targets.push_back(t);
    asset::Camera c;
    c.node = 0;
    c.yfov = 0.5, c.znear = 0.01, c.zfar = 100, c.target = 0;
    m.cameras.push_back(c);
    asset::Light l;
    l.node = 1;
    l.type = asset::Light::Type::spot;
    l.inner_cone = 0.1, l.outer_cone = 0.2;
    m.lights.push_back(l);
    return m;
}

Json hand_document() {
    Json doc;
    doc["asset"] = {{"version", "2.0"}};
    doc["scenes"] = Json::array({{{"nodes", {0, 1}}}});
    doc["nodes"] = Json::array({{{"name", "cam"}, {"matrix", Json::array()}}, {{"name", "lamp"}}});
    doc["buffers"] = Json::array({{{"byteLength", 8}}});
    doc["extensionsUsed"] = Json::array({"KHR_texture_transform"});
    return doc;
}

TEST(GltfMotion, NodesCamerasLightsAndTheAnimationTurnedToYUp) {
    const asset::Motion m = hand_motion();
    Json doc = hand_document();
    const std::uint64_t length = add_motion(m, 2, true, true, 8, doc);
    // Two channels: 2 times and 2 translations, 1 time and 1 rotation.
    EXPECT_EQ(length, 4u * (2 + 6 + 1 + 4));
    EXPECT_EQ(doc["buffers"][0]["byteLength"], 8 + length);

    // The animated node: no matrix; its parts the file's matrix turned.
    const Json& node = doc["nodes"][0];
    EXPECT_FALSE(node.contains("matrix"));
    const Matrix file = asset::compose(m.nodes[0].translation, m.nodes[0].rotation, m.nodes[0].scale);
    expect_near(trs_of(node), turned(file), "the animated node");
    // The target: a root of its own, where the file puts it, turned.
    ASSERT_EQ(doc["nodes"].size(), 5u);  // two, the target, the camera's child, the light's
    EXPECT_EQ(doc["nodes"][2]["name"], "cam.Target");
    EXPECT_EQ(doc["scenes"][0]["nodes"].back(), 2);
    expect_near(matrix_of(doc["nodes"][2]), turned(m.targets[0].world), "the target");

    // The camera's child: glTF's -Z under it is the file's -Z of the node, turned.
    ASSERT_EQ(node["children"].size(), 1u);
    const Json& holder = doc["nodes"][node["children"][0].get<std::size_t>()];
    EXPECT_EQ(holder["camera"], 0);
    EXPECT_EQ(holder["name"], "cam");
    // glTF's camera looks down its node's -Z with +Y up; the file's down
    // the camera node's -Z with +Y up, which glTF sees turned.
    const Matrix world = multiply(trs_of(node), trs_of(holder));
    const Matrix wanted = multiply(to_y_up, file);
    for (const std::array<double, 3> axis : {std::array<double, 3>{0, 0, -1}, std::array<double, 3>{0, 1, 0}})
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(world[k] * axis[0] + world[4 + k] * axis[1] + world[8 + k] * axis[2],
                        wanted[k] * axis[0] + wanted[4 + k] * axis[1] + wanted[8 + k] * axis[2], 1e-6)
                << "axis (" << axis[0] << ", " << axis[1] << ", " << axis[2] << "), component " << k;
    const Json& p = doc["cameras"][0]["perspective"];
    EXPECT_FLOAT_EQ(p["yfov"].get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(p["zfar"].get<float>(), 100);
    EXPECT_FLOAT_EQ(p["aspectRatio"].get<float>(), 4.0f / 3.0f);

    // The light on the second node's child, the extension named once more.
    const Json& lamp = doc["nodes"][1];
    ASSERT_TRUE(lamp.contains("children"));
    EXPECT_EQ(doc["nodes"][lamp["children"][0].get<std::size_t>()]["extensions"]["KHR_lights_punctual"]["light"], 0);
    const Json& light = doc["extensions"]["KHR_lights_punctual"]["lights"][0];
    EXPECT_EQ(light["type"], "spot");
    EXPECT_FLOAT_EQ(light["spot"]["outerConeAngle"].get<float>(), 0.2f);
    EXPECT_EQ(doc["extensionsUsed"], Json::array({"KHR_texture_transform", "KHR_lights_punctual"}));

    // The animation: its channels, and its accessors' views in the buffer after the first 8 bytes.
    const Json& anim = doc["animations"][0];
    ASSERT_EQ(anim["channels"].size(), 2u);
    EXPECT_EQ(anim["channels"][0]["target"], Json({{"node", 0}, {"path", "translation"}}));
    EXPECT_EQ(anim["channels"][1]["target"]["path"], "rotation");
    const Json& input = doc["accessors"][anim["samplers"][0]["input"].get<std::size_t>()];
    EXPECT_EQ(input["max"][0], 0.5);
    EXPECT_EQ(doc["bufferViews"][input["bufferView"].get<std::size_t>()]["byteOffset"], 8);

    std::string bytes;
    emit_motion(m, true, [&](std::string_view b) { bytes += b; });
    ASSERT_EQ(bytes.size(), length);
    float v[8];
    std::memcpy(v, bytes.data(), sizeof v);
    // Times 0 and 0.5, then (1, 2, 3) and (4, 5, 6) turned.
    const float want[8] = {0, 0.5f, 1, 3, -2, 4, 6, -5};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;
}

TEST(GltfMotion, ZUpKeepsTheFilesNumbersAndHangsNothingTurned) {
    const asset::Motion m = hand_motion();
    Json doc = hand_document();
    add_motion(m, 2, false, false, 8, doc);
    const Matrix file = asset::compose(m.nodes[0].translation, m.nodes[0].rotation, m.nodes[0].scale);
    expect_near(trs_of(doc["nodes"][0]), file, "the animated node");
    const Json& holder = doc["nodes"][doc["nodes"][0]["children"][0].get<std::size_t>()];
    EXPECT_FALSE(holder.contains("rotation"));
    std::string bytes;
    emit_motion(m, false, [&](std::string_view b) { bytes += b; });
    float v[5];
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(v[3], 2);
    EXPECT_EQ(v[4], 3);
}

TEST(GltfMotion, ADocumentWithoutABufferGetsOne) {
    asset::Motion m = hand_motion();
    m.cameras.clear();
    m.lights.clear();
    for (const bool binary : {true, false}) {
        Json doc;
        doc["scenes"] = Json::array({Json::object()});
        doc["nodes"] = Json::array({{{"name", "cam"}}, {{"name", "lamp"}}});
        const std::uint64_t length = add_motion(m, 2, true, binary, 0, doc);
        ASSERT_EQ(doc["buffers"].size(), 1u);
        EXPECT_EQ(doc["buffers"][0]["byteLength"], length);
        EXPECT_EQ(doc["buffers"][0].contains("uri"), !binary);
        EXPECT_FALSE(doc.contains("cameras"));
        EXPECT_FALSE(doc.contains("extensionsUsed"));
    }
}

}  // namespace
}  // namespace facetor::formats::detail
