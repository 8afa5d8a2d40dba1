// SPDX-License-Identifier: MIT
// What an ASE file holds, read by its braces (scene/scene.hpp, made ready
// by asset/asset.hpp), beside what facetor's SMF keeps of it: the objects
// and the other nodes, the materials, the textures their maps name (found
// beside the file or in a folder given, or missing), normals, colours and
// animation.  facetor-check says it in its text, its JSON and its page, and
// facetor-tree's page in each row's details.
//
//     contents::CheckedFile f = contents::check_file("models/crate.ase", {"textures"});
//     report::write_text(f.report, out);
//     out(contents::text_lines(f.report, f.contents));
//
// The SMF keeps one object's faces (and their texture values when it has
// them): never the materials, textures, normals, colours, names, places or
// animation.  So the comparison is the scene's facts with the one object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "facetor/facetor.hpp"
#include "report/file_report.hpp"

namespace facetor::scene {
struct Scene;
}
namespace facetor::asset {
struct Asset;
}

namespace facetor::contents {

// A texture that a material's diffuse map names.
struct Texture {
    std::string bitmap;  // the *BITMAP value as written
    std::string found;   // the file found for it; empty: missing
};

struct Contents {
    // False when the file could not be read by its braces (nothing below
    // then means anything); `error` says why.
    bool read = false;
    std::string error;
    // Nodes by kind: *GEOMOBJECT (and of those, the ones with faces),
    // *HELPEROBJECT, *CAMERAOBJECT, *LIGHTOBJECT; *GROUP blocks.
    std::int64_t objects = 0, objects_with_faces = 0, helpers = 0, cameras = 0, lights = 0, groups = 0;
    std::int64_t faces = 0;  // every object's faces
    // The *MATERIAL_LIST: its materials and their submaterials.
    std::int64_t materials = 0, submaterials = 0;
    std::vector<Texture> textures;  // each diffuse bitmap once, in the materials' order
    std::int64_t textures_found = 0, textures_missing = 0;
    // Objects with normals (*MESH_NORMALS), with colours (colour faces),
    // with texture faces.
    std::int64_t objects_with_normals = 0, objects_with_colours = 0, objects_with_texture = 0;
    // Animation blocks (*TM_ANIMATION, *MESH_ANIMATION, *CAMERA_ANIMATION...),
    // counted by their lines: the scene reader does not read them.
    std::int64_t animation_blocks = 0;
    // What the SMF keeps: the object whose faces it holds (-1: none; an
    // index into report.objects), and whether their texture values.
    int smf_object = -1;
    bool smf_texture = false;
    // Per face of the SMF (by its number), the diffuse colour of the
    // material it is drawn with (0xRRGGBB with 0xff in the top byte; 0:
    // none): the pictures draw it.
    std::vector<std::uint32_t> face_colours;
    // The faces of every other object, as triangles of nine coordinates
    // (the file's space, as the SMF's), up to
    // pictures::dropped_triangle_limit: the pictures draw them faintly.
    std::vector<float> dropped;
};

// The contents of a scene read from `bytes`, with `asset` built from it, and
// facetor-check's report of the same bytes.  Never throws but std::bad_alloc.
Contents contents_of(const scene::Scene& scene, const asset::Asset& asset, const report::FileReport& report,
                     std::string_view bytes);

// The contents of `bytes`, the file at `path` read already (for its
// report, `report`), its textures looked for beside it and then in each of
// `texture_folders`; contents.read false (with the error) when memory runs
// out.  Never throws but std::bad_alloc.
Contents contents_of_text(std::string_view bytes, const char* path, const report::FileReport& report,
                          const std::vector<std::string>& texture_folders);

// A file read once for its report, the mesh facetor makes of it, and its
// contents.  Textures are looked for beside the file, then in each of
// `texture_folders`.
struct CheckedFile {
    report::FileReport report;
    Contents contents;
    std::unique_ptr<Conversion> run;  // run->model: the SMF's mesh when `loaded` is complete
    ase::LoadResult loaded;
};

// Reads `path` once into memory (a FIFO or a pipe as a file), then checks it
// as facetor-check does, loads it as facetor does and reads its scene, all
// from those bytes.  A file that cannot be read gets the report that says
// why, and contents.read false.  Never throws for what the file holds;
// std::bad_alloc.
CheckedFile check_file(const char* path, const std::vector<std::string>& texture_folders);

// facetor-check's lines for the contents, after the report's own:
//   FILE: holds: 3 objects (2 with faces, 1,204 faces), 1 helper, 1 group; 2 materials (3 submaterials);
//         textures: 1 found, 1 missing ("C:\maps\wall.tga"); normals in 2 objects; colours in 1; animation: 2 blocks
//   FILE: the SMF keeps: object "Box01" (line 20): its faces and texture values; not the materials, textures,
//         normals, colours, names, places or animation
// (each one line).  Empty when the contents were not read.
std::string text_lines(const report::FileReport& report, const Contents& contents);

// The JSON member `"scene": {...}` (doc/facetor-check.schema.json), with
// its leading comma, for report::write_json_file's `more`.
std::string json_member(const report::FileReport& report, const Contents& contents);

// The facts as short phrases, for the page's row: what the file holds, and
// what the SMF keeps of it.
std::vector<std::string> held_phrases(const Contents& contents);
std::string kept_phrase(const report::FileReport& report, const Contents& contents);

}  // namespace facetor::contents
