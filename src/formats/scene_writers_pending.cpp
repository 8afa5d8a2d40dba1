// SPDX-License-Identifier: MIT
// Until the glTF scene writer lands from its own branch: it fails, saying
// so, so that nothing is written that claims to be a scene.  This file goes
// when it lands (the function is then defined twice, and the link says so).
#include "formats/writers.hpp"

namespace facetor::formats::detail {

SceneResult write_gltf_scene(const asset::Asset&, const char* path, const SceneOptions&, bool) {
    SceneResult result;
    result.error = std::string(path) + ": the glTF scene writer is not yet built; --mesh writes the mesh alone";
    return result;
}

}  // namespace facetor::formats::detail
