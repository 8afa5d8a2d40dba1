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
//    .bmp, in that order; one with an extension as it is first, then with
//    each of those in place of its own ("Checker.TGA" finds "Checker.png"
//    beside it), then with each after it whole ("tex.v2" finds "tex.v2.png").
// Where a folder holds several names equal but for case, the exact one is
// tried first, then the others in byte order.  A part "." is dropped; ".."
// matches nothing, so a name never leads out of the folder searched.
// The first regular file found wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace facetor::asset {

struct TextureSearch {
    // The path of the file found (a search folder joined with the names as
    // the disk spells them), empty when none.
    std::string found;
    // The folders searched, in order, up to the one it was found in (all of
    // them when none was): what a warning names.
    std::vector<std::string> looked_in;
};

// Paths, given and found, are UTF-8 (as everywhere in the programs; on
// Windows std::filesystem is given them as such).  `input_folder` empty
// is the current folder.  A bitmap with no name in it
// (empty, or separators alone) finds nothing and searches nowhere.  Never
// throws but std::bad_alloc; a folder that cannot be listed is searched as
// an empty one.
TextureSearch find_texture(std::string_view bitmap, const std::string& input_folder,
                           const std::vector<std::string>& texture_folders);

}  // namespace facetor::asset
