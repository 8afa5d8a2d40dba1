// SPDX-License-Identifier: MIT
// The asset of one ASE file, built as a scene writer builds it (the scene
// streamed by its braces, then build_asset_taking_faces), for its time and peak memory as
// a whole process beside facetor's on the same input:
//   /usr/bin/time -v build/bench/facetor_asset_build dense.ase
//   /usr/bin/time -v build/bench/facetor_asset_build --scene dense.ase   (the scene alone)
// Prints what was built, so that nothing of it can be left out unseen.
#include <cstdio>
#include <string>

#include "asset/asset.hpp"
#include "scene/scene.hpp"

int main(int argc, char** argv) {
    const bool scene_only = argc == 3 && std::string(argv[1]) == "--scene";
    if (argc != 2 && !scene_only) {
        std::fprintf(stderr, "usage: facetor_asset_build [--scene] IN.ase\n");
        return 2;
    }
    facetor::scene::Scene scene;
    std::string error;
    // As facetor-export reads it: streamed, without facetor's reader beside.
    facetor::scene::ReadOptions read;
    read.watch_facetor = false;
    if (!facetor::scene::read_scene(argv[argc - 1], read, scene, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (scene_only) {
        std::printf("%zu nodes\n", scene.nodes.size());
        return 0;
    }
    facetor::asset::Asset asset;
    if (!facetor::asset::build_asset_taking_faces(scene, {}, asset, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::size_t vertices = 0, triangles = 0;
    for (const facetor::asset::Mesh& m : asset.meshes) {
        vertices += m.point.size();
        for (const facetor::asset::Primitive& p : m.primitives) triangles += p.indices.size() / 3;
    }
    std::printf("%zu nodes, %zu meshes, %zu materials, %zu vertices written, %zu triangles, %zu warnings\n",
                asset.nodes.size(), asset.meshes.size(), asset.materials.size(), vertices, triangles,
                asset.warnings.size());
    return 0;
}
