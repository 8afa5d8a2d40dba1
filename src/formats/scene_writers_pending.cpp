// SPDX-License-Identifier: MIT
// Until the OBJ and PLY scene writers and the texture loader land from
// their own branch: each fails, saying so, so that nothing is written that
// claims to be a scene.  This file goes when they land (its three
// functions are then defined twice, and the link says so).
#include "formats/texture_image.hpp"
#include "formats/writers.hpp"

namespace facetor::formats {

bool load_texture_image(const std::string& path, TextureImage& image, std::string& error) {
    image = {};
    error = path + ": cannot read it: reading textures is not yet built";
    return false;
}

namespace detail {

namespace {
SceneResult not_yet(const char* path, const char* format) {
    SceneResult result;
    result.error = std::string(path) + ": the " + format + " scene writer is not yet built; --mesh writes the mesh alone";
    return result;
}
}  // namespace

SceneResult write_obj_scene(const asset::Asset&, const char* path, const SceneOptions&) { return not_yet(path, "OBJ"); }
SceneResult write_ply_scene(const asset::Asset&, const char* path, const SceneOptions&) { return not_yet(path, "PLY"); }

}  // namespace detail
}  // namespace facetor::formats
