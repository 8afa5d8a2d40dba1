// SPDX-License-Identifier: MIT
// find_texture on a folder tree made here: the names old exporters wrote,
// matched by their parts, either separator, any case, any tail, with or
// without an extension, in the input's folder and then each --textures one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asset/textures.hpp"
#include "test_support.hpp"

namespace facetor::asset {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(FindTexture, MatchesTheNamesOldExportersWrote) {
    TempDir dir;
    const fs::path input = dir.path() / "models", extra = dir.path() / "extra", more = dir.path() / "more";
    fs::create_directories(input / "Textures" / "exx");
    fs::create_directories(input / "textures" / "exx");
    // Where the file system keeps case (Linux), two folders; where it does
    // not (Windows, and wine), one, "Textures", holding both files.
    const bool kept_apart = !fs::equivalent(input / "Textures", input / "textures");
    const fs::path lower_folder = input / (kept_apart ? "textures" : "Textures") / "exx";
    fs::create_directories(extra / "maps");
    fs::create_directories(more);
    write_file(input / "Textures" / "exx" / "Floor-Simple05.TGA", "t");
    write_file(lower_folder / "floor-simple05.bmp", "b");
    write_file(input / "wall.png", "p");
    write_file(input / "wall.jpg", "j");
    write_file(extra / "maps" / "Checker.TGA", "c");
    write_file(extra / "Checker.png", "c");
    write_file(extra / "stone.jpeg", "s");
    write_file(more / "stone.png", "s");
    write_file(more / "only-here.bmp", "o");
    fs::create_directories(more / "folder.png");  // a folder is not a file

    const std::vector<std::string> folders = {extra.string(), more.string()};
    struct Case {
        const char* bitmap;
        fs::path want;  // empty: not found
    };
    const Case cases[] = {
        // An absolute Windows path: its tail below the drive, from the longest.
        {"C:\\art\\maps\\checker.tga", extra / "maps" / "Checker.TGA"},
        {"D:\\elsewhere\\CHECKER.TGA", extra / "Checker.png"},
        // Below a game's base folder, with either separator and no extension:
        // the folder of the exact case first, then .tga before .bmp.
        {"//base/textures/exx/floor-simple05",
         kept_apart ? lower_folder / "floor-simple05.bmp" : input / "Textures" / "exx" / "Floor-Simple05.TGA"},
        {"textures\\EXX\\Floor-Simple05",
         kept_apart ? lower_folder / "floor-simple05.bmp" : input / "Textures" / "exx" / "Floor-Simple05.TGA"},
        {"Textures/exx/Floor-Simple05", input / "Textures" / "exx" / "Floor-Simple05.TGA"},
        // The input's folder before the others; .png before .jpg.
        {"wall", input / "wall.png"},
        {"maps/wall.jpg", input / "wall.jpg"},
        // An extension that is not there: the others in its place.
        {"wall.tga", input / "wall.png"},
        {"stone.tga", extra / "stone.jpeg"},
        {"only-here", more / "only-here.bmp"},
        {"folder", {}},
        {"C:\\nothing\\here.tga", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitmap);
        const TextureSearch s = find_texture(c.bitmap, input.string(), folders);
        EXPECT_EQ(fs::path(s.found), c.want);
        if (c.want.empty() && *c.bitmap != '\0') {
            EXPECT_EQ(s.looked_in, (std::vector<std::string>{input.string(), extra.string(), more.string()}));
        }
    }
}

TEST(FindTexture, AFolderThatCannotBeListedIsSearchedAsAnEmptyOne) {
    TempDir dir;
    write_file(dir.path() / "a.png", "p");
    const TextureSearch s = find_texture("a", (dir.path() / "absent").string(), {dir.path().string()});
    EXPECT_EQ(fs::path(s.found), dir.path() / "a.png");
}

}  // namespace
}  // namespace facetor::asset
