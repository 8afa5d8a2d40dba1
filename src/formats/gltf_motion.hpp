// SPDX-License-Identifier: MIT
// The motion of an asset (asset/animation.hpp) in the glTF scene writer's
// document: one animation, cameras and KHR_lights_punctual lights.
//
//  - Each animated node carries translation, rotation and scale in place of
//    its matrix (glTF forbids a matrix on an animated node); a target
//    camera's target is a root node of its own, after the asset's nodes.
//  - One animation, a sampler and channel per animated node and path, LINEAR,
//    its times (seconds) and values in the buffer after everything else.
//  - A camera or light hangs from its node as a child node of its own: glTF
//    points both down their node's -Z with +Y up, as the file does, but the
//    scene writer turns every node's frame to Y up, so the child turns the
//    file's -Z back under it (without the turn, `up z`, it has no rotation).
//  - Y up: (x, y, z) becomes (x, z, -y) in every translation, the axis of
//    every rotation, and the scale's Y and Z trade places, as the writer
//    turns each node's matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "asset/animation.hpp"

namespace facetor::formats::detail {

// Adds `motion` to `doc`, whose first `asset_nodes` nodes are the asset's
// in order, with its data from `offset` in buffer 0 (a multiple of 4; the
// buffer is made where `doc` has none, with a data URI's prefix unless
// `binary`).  Returns the bytes it adds to the buffer (a multiple of 4).
std::uint64_t add_motion(const asset::Motion& motion, std::size_t asset_nodes, bool y_up, bool binary,
                         std::uint64_t offset, nlohmann::ordered_json& doc);

// The bytes add_motion laid out, in order.
void emit_motion(const asset::Motion& motion, bool y_up, const std::function<void(std::string_view)>& emit);

}  // namespace facetor::formats::detail
