// SPDX-License-Identifier: MIT
// The file formats that a converted mesh can be exported to, by name and by
// a file name's extension: one table, `format_table`, which the export, the
// usage texts and facetor-tree's --format follow.
//
// A new format is an enumerator and a row here, its writer and its case in
// write_model (export.cpp: a missing case fails the build, -Wswitch with
// -Werror), and the code that is truly new.  tests/export/format_table_test.cpp
// fails until the other places that name the formats name it too: the
// manual pages of facetor-export and facetor-tree, the manifest's schema
// (doc/facetor-tree-manifest.schema.json), the README.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace facetor::formats {

enum class Format : unsigned char {
    obj,          // Wavefront OBJ
    ply,          // PLY, binary little-endian or ASCII
    glb,          // glTF 2.0, binary container
    gltf,         // glTF 2.0, JSON with its buffer embedded as a data URI
    smf_garland,  // Garland's SMF dialect (v / f, 1-based), as QSlim reads it
    svg,          // a picture of the mesh (pictures/picture.hpp), as SVG
    png,          // the same picture as PNG
};

struct FormatRow {
    Format format;
    std::string_view name;       // what -f / --format takes
    std::string_view extension;  // with its dot; empty when no extension asks for it
    std::string_view what;       // for usage texts: "Wavefront OBJ"
};

// One row per format, in the order of the enumeration.
inline constexpr FormatRow format_table[] = {
    {Format::obj, "obj", ".obj", "Wavefront OBJ"},
    {Format::ply, "ply", ".ply", "PLY, binary or with --ascii text"},
    {Format::glb, "glb", ".glb", "glTF 2.0, binary"},
    {Format::gltf, "gltf", ".gltf", "glTF 2.0, JSON with its buffer inside"},
    {Format::smf_garland, "smf-garland", "", "Garland's SMF dialect, as QSlim reads it"},
    {Format::svg, "svg", ".svg", "a picture of the mesh, SVG"},
    {Format::png, "png", ".png", "the same picture, PNG"},
};
inline constexpr std::size_t format_count = static_cast<std::size_t>(Format::png) + 1;
static_assert(sizeof format_table / sizeof format_table[0] == format_count, "one row per Format");
static_assert(
    [] {
        for (std::size_t i = 0; i < format_count; ++i)
            if (static_cast<std::size_t>(format_table[i].format) != i) return false;
        return true;
    }(),
    "the rows in the order of Format");

// The name a user gives with -f ("obj", "ply", "glb", "gltf", "smf-garland", ...).
std::string_view format_name(Format format);

// The format of a name as format_name gives it; nullopt for any other text.
std::optional<Format> parse_format_name(std::string_view name);

// The format a file name asks for by its extension, compared without regard
// to case (".obj", ".ply", ".glb", ".gltf", ".svg", ".png"); nullopt for any other or none.
// ".smf" names no format here: it is facetor's own output, and Garland's
// dialect is only chosen by name.
std::optional<Format> format_of_path(std::string_view path);

// All formats, in the order of the enumeration (for usage texts and tests).
std::string format_names_list();  // "obj, ply, glb, gltf, smf-garland, svg, png"

}  // namespace facetor::formats
