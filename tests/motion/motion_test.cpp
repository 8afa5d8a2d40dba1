// SPDX-License-Identifier: MIT
// Animation, cameras and lights: what the scene reader takes of *SCENE,
// *TM_ANIMATION and the camera and light settings, and the motion built from
// it (asset/animation.hpp), on hand-made files whose poses are known; then
// on the three animated corpus files, whose poses their own geometry tells
// (a camera that keeps looking at its target, a bone whose world rotation
// stays put).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "asset/animation.hpp"
#include "scene/scene.hpp"

namespace facetor::asset {
namespace {

namespace fs = std::filesystem;
using scene::KeyForm;

scene::Scene read(const std::string& text) {
    scene::Scene s;
    std::string error;
    scene::ReadOptions options;
    options.watch_facetor = false;
    EXPECT_TRUE(scene::read_scene_text(text, options, s, error)) << error;
    return s;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t k = 0; k < 4; ++k) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}

// The asset the writers take.
Asset asset_of(const scene::Scene& s) {
    Asset a;
    std::string error;
    EXPECT_TRUE(build_asset(s, {}, a, error)) << error;
    return a;
}

Motion motion_of(const scene::Scene& s, const Asset& a) {
    Motion m;
    std::string error;
    EXPECT_TRUE(build_motion(s, a, m, error)) << error;
    return m;
}

const NodeMotion* motion_for(const Motion& m, int node) {
    for (const NodeMotion& n : m.nodes)
        if (n.node == node) return &n;
    return nullptr;
}

// A node's local matrix at `seconds`: its channels where it has them, its
// first-frame pose where not, composed as glTF composes them.
Matrix pose(const NodeMotion& n, double seconds) {
    std::array<double, 3> t = n.translation, s = n.scale;
    std::array<double, 4> q = n.rotation;
    for (const Channel& c : n.channels) {
        double v[4];
        evaluate(c, seconds, v);
        if (c.path == Channel::Path::translation) t = {v[0], v[1], v[2]};
        if (c.path == Channel::Path::rotation) q = {v[0], v[1], v[2], v[3]};
        if (c.path == Channel::Path::scale) s = {v[0], v[1], v[2]};
    }
    return compose(t, q, s);
}

void expect_near(const Matrix& got, const Matrix& want, double tolerance, const std::string& what) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << ", element " << i;
}

