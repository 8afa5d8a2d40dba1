// SPDX-License-Identifier: MIT
// What moves and what looks or shines in an ASE scene, made ready for the
// scene writers beside the asset (asset.hpp): the *TM_ANIMATION of each node
// as glTF-ready channels, the cameras, the lights, and the nodes the asset
// lacks (a target camera's target).
//
//     asset::Motion motion;
//     std::string error;
//     if (!asset::build_motion(scene, asset, motion, error)) fail(error);  // out of memory
//     for (const asset::Warning& w : motion.warnings) warn(w.line, w.text);
//
// How the file's numbers are read (each settled on the three animated files
// of the corpus; the tests hold hand-made files whose poses are known):
//  - A rotation (*TM_ROTAXIS / *TM_ROTANGLE, a *CONTROL_ROT_SAMPLE, any
//    rotation key) is an axis and an angle that turn the other way from
//    the right-handed rule: FDirect01 of assimp-anim2.ase (lines 822-827)
//    has its Y row turned +1.0147 about +X, written as axis (-1, 0, 0)
//    and angle 1.0147.
//  - The first sample or key of a rotation track is the node's rotation; every
//    later one turns the rotation before it, in the parent's frame
//    (q = turn * previous).  Camera01 of assimp-anim2.ase (its rotation
//    track from line 640, its target's positions from line 735) keeps its
//    -Z axis on Camera01.Target within 0.013 degrees over the 101 frames read
//    so; read as absolute rotations it looks up to 90 degrees away, read
//    as turns applied before the previous rotation 28; "Bip01 Schritte" of assimp-motioncapturerom.ase
//    (rotation track line 1008), whose world rotation stays the identity
//    while its parent Bip01 (line 371) turns, stays within 0.04 degrees.
//  - Positions, rotations and scales are in the parent's frame: the first
//    position sample of "Bip01 Schritte" (line 735) is its *NODE_TM
//    position (line 659) seen from Bip01 (lines 22-25), not the world's;
//    and the distance of each spine bone from its parent ("Bip01
//    Wirbels_ule", line 2563: 1.4565 to 1.4581 over 221 samples) stays
//    the bone's length.
//  - A sample the exporter left out repeats the one before it: it writes a
//    sample every few frames (every frame in assimp-anim2.ase, every five
//    in assimp-motioncapturerom.ase; the smallest step between two
//    samples of the file) and leaves out one that equals the last it
//    wrote.  Camera01 (positions from line 576) and its target (no sample
//    at tick 7040, line 772-773) are 0.013 degrees apart read so, up to 0.2
//    degrees when interpolated across the gap.  So a left-out stretch holds
//    its value up to one step before the next sample, and moves over that
//    step.  Before a track's first key the first key holds; after its last,
//    the last.
//  - A negative Bézier scale key is a mirrored node's scale: Cylinder39 of
//    trem-janctf1support1.ase (line 2124, its *NODE_TM's determinant
//    negative, lines 1363-1365) has the key (-0.3362, -0.3362, -0.2954),
//    whose product with its rotation key (line 2120) gives the *NODE_TM
//    within 4e-5; Cylinder38 beside it (line 1173), not mirrored, has the
//    same scale positive.  So a scale is written signed, as glTF takes it.
//  - Times: a tick is 1 / (ticks per frame x frame speed) seconds, and the
//    glTF time 0 is the *SCENE's first frame.
//  - Key forms glTF has no interpolation for (Bézier, TCB) are sampled at
//    every frame between their first and last keys, linearly for positions
//    and scales, spherically for rotations: exact at the keys, straight
//    between them.  Linear position and scale keys are written as they
//    are; linear rotation keys are sampled too, for a turn between two keys
//    may be longer than the short way glTF takes (each sample turns along
//    the later key's axis).  A gap of more than 1000 frames gets 1000
//    samples spread over it.
//  - A scale axis (*TM_SCALEAXIS, a key's axis and angle) turns a scale
//    that glTF's scale cannot turn: where it changes the matrix (a scale
//    that is not the same along the axes it mixes) it is left out, with a
//    warning.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/asset.hpp"
#include "scene/scene.hpp"

namespace facetor::asset {

// One glTF animation channel: keys, times in seconds (increasing, the first
// at or after 0), values interpolated LINEAR (spherically for rotations).
struct Channel {
    enum class Path { translation, rotation, scale } path = Path::translation;
    std::vector<float> times;
    std::vector<float> values;  // 3 per time (x, y, z), 4 for rotations (x, y, z, w)
};

// The moving of one node: its pose at the first frame as translation,
// rotation and scale (glTF wants these, not a matrix, on an animated node)
// and its channels, each in the parent's frame.
struct NodeMotion {
    int node = -1;  // index into Asset::nodes, or Asset::nodes.size() + k for Motion::targets[k]
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};  // x, y, z, w
    std::array<double, 3> scale{1, 1, 1};
    std::vector<Channel> channels;
};

// A node the asset does not hold: a target camera's target, a root, its
// world matrix from the camera's second *NODE_TM.
struct TargetNode {
    std::string name;  // as its *NODE_TM names it (the camera's name and ".Target" without one)
    int owner = -1;    // the camera's index into Asset::nodes
    Matrix world = identity;
};

struct Camera {
    int node = -1;  // index into Asset::nodes
    // glTF's perspective: yfov from the file's horizontal *CAMERA_FOV and
    // the aspect ratio (4:3: the file gives none); znear is *CAMERA_NEAR,
    // or where that is 0 (no clipping in the file) a ten-thousandth of the
    // scene's size (the diagonal of the box around every vertex and node,
    // 1 where that is 0), `znear_derived` then true; zfar is *CAMERA_FAR,
    // 0 (infinite) where that is not beyond znear.
    double yfov = 0, aspect = 4.0 / 3.0, znear = 0, zfar = 0;
    bool znear_derived = false;
    int target = -1;  // index into Motion::targets, -1 for a free camera
};

// A light as KHR_lights_punctual carries it.  Directional becomes
// directional, Omni point, Target (a target spot) and Free with a falloff
// (a free spot) spot, its cone from hotspot and falloff (full angles in
// the file, half angles here, in radians; the outer at most 90 degrees).
// A Free light without a falloff is a skylight: no light, a warning.
struct Light {
    int node = -1;  // index into Asset::nodes
    enum class Type { directional, point, spot } type = Type::point;
    Colour colour{1, 1, 1};
    double intensity = 1;  // the file's multiplier as it is (0 for a light switched off, with a note)
    double inner_cone = 0, outer_cone = 0;
};

struct Motion {
    std::vector<TargetNode> targets;
    std::vector<NodeMotion> nodes;  // animated nodes, in Asset::nodes order, then targets
    std::vector<Camera> cameras;
    std::vector<Light> lights;
    std::vector<Warning> warnings;
    double duration = 0;  // the last time of any channel, seconds
};

// Builds `motion` from `scene` and the asset built from it.  False only
// when memory runs out (with `error` saying so); whatever cannot be
// carried is a warning.
[[nodiscard]] bool build_motion(const scene::Scene& scene, const Asset& asset, Motion& motion, std::string& error);

// A channel's value at `seconds`, as a glTF reader interpolates it
// (clamped before the first key and after the last); 3 or 4 values.
void evaluate(const Channel& channel, double seconds, double out[4]);

// The column-major matrix of a translation, rotation (x, y, z, w) and scale.
Matrix compose(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s);

}  // namespace facetor::asset
