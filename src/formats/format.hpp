// SPDX-License-Identifier: MIT
// The file formats that a converted mesh can be exported to, by name and by
// a file name's extension.
//
// A new format is one more enumerator here, one more row in the table of
// format.cpp (its name and extensions) and one more case in write_model
// (export.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace facetor::formats {

enum class Format {
    obj,          // Wavefront OBJ
    ply,          // PLY, binary little-endian or ASCII
    glb,          // glTF 2.0, binary container
    gltf,         // glTF 2.0, JSON with its buffer embedded as a data URI
    smf_garland,  // Garland's SMF dialect (v / f, 1-based), as QSlim reads it
};

// The name a user gives with -f ("obj", "ply", "glb", "gltf", "smf-garland").
std::string_view format_name(Format format);

// The format of a name as format_name gives it; nullopt for any other text.
std::optional<Format> parse_format_name(std::string_view name);

// The format a file name asks for by its extension, compared without regard
// to case (".obj", ".ply", ".glb", ".gltf"); nullopt for any other or none.
// ".smf" names no format here: it is facetor's own output, and Garland's
// dialect is only chosen by name.
std::optional<Format> format_of_path(std::string_view path);

// All formats, in the order of the enumeration (for usage texts and tests).
std::string format_names_list();  // "obj, ply, glb, gltf, smf-garland"

}  // namespace facetor::formats