// The image of a direction under a matrix's linear part.
std::array<double, 3> turn_vector(const Matrix& m, std::array<double, 3> v) {
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

std::string node_tm(const std::string& name, const std::string& rows, const std::string& pos) {
    return "\t*NODE_TM {\n\t\t*NODE_NAME \"" + name + "\"\n" + rows + "\t\t*TM_ROW3 " + pos + "\n\t}\n";
}
const std::string identity_rows = "\t\t*TM_ROW0 1 0 0\n\t\t*TM_ROW1 0 1 0\n\t\t*TM_ROW2 0 0 1\n";

// ---- The reader -----------------------------------------------------------

TEST(AnimationReader, ReadsTheClockTheSettingsAndEveryKeyForm) {
    struct Form {
        const char *block, *line, *numbers;
        int channel;
        KeyForm form;
    };
    // Each form's line with every number it can carry: the reader keeps
    // the values and the extras of its form.
    const Form forms[] = {
        {"*CONTROL_POS_TRACK", "*CONTROL_POS_SAMPLE", "1 2 3", 0, KeyForm::sample},
        {"*CONTROL_POS_LINEAR", "*CONTROL_POS_KEY", "1 2 3", 0, KeyForm::linear},
        {"*CONTROL_POS_BEZIER", "*CONTROL_BEZIER_POS_KEY", "1 2 3 4 5 6 7 8 9 15", 0, KeyForm::bezier},
        {"*CONTROL_POS_TCB", "*CONTROL_TCB_POS_KEY", "1 2 3 0.1 0.2 0.3 0.4 0.5", 0, KeyForm::tcb},
        {"*CONTROL_ROT_TRACK", "*CONTROL_ROT_SAMPLE", "1 2 3 0.5", 1, KeyForm::sample},
        {"*CONTROL_ROT_LINEAR", "*CONTROL_ROT_KEY", "1 2 3 0.5", 1, KeyForm::linear},
        {"*CONTROL_ROT_BEZIER", "*CONTROL_BEZIER_ROT_KEY", "1 2 3 0.5", 1, KeyForm::bezier},
        {"*CONTROL_ROT_TCB", "*CONTROL_TCB_ROT_KEY", "1 2 3 0.5 0.1 0.2 0.3 0.4 0.5", 1, KeyForm::tcb},
        {"*CONTROL_SCALE_TRACK", "*CONTROL_SCALE_SAMPLE", "1 2 3 0 0 1 0.5", 2, KeyForm::sample},
        {"*CONTROL_SCALE_LINEAR", "*CONTROL_SCALE_KEY", "1 2 3 0 0 1 0.5", 2, KeyForm::linear},
        {"*CONTROL_SCALE_BEZIER", "*CONTROL_BEZIER_SCALE_KEY", "1 2 3 0 0 1 0.5 4 5 6 7 8 9 15", 2, KeyForm::bezier},
        {"*CONTROL_SCALE_TCB", "*CONTROL_TCB_SCALE_KEY", "1 2 3 0 0 1 0.5 0.1 0.2 0.3 0.4 0.5", 2, KeyForm::tcb},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.block);
        const std::string text = std::string("*SCENE {\n\t*SCENE_FIRSTFRAME 2\n\t*SCENE_LASTFRAME 40\n") +
                                 "\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME 192\n}\n*HELPEROBJECT {\n" +
                                 "\t*NODE_NAME \"h\"\n\t*TM_ANIMATION {\n\t\t*NODE_NAME \"h\"\n\t\t" + f.block +
                                 " {\n\t\t\t" + f.line + " 384 " + f.numbers + "\n\t\t\t" + f.line + " 576 " +
                                 f.numbers + "\n\t\t\t" + f.line + " 768 1.5\n\t\t\t*CONTROL_OTHER_KEY 960 " +
                                 f.numbers + "\n\t\t}\n\t}\n}\n";
        const scene::Scene s = read(text);
        EXPECT_EQ(s.timing.line, 1u);
        EXPECT_EQ(s.timing.first_frame, 2);
        EXPECT_EQ(s.timing.last_frame, 40);
        EXPECT_EQ(s.timing.frame_speed, 25);
        EXPECT_EQ(s.timing.ticks_per_frame, 192);
        ASSERT_EQ(s.nodes.size(), 1u);
        ASSERT_EQ(s.nodes[0].animations.size(), 1u);
        const scene::NodeAnimation& a = s.nodes[0].animations[0];
        EXPECT_EQ(a.name, "h");
        const scene::AnimationTrack* tracks[] = {&a.position, &a.rotation, &a.scale};
        for (int c = 0; c < 3; ++c) {
            const scene::AnimationTrack& t = *tracks[c];
            if (c != f.channel) {
                EXPECT_EQ(t.form, KeyForm::none);
                EXPECT_TRUE(t.keys.empty());
                continue;
            }
            EXPECT_EQ(t.form, f.form);
            EXPECT_EQ(t.line, 11u);
            // The third line lacks its values, the fourth is another
            // track's: left out, a warning naming the first, counting both.
            ASSERT_EQ(t.keys.size(), 2u);
            EXPECT_EQ(t.keys[0].tick, 384);
            EXPECT_EQ(t.keys[0].line, 12u);
            EXPECT_EQ(t.keys[1].tick, 576);
            EXPECT_EQ(t.keys[1].value.z, 3);
            if (f.channel == 1) {
                EXPECT_EQ(t.keys[0].angle, 0.5f);
            }
            if (f.channel == 2) {
                EXPECT_EQ(t.keys[0].axis.z, 1);
                EXPECT_EQ(t.keys[0].angle, 0.5f);
            }
            if (f.form == KeyForm::bezier && f.channel != 1) {
                EXPECT_EQ(t.keys[0].in_tangent.x, 4);
                EXPECT_EQ(t.keys[0].out_tangent.z, 9);
            }
            if (f.form == KeyForm::tcb) {
                EXPECT_EQ(t.keys[0].tension, 0.1f);
                EXPECT_EQ(t.keys[0].ease_out, 0.5f);
            }
        }
        ASSERT_EQ(s.warnings.size(), 1u);
        EXPECT_EQ(s.warnings[0].line, 14u);
        EXPECT_EQ(s.warnings[0].count, 2u);
        EXPECT_NE(s.warnings[0].text.find(f.line), std::string::npos) << s.warnings[0].text;
    }
}

const std::string camera_and_lights =
    "*CAMERAOBJECT {\n\t*NODE_NAME \"cam\"\n\t*CAMERA_TYPE Target\n" + node_tm("cam", identity_rows, "0 0 10") +
    node_tm("cam.Target", identity_rows, "0 0 0") +
    "\t*CAMERA_SETTINGS {\n\t\t*TIMEVALUE 0\n\t\t*CAMERA_NEAR 0.0000\n\t\t*CAMERA_FAR 1000.0000\n"
    "\t\t*CAMERA_FOV 0.7854\n\t\t*CAMERA_TDIST 10.0000\n\t}\n"
    "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"cam\"\n\t\t*CONTROL_POS_TRACK {\n"
    "\t\t\t*CONTROL_POS_SAMPLE 0 0 0 10\n\t\t\t*CONTROL_POS_SAMPLE 160 0 0 20\n\t\t}\n\t}\n"
    "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"cam.Target\"\n\t\t*CONTROL_POS_TRACK {\n"
    "\t\t\t*CONTROL_POS_SAMPLE 0 0 0 0\n\t\t\t*CONTROL_POS_SAMPLE 160 5 0 0\n\t\t}\n\t}\n}\n"
    "*GEOMOBJECT {\n\t*NODE_NAME \"box\"\n" +
    node_tm("box", identity_rows, "0 0 0") +
    "\t*MESH {\n\t\t*MESH_NUMVERTEX 2\n\t\t*MESH_NUMFACES 0\n\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX 0 -30 -40 0\n\t\t\t*MESH_VERTEX 1 30 40 0\n\t\t}\n\t}\n}\n";

