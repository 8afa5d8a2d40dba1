// SPDX-License-Identifier: MIT
// One row per list kind: everything about a list that is not its parser's
// pattern.  The mesh reader finds a list by its keyword here, the list
// readers take an entry once it has `fields` conversions, and the check's
// report names lists, counts their entries and keys its JSON from here, so
// that a new kind of list is an enumerator (list_kinds.hpp), a row, an entry
// parser (entry_parsers.hpp) and its reader (list_readers.hpp) in the code,
// and its JSON key in the check's schema ($defs/per_list) and manual page,
// which Tables.EveryListKindIsInTheCheckSchema (tests/tables_test.cpp)
// fails without.
#pragma once

#include <iterator>
#include <string_view>

#include "ase/list_kinds.hpp"
#include "ase/list_readers.hpp"

namespace facetor::ase {

// The array an entry's number indexes, which decides whether it is stored.
enum class EntryStore : std::uint8_t {
    vertex_array,   // sized by "*MESH_NUMVERTEX"
    face_array,     // sized by "*MESH_NUMFACES"
    texture_table,  // the run's texture vertex table, model::texture_table_size entries
};

struct ListDescriptor {
    ListKind kind;
    std::string_view keyword;  // the list's opening keyword
    int fields;                // conversions that make an entry (of its pattern's, which may be more)
    void (*read)(model::MeshModel&, ReaderContext&);  // reads the list after its opening line
    const char* log_text;                             // what facetor logs for the opening line
    const char* display_name;                         // in a report's text: "texture vertex"
    const char* json_key;                             // in a report's JSON: "texture_vertex"
    EntryStore store;
};

// A face needs no AB, BC, CA: several exporters leave them out.
inline constexpr ListDescriptor list_table[] = {
    {ListKind::vertex, "*MESH_VERTEX_LIST", 4, read_vertex_list, "GO-MESH-> Reading Mesh Vertex List...\n", "vertex",
     "vertex", EntryStore::vertex_array},
    {ListKind::face, "*MESH_FACE_LIST", 4, read_face_list, "GO-MESH-> Reading Mesh Face List...\n", "face", "face",
     EntryStore::face_array},
    {ListKind::texture_vertex, "*MESH_TVERTLIST", 3, read_tvert_list, "GO-MESH-> Reading Texture Vertex List...\n",
     "texture vertex", "texture_vertex", EntryStore::texture_table},
    {ListKind::texture_face, "*MESH_TFACELIST", 4, read_tface_list, "GO-MESH-> Reading Texture Face List...\n",
     "texture face", "texture_face", EntryStore::face_array},
};

static_assert(std::size(list_table) == list_kind_count, "one row per ListKind");
static_assert(
    [] {
        for (int k = 0; k < list_kind_count; ++k)
            if (index_of(list_table[k].kind) != k) return false;
        return true;
    }(),
    "the rows in the order of ListKind");

inline constexpr const ListDescriptor& list_of(ListKind kind) { return list_table[index_of(kind)]; }

}  // namespace facetor::ase
