// SPDX-License-Identifier: MIT
#include "ase/list_readers.hpp"

#include "ase/entry_parsers.hpp"

// Every line between a list's opening and closing lines is an entry,
// whatever its keyword: "*MESH_VERTEX", "*MESH_FACE" and the others are
// never compared, and a '{' inside a list opens nothing.  An entry is taken
// only when its pattern assigned every field, and it is logged even when its
// number lies outside the array, where the store then changes nothing.
// A watcher, when there is one, hears of every entry line and what became of it.

namespace facetor::ase {

using namespace facetor::model;

namespace {

// The loop all four lists share.  The closing test comes before the end-of-
// input test, and the last line of a file without a final LF is not taken.
// Entries are matched on the value's span in the piece: for a pattern a tab
// is white space like the blank that the value's copy would put there.  The
// piece is the loop's own copy, so a NUL written at the value's end makes
// the value the NUL-terminated text that the parsers scan.
template <class EntryHandler>
void read_entries(ReaderContext& ctx, ListKind kind, EntryHandler handle) {
    LinePiece piece;
    for (;;) {
        const bool read = read_line_piece(ctx.stream, piece);
        const std::string_view keyword = keyword_span(piece);
        const bool closed = closes_block(keyword);
        if (closed || ctx.stream.at_end()) {
            if (ctx.events != nullptr && read && !closed && !keyword.empty())
                ctx.events->last_line_unread(ctx.stream.line(), kind);
            return;
        }
        const std::string_view value = value_span(piece, keyword);
        piece.text[static_cast<std::size_t>(value.data() - piece.text) + value.size()] = '\0';
        handle(value);
    }
}

// Tells the watcher, if any, what became of an entry line.
void taken(ReaderContext& ctx, ListKind kind, std::int32_t number, bool stored) {
    if (ctx.events != nullptr) ctx.events->entry_taken(ctx.stream.line(), kind, number, stored);
}

void not_taken(ReaderContext& ctx, ListKind kind, std::string_view value, EntryMatch m) {
    if (ctx.events != nullptr) ctx.events->entry_not_taken(ctx.stream.line(), kind, value, m.assigned, m.stop);
}

}  // namespace

// *MESH_VERTEX    0	-21.4560	-20.0000	0.0000
void read_vertex_list(MeshModel& model, ReaderContext& ctx) {
    read_entries(ctx, ListKind::vertex, [&](std::string_view value) {
        VertexEntry e;
        const EntryMatch m = parse_vertex(value.data(), e);
        if (m.assigned < 4) return not_taken(ctx, ListKind::vertex, value, m);
        ctx.log.print("GO-MESH-VTXLIST-> Vertex ", e.number, " (", e.x, ',', e.y, ',', e.z, ")\n");
        taken(ctx, ListKind::vertex, e.number, store_vertex(model, e.number, e.x, e.y, e.z));
    });
}

// *MESH_FACE    3:    A:    4 B:    5 C:    6 AB:    1 BC:    1 CA:    0	 *MESH_SMOOTHING 1
//
// Several exporters leave out AB, BC and CA; such a line still carries the
// triangle, so it is an entry once the face number and A, B and C are read,
// and the corner-pair numbers it lacks are 0.
void read_face_list(MeshModel& model, ReaderContext& ctx) {
    read_entries(ctx, ListKind::face, [&](std::string_view value) {
        FaceEntry e;
        const EntryMatch m = parse_face(value.data(), e);
        if (m.assigned < 4) return not_taken(ctx, ListKind::face, value, m);
        const bool stored = store_face_corners(model, e.number, e.a, e.b, e.c, e.ab, e.bc, e.ca);
        ctx.log.print("GO-MESH-FACELIST-> Face ", e.number, " (", e.a, ',', e.b, ',', e.c, ")\n");
        taken(ctx, ListKind::face, e.number, stored);
    });
}

// *MESH_TVERT 2	0.2500	0.7500	0.0000   (the third coordinate is not read)
void read_tvert_list(MeshModel&, ReaderContext& ctx) {
    read_entries(ctx, ListKind::texture_vertex, [&](std::string_view value) {
        TextureVertexEntry e;
        const EntryMatch m = parse_texture_vertex(value.data(), e);
        if (m.assigned < 3) return not_taken(ctx, ListKind::texture_vertex, value, m);
        ctx.log.print("GO-MESH-TEXVTXLIST-> Texture Vertex ", e.number, " (", e.s, ',', e.t, ")\n");
        taken(ctx, ListKind::texture_vertex, e.number, store_texture_vertex(ctx.texture_vertices, e.number, e.s, e.t));
    });
}

// *MESH_TFACE 3	2	0	1
//
// The texture coordinates are copied out of the table when the line is
// read: a texture vertex list that comes later changes nothing here.
void read_tface_list(MeshModel& model, ReaderContext& ctx) {
    read_entries(ctx, ListKind::texture_face, [&](std::string_view value) {
        TextureFaceEntry e;
        const EntryMatch m = parse_texture_face(value.data(), e);
        if (m.assigned < 4) return not_taken(ctx, ListKind::texture_face, value, m);
        ctx.log.print("GO-MESH-TEXFACELIST-> Texture Face ", e.number, " (", e.t1, ',', e.t2, ',', e.t3, ")\n");
        taken(
            ctx, ListKind::texture_face, e.number,
            store_face_texture(model, e.number, texture_vertex(ctx.texture_vertices, e.t1),
                               texture_vertex(ctx.texture_vertices, e.t2), texture_vertex(ctx.texture_vertices, e.t3)));
    });
}

}  // namespace facetor::ase