std::string light(const std::string& name, const std::string& type, const std::string& hotspot,
                  const std::string& falloff) {
    return "*LIGHTOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*LIGHT_TYPE " + type + "\n" +
           node_tm(name, identity_rows, "0 0 0") +
           "\t*LIGHT_SETTINGS {\n\t\t*TIMEVALUE 0\n\t\t*LIGHT_COLOR 0.9 0.8 0.7\n\t\t*LIGHT_INTENS 2.5\n"
           "\t\t*LIGHT_HOTSPOT " +
           hotspot + "\n\t\t*LIGHT_FALLOFF " + falloff + "\n\t}\n}\n";
}

TEST(AnimationReader, ReadsACameraTargetAndTheSettings) {
    std::string off = light("off", "Omni", "0", "0");
    off.insert(off.find("\t*NODE_TM"), "\t*LIGHT_SHADOWS Raytraced\n\t*LIGHT_USELIGHT 0\n");
    const scene::Scene s = read(camera_and_lights + light("spot", "Target", "40", "60") + off);
    const scene::Node& cam = s.nodes[0];
    EXPECT_EQ(cam.camera_type, "Target");
    EXPECT_EQ(cam.transform.rows[3].z, 10);
    EXPECT_EQ(cam.target.line, 11u);
    EXPECT_EQ(cam.target_name, "cam.Target");
    EXPECT_EQ(cam.target.rows[3].z, 0);
    EXPECT_EQ(cam.camera.far_clip, 1000);
    EXPECT_EQ(cam.camera.fov, 0.7854f);
    EXPECT_EQ(cam.camera.target_distance, 10);
    ASSERT_EQ(cam.animations.size(), 2u);
    EXPECT_EQ(cam.animations[1].name, "cam.Target");
    const scene::Node& l = s.nodes[2];
    EXPECT_EQ(l.light_type, "Target");
    EXPECT_EQ(l.light.colour.y, 0.8f);
    EXPECT_EQ(l.light.intensity, 2.5f);
    EXPECT_EQ(l.light.hotspot, 40);
    EXPECT_EQ(l.light.falloff, 60);
    EXPECT_TRUE(l.light_on);
    ASSERT_EQ(s.nodes.size(), 4u);
    EXPECT_EQ(s.nodes[3].light_shadows, "Raytraced");
    EXPECT_FALSE(s.nodes[3].light_on);
    EXPECT_TRUE(s.warnings.empty());
    // Switched off: no intensity, and a note that says so.
    const Motion m = motion_of(s, asset_of(s));
    ASSERT_EQ(m.lights.size(), 2u);
    EXPECT_DOUBLE_EQ(m.lights[1].intensity, 0);
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_FALSE(m.warnings[0].loss);
    EXPECT_NE(m.warnings[0].text.find("\"off\""), std::string::npos);
}

// ---- Poses of hand-made files ---------------------------------------------

struct Pose {
    std::int64_t tick;
    Matrix local;
};

Matrix rot_z(double degrees, std::array<double, 3> t = {0, 0, 0}) {
    const double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1};
}
Matrix rot_x(double degrees) {
    const double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}
