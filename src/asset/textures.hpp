// SPDX-License-Identifier: MIT
// Finding the file a material's *BITMAP names.  Old exporters wrote what
// their machine had: absolute Windows paths with backslashes
// ("C:\maps\Checker.TGA"), paths below a game's base folder
// ("//base/textures/wall", "textures/exx/floor-simple05"), names without an
// extension.  None of these is a path on the machine reading the file, so
// the name is matched, not opened:
//  - either separator splits it into parts; a drive ("C:") and empty parts
//    are dropped;
//  - in each folder searched (the input's folder, then each --textures
//    folder, in order), the path's tail is tried from the longest (every
//    part) to the file name alone, each part matched case-insensitively
//    (ASCII) against what the folder holds;
//  - a name without an extension is tried with .png, .tga, .jpg, .jpeg and
//    .bmp, in that order; one with an extension as it is first, then so.
// The first regular file found wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace facetor::asset {

struct TextureSearch {
    std::string found;                   // the path of the file found, empty when none
    std::vector<std::string> looked_in;  // the folders searched, in order (for the warning)
};

// Never throws but std::bad_alloc; a folder that cannot be listed is
// searched as an empty one.
TextureSearch find_texture(std::string_view bitmap, const std::string& input_folder,
                           const std::vector<std::string>& texture_folders);

}  // namespace facetor::asset
