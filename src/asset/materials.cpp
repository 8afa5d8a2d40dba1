// SPDX-License-Identifier: MIT
// The materials of the asset: each (material, submaterial) that a face
// uses, once, in the order of first use; its diffuse map found on disk.
#include <algorithm>

#include "asset/detail.hpp"

namespace facetor::asset::detail {

// Guards the indexing in both methods below; a node without a material, with a negative reference,
// fails here too.
bool MaterialTable::valid(int material) const {
    return material >= 0 && static_cast<std::size_t>(material) < scene_.materials.size();
}

std::size_t MaterialTable::submaterials(int material) const {
    // A result of 0 makes build_mesh ask for submaterial -1, the material itself.
    return valid(material) ? scene_.materials[static_cast<std::size_t>(material)].submaterials.size() : 0;
}

// Precondition: `submaterial` is negative or below submaterials(material), as it is indexed
// unchecked; build_mesh ensures this by taking the face's id modulo that count.
int MaterialTable::find_or_add(int material, int submaterial) {
    if (!valid(material)) return -1;
    // The material fills the high 32 bits, the submaterial the low. The unsigned cast stops -1
    // from spreading its sign upwards: (2, -1) gives 0x2FFFFFFFF, where a sign-extended -1 would
    // give every material the same key.
    const std::int64_t key = static_cast<std::int64_t>(material) << 32 | static_cast<std::uint32_t>(submaterial);
    if (const auto it = known_.find(key); it != known_.end()) return it->second;
    const scene::Material& top = scene_.materials[static_cast<std::size_t>(material)];
    const scene::Material& m = submaterial < 0 ? top : top.submaterials[static_cast<std::size_t>(submaterial)];
    Material out;
    out.name = m.name;
    out.scene_material = material;
    out.scene_submaterial = submaterial;
    out.ambient = m.ambient;
    out.diffuse = m.diffuse;
    out.specular = m.specular;
    out.shine = m.shine;
    out.shine_strength = m.shine_strength;
    out.transparency = m.transparency;
    out.self_illumination = m.self_illumination;
    out.two_sided = m.two_sided;
    // The first diffuse map with a bitmap name wins; later ones are ignored.
    const auto map = std::find_if(m.maps.begin(), m.maps.end(),
                                  [](const scene::TextureMap& t) { return t.kind == "DIFFUSE" && !t.bitmap.empty(); });
    if (map != m.maps.end()) {
        out.has_diffuse_map = true;
        Texture& t = out.diffuse_map;
        t.bitmap = map->bitmap;
        t.amount = map->amount;
        t.u_offset = map->u_offset;
        t.v_offset = map->v_offset;
        t.u_tiling = map->u_tiling;
        t.v_tiling = map->v_tiling;
        t.angle = map->angle;  // radians, as 3ds Max writes *UVW_ANGLE
        // Searched once per bitmap, however many materials name it.
        if (options_.find_textures) {
            // Failed searches are kept as well, so a missing bitmap is not looked for again.
            auto found = searched_.find(map->bitmap);
            if (found == searched_.end())
                found = searched_
                            .emplace(map->bitmap,
                                     find_texture(map->bitmap, options_.input_folder, options_.texture_folders))
                            .first;
            t.found = found->second.found;
            // The warning comes once per asset material, not per bitmap, since known pairs
            // returned early. has_diffuse_map stays true, so an empty `found` is what marks the
            // missing file.
            if (t.found.empty()) {
                t.looked_in = found->second.looked_in;
                std::string where;
                for (const std::string& f : t.looked_in) where += (where.empty() ? "" : ", ") + ("\"" + f + "\"");
                asset_.warnings.push_back({map->line,
                                           "the texture \"" + map->bitmap + "\" of material \"" + m.name +
                                               "\" is not found (looked in " + (where.empty() ? "no folder" : where) +
                                               "): the material keeps its colour",
                                           true});
            }
        }
    }
    // Taken before the push, the size is the new entry's index.
    const int index = static_cast<int>(asset_.materials.size());
    asset_.materials.push_back(std::move(out));
    known_.emplace(key, index);
    return index;
}

}  // namespace facetor::asset::detail