Matrix translate(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

std::string helper(const std::string& name, const std::string& parent, const std::string& tm,
                   const std::string& tracks) {
    return "*HELPEROBJECT {\n\t*NODE_NAME \"" + name + "\"\n" +
           (parent.empty() ? std::string() : "\t*NODE_PARENT \"" + parent + "\"\n") + tm +
           "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"" + name + "\"\n" + tracks + "\t}\n}\n";
}

TEST(AnimationPoses, HandMadeFilesMoveAsTheirFilesSay) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Pose> poses;  // the last node's local pose at these ticks
    };
    const std::string rz90 = "\t\t*TM_ROW0 0 1 0\n\t\t*TM_ROW1 -1 0 0\n\t\t*TM_ROW2 0 0 1\n";
    const Case cases[] = {
        // +90 degrees about Z is written (0, 0, -1) 1.5708; each sample
        // turns the rotation before it, in the parent's frame (the last
        // one about X after the two about Z).
        {"rotation samples turn the one before",
         helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                "\t\t*CONTROL_ROT_TRACK {\n\t\t\t*CONTROL_ROT_SAMPLE 0 0 0 0 0\n"
                "\t\t\t*CONTROL_ROT_SAMPLE 160 0 0 -1 1.5707963\n\t\t\t*CONTROL_ROT_SAMPLE 320 0 0 -1 1.5707963\n"
                "\t\t\t*CONTROL_ROT_SAMPLE 480 -1 0 0 1.5707963\n\t\t}\n"),
         {{0, identity}, {160, rot_z(90)}, {320, rot_z(180)}, {480, multiply(rot_x(90), rot_z(180))}}},
        // A left-out sample repeats the one before: the file's step is
        // one frame (160 ticks), so 160 to 960 holds until 800.
        {"a left-out sample holds",
         helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                "\t\t*CONTROL_POS_TRACK {\n\t\t\t*CONTROL_POS_SAMPLE 0 0 0 0\n"
                "\t\t\t*CONTROL_POS_SAMPLE 160 1 0 0\n\t\t\t*CONTROL_POS_SAMPLE 960 2 0 0\n\t\t}\n"),
         {{0, identity},
          {160, translate(1, 0, 0)},
          {480, translate(1, 0, 0)},
          {800, translate(1, 0, 0)},
          {880, translate(1.5, 0, 0)},
          {960, translate(2, 0, 0)},
          {2000, translate(2, 0, 0)}}},
        // Samples are in the parent's frame: the parent is turned 90
        // degrees about Z at (10, 0, 0); the child at world (10, 1, 0),
        // unturned, is (1, 0, 0) turned -90 to its parent.
        {"samples are in the parent's frame",
         "*HELPEROBJECT {\n\t*NODE_NAME \"p\"\n" + node_tm("p", rz90, "10 0 0") + "}\n" +
             helper("c", "p", node_tm("c", identity_rows, "10 1 0"),
                    "\t\t*CONTROL_POS_TRACK {\n\t\t\t*CONTROL_POS_SAMPLE 0 1 0 0\n"
                    "\t\t\t*CONTROL_POS_SAMPLE 160 2 0 0\n\t\t}\n\t\t*CONTROL_ROT_TRACK {\n"
                    "\t\t\t*CONTROL_ROT_SAMPLE 0 0 0 1 1.5707963\n\t\t}\n"),
         {{0, rot_z(-90, {1, 0, 0})}, {160, rot_z(-90, {2, 0, 0})}}},
        // A mirrored node's Bézier scale key is negative: with its rotation
        // key it gives the *NODE_TM.
        {"a negative scale key is the mirror",
         helper("n", "", node_tm("n", "\t\t*TM_ROW0 0 -2 0\n\t\t*TM_ROW1 2 0 0\n\t\t*TM_ROW2 0 0 -2\n", "1 2 3"),
                "\t\t*CONTROL_ROT_TCB {\n\t\t\t*CONTROL_TCB_ROT_KEY 0 0 0 -1 1.5707963 0 0 0 0 0\n\t\t}\n"
                "\t\t*CONTROL_SCALE_BEZIER {\n\t\t\t*CONTROL_BEZIER_SCALE_KEY 0 -2 -2 -2 0 0 0 0 0 0 0 0 0 0 15\n"
                "\t\t\t*CONTROL_BEZIER_SCALE_KEY 320 -4 -4 -4 0 0 0 0 0 0 0 0 0 0 15\n\t\t}\n"),
         {{0, {0, -2, 0, 0, 2, 0, 0, 0, 0, 0, -2, 0, 1, 2, 3, 1}},
          {160, {0, -3, 0, 0, 3, 0, 0, 0, 0, 0, -3, 0, 1, 2, 3, 1}},
          {320, {0, -4, 0, 0, 4, 0, 0, 0, 0, 0, -4, 0, 1, 2, 3, 1}}}},
        // TCB keys are sampled at each frame, spherically: halfway through
        // a 90-degree turn over four frames, 45 degrees.
        {"TCB rotation keys sampled at every frame",
         helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                "\t\t*CONTROL_ROT_TCB {\n\t\t\t*CONTROL_TCB_ROT_KEY 0 0 0 0 0 0 0 0 0 0\n"
                "\t\t\t*CONTROL_TCB_ROT_KEY 640 0 0 -1 1.5707963 0 0 0 0 0\n\t\t}\n"),
         {{0, identity}, {160, rot_z(22.5)}, {320, rot_z(45)}, {640, rot_z(90)}}},
        // A turn of 270 degrees between two keys goes the long way, as the
        // key says (glTF's short way would turn 90 degrees back).
        {"a long turn between two keys",
         helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                "\t\t*CONTROL_ROT_LINEAR {\n\t\t\t*CONTROL_ROT_KEY 0 0 0 0 0\n"
                "\t\t\t*CONTROL_ROT_KEY 640 0 0 -1 4.712389\n\t\t}\n"),
         {{0, identity},
          {160, rot_z(67.5)},
          {320, rot_z(135)},
          {480, rot_z(202.5)},
          {560, rot_z(236.25)},
          {640, rot_z(270)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const scene::Scene s = read(c.text);
        EXPECT_TRUE(s.warnings.empty()) << s.warnings[0].text;
        const Asset a = asset_of(s);
        const Motion m = motion_of(s, a);
        const NodeMotion* n = motion_for(m, static_cast<int>(a.nodes.size()) - 1);
        ASSERT_NE(n, nullptr);
        // At the first frame, the node's own *NODE_TM.
        expect_near(pose(*n, 0), a.nodes.back().local, 1e-4, "the first frame");
        for (const Pose& p : c.poses)
            expect_near(pose(*n, static_cast<double>(p.tick) / 4800), p.local, 1e-4, "tick " + std::to_string(p.tick));
    }
}

