// SPDX-License-Identifier: MIT
// A found texture (asset/textures.hpp) as a glTF file can carry it.  glTF
// takes PNG and JPEG alone; old exports name TGA and BMP files, which are
// decoded and written again as PNG, named after their bitmap
// ("Checker.TGA" becomes "Checker.png").  The same file gives the same
// bytes on every run and every platform.
#pragma once

#include <string>

namespace facetor::formats {

struct TextureImage {
    std::string name;       // the file name to give it: "Checker.png", "wall.jpg"
    std::string mime_type;  // "image/png" or "image/jpeg"
    std::string bytes;      // the file's own bytes (PNG, JPEG) or the PNG made from it
};

// Reads the file at `path` into `image`.  False, with `error` a sentence
// naming the file and why, when it cannot be read or decoded.  Never
// throws but std::bad_alloc.
[[nodiscard]] bool load_texture_image(const std::string& path, TextureImage& image, std::string& error);

}  // namespace facetor::formats
