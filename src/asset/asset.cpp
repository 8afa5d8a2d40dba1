// SPDX-License-Identifier: MIT
// build_asset: the nodes (parents, order, transforms); each mesh and the
// materials are built by mesh_builder.cpp and materials.cpp.
#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "asset/detail.hpp"

namespace facetor::asset {
namespace {

NodeKind kind_of(scene::NodeKind k) {
    switch (k) {
        case scene::NodeKind::geometry:
            return NodeKind::object;
        case scene::NodeKind::helper:
            return NodeKind::helper;
        case scene::NodeKind::camera:
            return NodeKind::camera;
        case scene::NodeKind::light:
            return NodeKind::light;
    }
    return NodeKind::object;
}

// Each node's parent, as an index into a list of the scene's nodes followed
// by its groups (-1 for a root).  A *NODE_PARENT naming a node of the file
// (the first of that name, not itself) is taken unless it closes a loop;
// else the group the node stands in.
std::vector<int> parents_of(const scene::Scene& scene, Asset& asset) {
    const int nodes = static_cast<int>(scene.nodes.size());
    std::unordered_map<std::string_view, int> first;
    for (int i = 0; i < nodes; ++i) first.emplace(scene.nodes[static_cast<std::size_t>(i)].name, i);
    std::unordered_map<std::string_view, int> first_group;
    for (std::size_t g = 0; g < scene.groups.size(); ++g)
        first_group.emplace(scene.groups[g].name, static_cast<int>(g));
    std::vector<int> parent(scene.nodes.size() + scene.groups.size(), -1);
    std::vector<bool> by_name(scene.nodes.size(), false);
    const auto group_node = [&](int g) { return g < 0 ? -1 : nodes + g; };
    for (std::size_t g = 0; g < scene.groups.size(); ++g)
        parent[static_cast<std::size_t>(nodes) + g] = group_node(scene.groups[g].parent);
    for (int i = 0; i < nodes; ++i) {
        const scene::Node& n = scene.nodes[static_cast<std::size_t>(i)];
        parent[static_cast<std::size_t>(i)] = group_node(n.group);
        if (n.parent.empty()) continue;
        const auto it = first.find(n.parent);
        if (it == first.end() || it->second == i) {
            // 3ds Max names a *GROUP as the parent of the objects in it
            // (xon-rainbowfactory-jumppad): the innermost group of that name
            // around the node, else the first of that name.
            int g = n.group;
            while (g >= 0 && scene.groups[static_cast<std::size_t>(g)].name != n.parent)
                g = scene.groups[static_cast<std::size_t>(g)].parent;
            if (g < 0) {
                if (const auto named = first_group.find(n.parent); named != first_group.end()) g = named->second;
            }
            if (g >= 0) {
                parent[static_cast<std::size_t>(i)] = group_node(g);
                continue;
            }
            asset.warnings.push_back({n.line,
                                      "the *NODE_PARENT \"" + n.parent + "\" of \"" + n.name +
                                          "\" names no other node or group of the file: it is placed as if it had none",
                                      false});
            continue;
        }
        parent[static_cast<std::size_t>(i)] = it->second;
        by_name[static_cast<std::size_t>(i)] = true;
    }
    // Loops can only go through *NODE_PARENT links (groups nest as their
    // braces do, and a node is no group's parent).  Each node has one
    // parent, so walking up from each node unvisited finds every loop once;
    // a loop is opened at its first node in file order, which goes back to
    // its group.
    std::vector<std::uint8_t> state(parent.size(), 0);  // 0 new, 1 on the current walk, 2 done
    std::vector<int> walk;
    for (int start = 0; start < nodes; ++start) {
        walk.clear();
        int at = start;
        while (at >= 0 && at < nodes && state[static_cast<std::size_t>(at)] == 0) {
            state[static_cast<std::size_t>(at)] = 1;
            walk.push_back(at);
            at = parent[static_cast<std::size_t>(at)];
        }
        if (at >= 0 && at < nodes && state[static_cast<std::size_t>(at)] == 1) {
            const auto from = std::find(walk.begin(), walk.end(), at);
            const int opened = *std::min_element(from, walk.end());
            const scene::Node& n = scene.nodes[static_cast<std::size_t>(opened)];
            parent[static_cast<std::size_t>(opened)] = group_node(n.group);
            by_name[static_cast<std::size_t>(opened)] = false;
            asset.warnings.push_back({n.line,
                                      "the *NODE_PARENT \"" + n.parent + "\" of \"" + n.name +
                                          "\" makes a loop of parents: it is placed as if it had none",
                                      false});
        }
        for (int w : walk) state[static_cast<std::size_t>(w)] = 2;
    }
    return parent;
}

// The node's world matrix from its *NODE_TM: the rows, else the parts,
// else the identity (its mesh then stays in world space).
Matrix world_of(const scene::Node& n, Asset& asset) {
    if (n.transform.line == 0) return identity;
    const Matrix rows = detail::from_rows(n.transform);
    if (detail::inverse(rows)) return rows;
    const Matrix parts = detail::from_parts(n.transform);
    if (detail::inverse(parts)) {
        asset.warnings.push_back({n.transform.line,
                                  "the *NODE_TM rows of \"" + n.name +
                                      "\" cannot be inverted: its transform is taken from *TM_POS, *TM_ROTAXIS, "
                                      "*TM_ROTANGLE and *TM_SCALE",
                                  false});
        return parts;
    }
    asset.warnings.push_back({n.transform.line,
                              "the *NODE_TM of \"" + n.name +
                                  "\" cannot be inverted, neither its rows nor its position, rotation and scale: the "
                                  "node keeps the identity and its mesh stays in world space",
                              false});
    return identity;
}

void build(const scene::Scene& scene, const BuildOptions& options, Asset& asset, scene::Scene* taken) {
    asset = Asset{};
    const std::vector<int> parent = parents_of(scene, asset);
    const std::size_t nodes = scene.nodes.size(), total = parent.size();
    // Parents before children: depth first from the roots, each node's
    // children (and the roots) in file order.
    const auto line_of = [&](int i) {
        return i < static_cast<int>(nodes) ? scene.nodes[static_cast<std::size_t>(i)].line
                                           : scene.groups[static_cast<std::size_t>(i) - nodes].line;
    };
    std::vector<int> order(total);
    for (std::size_t i = 0; i < total; ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return line_of(a) < line_of(b); });
    std::vector<int> first_child(total, -1), next_sibling(total, -1), last_child(total, -1);
    std::vector<int> roots;
    for (int i : order) {
        const int p = parent[static_cast<std::size_t>(i)];
        if (p < 0) {
            roots.push_back(i);
            continue;
        }
        if (last_child[static_cast<std::size_t>(p)] < 0)
            first_child[static_cast<std::size_t>(p)] = i;
        else
            next_sibling[static_cast<std::size_t>(last_child[static_cast<std::size_t>(p)])] = i;
        last_child[static_cast<std::size_t>(p)] = i;
    }
    std::vector<int> placed(total, -1);  // index into asset.nodes
    std::vector<int> stack;
    asset.nodes.reserve(total);
    for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.push_back(*r);
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        placed[static_cast<std::size_t>(i)] = static_cast<int>(asset.nodes.size());
        Node& node = asset.nodes.emplace_back();
        const int p = parent[static_cast<std::size_t>(i)];
        node.parent = p < 0 ? -1 : placed[static_cast<std::size_t>(p)];
        if (i < static_cast<int>(nodes)) {
            const scene::Node& n = scene.nodes[static_cast<std::size_t>(i)];
            node.kind = kind_of(n.kind);
            node.name = n.name;
            node.scene_node = i;
        } else {
            node.kind = NodeKind::group;
            node.scene_group = i - static_cast<int>(nodes);
            node.name = scene.groups[static_cast<std::size_t>(node.scene_group)].name;
        }
        // Children pushed last first, so that they come out in file order.
        const std::size_t mark = stack.size();
        for (int c = first_child[static_cast<std::size_t>(i)]; c >= 0; c = next_sibling[static_cast<std::size_t>(c)])
            stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    detail::MaterialTable materials(scene, options, asset);
    for (Node& node : asset.nodes) {
        if (node.scene_node >= 0) {
            const scene::Node& n = scene.nodes[static_cast<std::size_t>(node.scene_node)];
            node.world = world_of(n, asset);
        } else {
            // A group has no transform of its own.
            node.world = node.parent >= 0 ? asset.nodes[static_cast<std::size_t>(node.parent)].world : identity;
        }
        node.mirrored = detail::linear_determinant(node.world) < 0;
        node.local = node.world;
        if (node.parent >= 0) {
            const Matrix& up = asset.nodes[static_cast<std::size_t>(node.parent)].world;
            // A parent's world matrix is always invertible (the identity at worst).
            if (const std::optional<Matrix> back = detail::inverse(up))
                node.local = detail::multiply(*back, node.world);
        }
        if (node.scene_node < 0) continue;
        const scene::Node& n = scene.nodes[static_cast<std::size_t>(node.scene_node)];
        if (n.kind != scene::NodeKind::geometry || !n.has_mesh) continue;
        node.mesh = static_cast<int>(asset.meshes.size());
        Mesh& mesh = asset.meshes.emplace_back();
        detail::build_mesh(n, node.world, materials, asset, mesh,
                           taken != nullptr ? &taken->nodes[static_cast<std::size_t>(node.scene_node)].mesh : nullptr);
    }
}

bool build_checked(const scene::Scene& scene, const BuildOptions& options, Asset& asset, std::string& error,
                   scene::Scene* taken) {
    try {
        build(scene, options, asset, taken);
        return true;
    } catch (const std::bad_alloc&) {
        asset = Asset{};
        error = "out of memory building the asset";
        return false;
    } catch (const std::length_error&) {  // a vector asked for more than it can hold
        asset = Asset{};
        error = "out of memory building the asset";
        return false;
    }
}

}  // namespace

bool build_asset(const scene::Scene& scene, const BuildOptions& options, Asset& asset, std::string& error) {
    return build_checked(scene, options, asset, error, nullptr);
}

bool build_asset_taking_faces(scene::Scene& scene, const BuildOptions& options, Asset& asset, std::string& error) {
    return build_checked(scene, options, asset, error, &scene);
}

}  // namespace facetor::asset