TEST(AnimationPoses, TicksBecomeSecondsFromTheFirstFrame) {
    // 192 ticks a frame, 25 frames a second, from frame 2 (tick 384).
    const scene::Scene s =
        read("*SCENE {\n\t*SCENE_FIRSTFRAME 2\n\t*SCENE_FRAMESPEED 25\n\t*SCENE_TICKSPERFRAME 192\n}\n" +
             helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                    "\t\t*CONTROL_POS_LINEAR {\n\t\t\t*CONTROL_POS_KEY 0 9 9 9\n\t\t\t*CONTROL_POS_KEY 384 0 0 0\n"
                    "\t\t\t*CONTROL_POS_KEY 5184 1 0 0\n\t\t}\n"));
    const Motion m = motion_of(s, asset_of(s));
    ASSERT_EQ(m.nodes.size(), 1u);
    ASSERT_EQ(m.nodes[0].channels.size(), 1u);
    const Channel& c = m.nodes[0].channels[0];
    ASSERT_EQ(c.times.size(), 2u);
    EXPECT_FLOAT_EQ(c.times[0], 0);
    EXPECT_FLOAT_EQ(c.times[1], 1);
    EXPECT_DOUBLE_EQ(m.duration, 1);
    // The key before the first frame cannot be timed: left out, said.
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_EQ(m.warnings[0].line, 18u);
    EXPECT_TRUE(m.warnings[0].loss);
}

TEST(AnimationPoses, AKeyThatIsNotFiniteIsLeftOut) {
    // "1.#INF" reads as 1 in facetor's grammar; 1e39 is beyond a float.
    const scene::Scene s =
        read(helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                    "\t\t*CONTROL_POS_TRACK {\n\t\t\t*CONTROL_POS_SAMPLE 0 0 0 0\n"
                    "\t\t\t*CONTROL_POS_SAMPLE 160 1e39 0 0\n\t\t\t*CONTROL_POS_SAMPLE 320 2 0 0\n\t\t}\n"));
    const Motion m = motion_of(s, asset_of(s));
    ASSERT_EQ(m.nodes.size(), 1u);
    for (const float v : m.nodes[0].channels.at(0).values) EXPECT_TRUE(std::isfinite(v));
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_EQ(m.warnings[0].line, 14u);
}

TEST(AnimationPoses, ALongGapIsSampledAThousandTimesAtMost) {
    // 12.5 million frames between two TCB keys: the motion stays small, and
    // exact at the keys.
    const scene::Scene s = read(helper("n", "", node_tm("n", identity_rows, "0 0 0"),
                                       "\t\t*CONTROL_POS_TCB {\n\t\t\t*CONTROL_TCB_POS_KEY 0 0 0 0 0 0 0 0 0\n"
                                       "\t\t\t*CONTROL_TCB_POS_KEY 2000000000 8 0 0 0 0 0 0 0\n\t\t}\n"));
    const Motion m = motion_of(s, asset_of(s));
    ASSERT_EQ(m.nodes.size(), 1u);
    const Channel& c = m.nodes[0].channels.at(0);
    EXPECT_LE(c.times.size(), 1002u);
    EXPECT_GE(c.times.size(), 1000u);
    for (std::size_t i = 1; i < c.times.size(); ++i) EXPECT_LT(c.times[i - 1], c.times[i]);
    EXPECT_FLOAT_EQ(c.values[3 * (c.times.size() - 1)], 8);
    expect_near(pose(m.nodes[0], c.times.back()), translate(8, 0, 0), 1e-5, "the last key");
}

TEST(AnimationCameras, ACameraFromItsSettingsAndATargetOfItsOwn) {
    const scene::Scene s = read(camera_and_lights);
    const Asset a = asset_of(s);
    const Motion m = motion_of(s, a);
    ASSERT_EQ(m.cameras.size(), 1u);
    const Camera& c = m.cameras[0];
    EXPECT_EQ(c.node, 0);
    // 45 degrees across at 4:3: tan(yfov / 2) = tan(22.5 degrees) * 3 / 4.
    EXPECT_NEAR(std::tan(c.yfov / 2), std::tan(0.7854 / 2) * 0.75, 1e-6);
    EXPECT_DOUBLE_EQ(c.aspect, 4.0 / 3.0);
    // *CAMERA_NEAR 0: a ten-thousandth of the scene's diagonal (the
    // vertices from (-30, -40, 0) to (30, 40, 0) and the camera at z 10).
    EXPECT_TRUE(c.znear_derived);
    EXPECT_NEAR(c.znear, std::sqrt(60.0 * 60 + 80 * 80 + 10 * 10) * 1e-4, 1e-9);
    EXPECT_DOUBLE_EQ(c.zfar, 1000);
    ASSERT_EQ(c.target, 0);
    ASSERT_EQ(m.targets.size(), 1u);
    EXPECT_EQ(m.targets[0].name, "cam.Target");
    EXPECT_EQ(m.targets[0].owner, 0);
    // The target moves as its own animation says, in the world.
    const NodeMotion* t = motion_for(m, static_cast<int>(a.nodes.size()));
    ASSERT_NE(t, nullptr);
    expect_near(pose(*t, 0), identity, 1e-6, "the target at 0");
    expect_near(pose(*t, 1.0 / 30), translate(5, 0, 0), 1e-6, "the target at frame 1");
    const NodeMotion* cam = motion_for(m, 0);
    ASSERT_NE(cam, nullptr);
    expect_near(pose(*cam, 1.0 / 30), translate(0, 0, 20), 1e-6, "the camera at frame 1");
}

