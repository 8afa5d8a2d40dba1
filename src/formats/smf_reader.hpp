// SPDX-License-Identifier: MIT
// Reading back an SMF file that facetor wrote, strictly.
//
// The layout accepted is exactly the one facetor writes: the three comment
// lines, the count line "V F", the vertex list comment and V lines of three
// numbers, the two flag questions each answered "1", the face list comment
// and F lines of twelve fields (index, S, T for each corner, then the three
// corner-pair integers), and the closing comment, with or without one line
// feed after it.  Numbers are decimal with an optional minus sign and an
// optional fraction ("-12.5", "3", "0.000000"), or "inf", "-inf", "nan",
// "-nan" as facetor writes the floats that are not finite; fields are
// separated by single spaces and lines end in a bare line feed.  Anything
// else is an error that names the file, the line and what was expected:
//     "out.smf:7: expected 3 numbers in a vertex line"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/byte_source.hpp"
#include "model/mesh_model.hpp"

namespace facetor::formats {

struct [[nodiscard]] SmfReadResult {
    bool ok = false;
    std::string error;  // when !ok: "NAME:LINE: expected ..." or "cannot read NAME: cause"
};

// Reads the SMF file at `path` into `model` (its arrays replaced).  On an
// error the model is left empty.  Counts larger than the file could hold are
// refused at the count line before any array is made.
SmfReadResult read_smf_file(const char* path, model::MeshModel& model);

// The same on what `source` reads from where it stands (a file opened
// once, whose first bytes were looked at); `name` stands for it in messages,
// and `size`, when known, is its size, which bounds the counts.
SmfReadResult read_smf_source(io::ByteSource& source, std::string_view name, model::MeshModel& model,
                              std::optional<std::uint64_t> size);
// The size of the regular file at `path`; none for anything else.
std::optional<std::uint64_t> file_size_of(const char* path);

// The same on text in memory; `name` stands for the file in messages.
SmfReadResult read_smf_text(std::string_view text, std::string_view name, model::MeshModel& model);

}  // namespace facetor::formats