TEST(AnimationLights, EachTypeAsGltfCarriesItAndTheSkylightWarned) {
    struct Case {
        const char* type;
        const char *hotspot, *falloff;
        bool carried;
        Light::Type kind;
        double inner_degrees, outer_degrees;
    };
    const Case cases[] = {
        {"Directional", "43", "45", true, Light::Type::directional, 0, 0},
        {"Omni", "0", "0", true, Light::Type::point, 0, 0},
        {"Target", "40", "60", true, Light::Type::spot, 20, 30},
        {"Target", "90", "200", true, Light::Type::spot, 45, 90},
        {"Free", "30", "50", true, Light::Type::spot, 15, 25},
        {"Free", "0", "0", false, Light::Type::point, 0, 0},
        {"Neon", "0", "0", false, Light::Type::point, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.falloff);
        const scene::Scene s = read(light("L1", c.type, c.hotspot, c.falloff));
        const Motion m = motion_of(s, asset_of(s));
        if (!c.carried) {
            EXPECT_TRUE(m.lights.empty());
            ASSERT_EQ(m.warnings.size(), 1u);
            EXPECT_EQ(m.warnings[0].line, 1u);
            EXPECT_NE(m.warnings[0].text.find("\"L1\""), std::string::npos) << m.warnings[0].text;
            EXPECT_TRUE(m.warnings[0].loss);
            continue;
        }
        EXPECT_TRUE(m.warnings.empty());
        ASSERT_EQ(m.lights.size(), 1u);
        const Light& l = m.lights[0];
        EXPECT_EQ(l.type, c.kind);
        EXPECT_FLOAT_EQ(l.colour.g, 0.8f);
        EXPECT_DOUBLE_EQ(l.intensity, 2.5);
        if (c.kind != Light::Type::spot) continue;
        EXPECT_NEAR(l.inner_cone * 180 / std::numbers::pi, c.inner_degrees, 1e-3);
        EXPECT_NEAR(l.outer_cone * 180 / std::numbers::pi, c.outer_degrees, 1e-3);
        EXPECT_LT(l.inner_cone, l.outer_cone);
    }
}

// ---- The corpus -----------------------------------------------------------

const fs::path corpus = FACETOR_CORPUS;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(AnimationCorpus, EveryKeyLineIsRead) {
    const char* const files[] = {"assimp-anim2.ase", "assimp-motioncapturerom.ase", "trem-janctf1support1.ase"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        const fs::path path = corpus / f;
        if (!fs::exists(path)) GTEST_SKIP() << "no corpus at " << corpus;
        const std::string text = slurp(path);
        // The key lines counted from the text: "*CONTROL_..._SAMPLE" or "..._KEY".
        std::size_t lines = 0, animations = 0;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("*CONTROL_");
            if (at != std::string::npos) {
                const std::string keyword = line.substr(at, line.find_first_of(" \t", at) - at);
                if (keyword.ends_with("_SAMPLE") || keyword.ends_with("_KEY")) ++lines;
            }
            if (line.find("*TM_ANIMATION") != std::string::npos) ++animations;
        }
        const scene::Scene s = read(text);
        std::size_t keys = 0, blocks = 0;
        for (const scene::Node& n : s.nodes)
            for (const scene::NodeAnimation& a : n.animations) {
                ++blocks;
                keys += a.position.keys.size() + a.rotation.keys.size() + a.scale.keys.size();
            }
        EXPECT_EQ(keys, lines);
        EXPECT_EQ(blocks, animations);
        EXPECT_EQ(s.timing.ticks_per_frame, 160);
        EXPECT_EQ(s.timing.frame_speed, 30);
    }
}

struct CorpusMotion {
    scene::Scene scene;
    Asset asset;
    Motion motion;
};

bool load(const char* file, CorpusMotion& out) {
    const fs::path path = corpus / file;
    if (!fs::exists(path)) return false;
    out.scene = read(slurp(path));
    out.asset = asset_of(out.scene);
    out.motion = motion_of(out.scene, out.asset);
    return true;
}

int node_named(const Asset& a, const std::string& name) {
    for (std::size_t i = 0; i < a.nodes.size(); ++i)
        if (a.nodes[i].name == name) return static_cast<int>(i);
    return -1;
}

double degrees_between(std::array<double, 3> a, std::array<double, 3> b) {
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double n = std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
    return std::acos(std::clamp(d / n, -1.0, 1.0)) * 180 / std::numbers::pi;
}

// Camera01 of assimp-anim2.ase is a target camera: read as the file says,
// its -Z axis stays on its target at every frame.
TEST(AnimationCorpus, TheTargetCameraKeepsLookingAtItsTarget) {
    CorpusMotion c;
    if (!load("assimp-anim2.ase", c)) GTEST_SKIP() << "no corpus at " << corpus;
    const int camera = node_named(c.asset, "Camera01");
    ASSERT_GE(camera, 0);
    ASSERT_EQ(c.motion.targets.size(), 1u);
    EXPECT_EQ(c.motion.targets[0].name, "Camera01.Target");
    const NodeMotion* cam = motion_for(c.motion, camera);
    const NodeMotion* target = motion_for(c.motion, static_cast<int>(c.asset.nodes.size()));
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(target, nullptr);
    double worst = 0;
    for (int frame = 0; frame <= 100; ++frame) {
        const Matrix m = pose(*cam, frame / 30.0), t = pose(*target, frame / 30.0);
        const std::array<double, 3> to{t[12] - m[12], t[13] - m[13], t[14] - m[14]};
        worst = std::max(worst, degrees_between(turn_vector(m, {0, 0, -1}), to));
    }
    EXPECT_LT(worst, 0.05);
    // The camera and the two directional lights; the skylight warned.
    ASSERT_EQ(c.motion.cameras.size(), 1u);
    EXPECT_TRUE(c.motion.cameras[0].znear_derived);
    ASSERT_EQ(c.motion.lights.size(), 2u);
    for (const Light& l : c.motion.lights) EXPECT_EQ(l.type, Light::Type::directional);
    ASSERT_EQ(c.motion.warnings.size(), 1u);
    EXPECT_NE(c.motion.warnings[0].text.find("\"Sky01\""), std::string::npos);
    EXPECT_EQ(c.motion.warnings[0].line, 891u);
}

// "Bip01 Schritte" of assimp-motioncapturerom.ase keeps its world rotation
// (the identity) while its parent Bip01 turns: its samples undo its
// parent's turns in the parent's frame.
TEST(AnimationCorpus, AChildWhoseWorldRotationStaysPut) {
    CorpusMotion c;
    if (!load("assimp-motioncapturerom.ase", c)) GTEST_SKIP() << "no corpus at " << corpus;
    const int parent = node_named(c.asset, "Bip01"), child = node_named(c.asset, "Bip01 Schritte");
    ASSERT_GE(parent, 0);
    ASSERT_GE(child, 0);
    const NodeMotion* p = motion_for(c.motion, parent);
    const NodeMotion* n = motion_for(c.motion, child);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(n, nullptr);
    double worst = 0, parent_turn = 0;
    for (int frame = 0; frame <= c.scene.timing.last_frame; frame += 5) {
        const Matrix pm = pose(*p, frame / 30.0), world = multiply(pm, pose(*n, frame / 30.0));
        for (const std::array<double, 3>& axis : {std::array<double, 3>{1, 0, 0}, std::array<double, 3>{0, 1, 0}}) {
            worst = std::max(worst, degrees_between(turn_vector(world, axis), axis));
            parent_turn = std::max(parent_turn, degrees_between(turn_vector(pm, axis), turn_vector(pose(*p, 0), axis)));
        }
    }
    EXPECT_LT(worst, 0.2);
    EXPECT_GT(parent_turn, 5);  // the parent does turn
}

// A node's world matrix at `seconds`: its chain of parents, each at its pose.
Matrix world_at(const CorpusMotion& c, int node, double seconds) {
    Matrix m = identity;
    for (int i = node; i >= 0; i = c.asset.nodes[static_cast<std::size_t>(i)].parent) {
        const NodeMotion* n = motion_for(c.motion, i);
        m = multiply(n != nullptr ? pose(*n, seconds) : c.asset.nodes[static_cast<std::size_t>(i)].local, m);
    }
    return m;
}

// The motion-capture rig's positions are in the parent's frame: read so,
// the three spine bones keep their lengths (their distance from their
// parent's origin) over the whole take, while the rig walks and turns; read
// as world positions, they would be metres from their parents.  (The feet's
// tracker, "Bip01 Schritte", jumps, and the thighs slide on the hips by a
// unit: their own samples say so.)
TEST(AnimationCorpus, TheMotionCaptureSpineKeepsItsLengths) {
    CorpusMotion c;
    if (!load("assimp-motioncapturerom.ase", c)) GTEST_SKIP() << "no corpus at " << corpus;
    for (const char* bone : {"Bip01 Wirbels_ule", "Bip01 Wirbels_ule1", "Bip01 Wirbels_ule2"}) {
        SCOPED_TRACE(bone);
        const int n = node_named(c.asset, bone);
        ASSERT_GE(n, 0);
        ASSERT_NE(motion_for(c.motion, n), nullptr);
        const int parent = c.asset.nodes[static_cast<std::size_t>(n)].parent;
        ASSERT_GE(parent, 0);
        double shortest = 1e300, longest = 0, parent_travel = 0;
        const Matrix start = world_at(c, parent, 0);
        for (int frame = 0; frame <= c.scene.timing.last_frame; frame += 5) {
            const Matrix w = world_at(c, n, frame / 30.0), p = world_at(c, parent, frame / 30.0);
            const double d = std::hypot(w[12] - p[12], w[13] - p[13], w[14] - p[14]);
            shortest = std::min(shortest, d);
            longest = std::max(longest, d);
            parent_travel =
                std::max(parent_travel, std::hypot(p[12] - start[12], p[13] - start[13], p[14] - start[14]));
        }
        EXPECT_LT(longest - shortest, 0.05);
        EXPECT_GT(parent_travel, 10);  // the rig does move
    }
}

// For the three animated files: at the first frame each animated node is
// where its *NODE_TM puts it, and at each key its channels give the key's
// value (rotations accumulated as the file's turns).
TEST(AnimationCorpus, ThePoseAtEachKeyIsTheFilesAndTheFirstFrameTheNodeTm) {
    const char* const files[] = {"assimp-anim2.ase", "assimp-motioncapturerom.ase", "trem-janctf1support1.ase"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        CorpusMotion c;
        if (!load(f, c)) GTEST_SKIP() << "no corpus at " << corpus;
        std::size_t animated = 0;
        for (const NodeMotion& n : c.motion.nodes) {
            const bool target = static_cast<std::size_t>(n.node) >= c.asset.nodes.size();
            const Matrix first = target
                                     ? c.motion.targets[static_cast<std::size_t>(n.node) - c.asset.nodes.size()].world
                                     : c.asset.nodes[static_cast<std::size_t>(n.node)].local;
            const Matrix at0 = pose(n, 0);
            // The rows are written with four decimals: 3e-4 of a unit
            // vector, and of a position that far from its parent (whose
            // rounded rows turn it).
            const double far = std::sqrt(first[12] * first[12] + first[13] * first[13] + first[14] * first[14]);
            for (std::size_t i = 0; i < 16; ++i) {
                const double scale = i >= 12 ? std::max(1.0, far) : 1.0;
                EXPECT_NEAR(at0[i], first[i], 3e-4 * scale) << "node " << n.node << " element " << i;
            }
            const scene::Node& sn = c.scene.nodes[static_cast<std::size_t>(
                target ? c.motion.targets[static_cast<std::size_t>(n.node) - c.asset.nodes.size()].owner : n.node)];
            ++animated;
            for (const scene::NodeAnimation& a : sn.animations) {
                if (target != (a.name == sn.target_name && !sn.target_name.empty())) continue;
                const scene::AnimationTrack* tracks[] = {&a.position, &a.rotation, &a.scale};
                std::array<double, 4> q{0, 0, 0, 1};
                for (int k = 0; k < 3; ++k)
                    for (std::size_t i = 0; i < tracks[k]->keys.size(); ++i) {
                        const scene::AnimationKey& key = tracks[k]->keys[i];
                        const Channel* ch = nullptr;
                        for (const Channel& cc : n.channels)
                            if (static_cast<int>(cc.path) == k) ch = &cc;
                        ASSERT_NE(ch, nullptr);
                        double v[4];
                        // At the time as glTF holds it (a float).
                        evaluate(*ch, static_cast<float>(key.tick / 4800.0), v);
                        if (k == 1) {
                            // The file's turn: its angle against the right-handed rule.
                            const double len = std::sqrt(key.value.x * key.value.x + key.value.y * key.value.y +
                                                         key.value.z * key.value.z);
                            const double s = len > 0 ? std::sin(-key.angle / 2.0) / len : 0;
                            const std::array<double, 4> d{key.value.x * s, key.value.y * s, key.value.z * s,
                                                          len > 0 ? std::cos(key.angle / 2.0) : 1};
                            q = i == 0 ? d
                                       : std::array<double, 4>{d[3] * q[0] + d[0] * q[3] + d[1] * q[2] - d[2] * q[1],
                                                               d[3] * q[1] - d[0] * q[2] + d[1] * q[3] + d[2] * q[0],
                                                               d[3] * q[2] + d[0] * q[1] - d[1] * q[0] + d[2] * q[3],
                                                               d[3] * q[3] - d[0] * q[0] - d[1] * q[1] - d[2] * q[2]};
                            const double same = std::fabs(q[0] * v[0] + q[1] * v[1] + q[2] * v[2] + q[3] * v[3]);
                            EXPECT_NEAR(same, 1, 1e-4) << "rotation key line " << key.line;
                        } else {
                            EXPECT_NEAR(v[0], key.value.x, 1e-4) << "key line " << key.line;
                            EXPECT_NEAR(v[1], key.value.y, 1e-4) << "key line " << key.line;
                            EXPECT_NEAR(v[2], key.value.z, 1e-4) << "key line " << key.line;
                        }
                    }
            }
        }
        EXPECT_GT(animated, 0u);
    }
}

}  // namespace
}  // namespace facetor::asset
