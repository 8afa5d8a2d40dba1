// SPDX-License-Identifier: MIT
#include "ase/list_readers.hpp"

#include "ase/entry_parsers.hpp"
#include "ase/list_table.hpp"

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
        handle(keyword, value);
    }
}

// Tells the watcher, if any, what became of an entry line.
void taken(ReaderContext& ctx, ListKind kind, std::int32_t number, bool stored) {
    if (ctx.events != nullptr) ctx.events->entry_taken(ctx.stream.line(), kind, number, stored);
}

// A line that did not match is also where a "*GEOMOBJECT" line of a list that
// was never closed comes (its value, "{" or nothing, is no entry).
void not_taken(ReaderContext& ctx, ListKind kind, std::string_view keyword, std::string_view value, EntryMatch m) {
    if (ctx.events == nullptr) return;
    if (keyword == "*GEOMOBJECT") ctx.events->object_not_entered(ctx.stream.line(), ReaderEvents::Level::list);
    if (keyword == "*MESH_NUMFACES") ctx.events->face_count_unread(ctx.stream.line(), value, true);
    ctx.events->entry_not_taken(ctx.stream.line(), kind, value, m);
}

// Whether an entry numbered `index` lies in an array of `count`, as each
// store tests it.
bool in_array(std::int32_t index, std::int32_t count) { return index >= 0 && index < count; }

// An entry is taken once it has its list's fields.
constexpr bool complete(ListKind kind, EntryMatch m) { return m.assigned >= list_of(kind).fields; }

// Each list is read by one of three loops: facetor's, with its log lines
// and stores; without formatting the log lines, when the log drops
// everything (ReaderContext::quiet); and, for a watcher that wants no model
// (ReaderContext::counting), also without storing, where each entry's
// number is only tested against its array.
enum class Loop { log_and_store, store, count };

// The loop that `ctx` asks for: `run` called with it as a template argument.
template <class Run>
void in_loop(ReaderContext& ctx, Run run) {
    if (!ctx.quiet) return run.template operator()<Loop::log_and_store>();
    if (!ctx.counting) return run.template operator()<Loop::store>();
    run.template operator()<Loop::count>();
}

template <Loop loop>
void vertex_list(MeshModel& model, ReaderContext& ctx) {
    read_entries(ctx, ListKind::vertex, [&](std::string_view keyword, std::string_view value) {
        VertexEntry e;
        const EntryMatch m = parse_vertex(value.data(), e);
        if (!complete(ListKind::vertex, m)) return not_taken(ctx, ListKind::vertex, keyword, value, m);
        if constexpr (loop == Loop::log_and_store)
            ctx.log.print("GO-MESH-VTXLIST-> Vertex ", e.number, " (", e.x, ',', e.y, ',', e.z, ")\n");
        taken(ctx, ListKind::vertex, e.number,
              loop == Loop::count ? in_array(e.number, model.NumVerts) : store_vertex(model, e.number, e.x, e.y, e.z));
    });
}

template <Loop loop>
void face_list(MeshModel& model, ReaderContext& ctx) {
    read_entries(ctx, ListKind::face, [&](std::string_view keyword, std::string_view value) {
        FaceEntry e;
        const EntryMatch m = parse_face(value.data(), e);
        if (!complete(ListKind::face, m)) return not_taken(ctx, ListKind::face, keyword, value, m);
        const bool stored = loop == Loop::count ? in_array(e.number, model.NumFaces)
                                                : store_face_corners(model, e.number, e.a, e.b, e.c, e.ab, e.bc, e.ca);
        if constexpr (loop == Loop::log_and_store)
            ctx.log.print("GO-MESH-FACELIST-> Face ", e.number, " (", e.a, ',', e.b, ',', e.c, ")\n");
        taken(ctx, ListKind::face, e.number, stored);
    });
}

template <Loop loop>
void tvert_list(ReaderContext& ctx) {
    read_entries(ctx, ListKind::texture_vertex, [&](std::string_view keyword, std::string_view value) {
        TextureVertexEntry e;
        const EntryMatch m = parse_texture_vertex(value.data(), e);
        if (!complete(ListKind::texture_vertex, m)) return not_taken(ctx, ListKind::texture_vertex, keyword, value, m);
        if constexpr (loop == Loop::log_and_store)
            ctx.log.print("GO-MESH-TEXVTXLIST-> Texture Vertex ", e.number, " (", e.s, ',', e.t, ")\n");
        taken(ctx, ListKind::texture_vertex, e.number,
              loop == Loop::count ? in_array(e.number, texture_table_size)
                                  : store_texture_vertex(ctx.texture_vertices, e.number, e.s, e.t));
    });
}

template <Loop loop>
void tface_list(MeshModel& model, ReaderContext& ctx) {
    read_entries(ctx, ListKind::texture_face, [&](std::string_view keyword, std::string_view value) {
        TextureFaceEntry e;
        const EntryMatch m = parse_texture_face(value.data(), e);
        if (!complete(ListKind::texture_face, m)) return not_taken(ctx, ListKind::texture_face, keyword, value, m);
        if constexpr (loop == Loop::log_and_store)
            ctx.log.print("GO-MESH-TEXFACELIST-> Texture Face ", e.number, " (", e.t1, ',', e.t2, ',', e.t3, ")\n");
        const bool stored = loop == Loop::count
                                ? in_array(e.number, model.NumFaces)
                                : store_face_texture(model, e.number, texture_vertex(ctx.texture_vertices, e.t1),
                                                     texture_vertex(ctx.texture_vertices, e.t2),
                                                     texture_vertex(ctx.texture_vertices, e.t3));
        taken(ctx, ListKind::texture_face, e.number, stored);
        if (ctx.events != nullptr && stored) ctx.events->texture_face_stored(ctx.stream.line(), e.number, e.t1, e.t2, e.t3);
    });
}

}  // namespace

// *MESH_VERTEX    0	-21.4560	-20.0000	0.0000
void read_vertex_list(MeshModel& model, ReaderContext& ctx) {
    in_loop(ctx, [&]<Loop loop>() { vertex_list<loop>(model, ctx); });
}

// *MESH_FACE    3:    A:    4 B:    5 C:    6 AB:    1 BC:    1 CA:    0	 *MESH_SMOOTHING 1
//
// Several exporters leave out AB, BC and CA; such a line still carries the
// triangle, so it is an entry once the face number and A, B and C are read,
// and the corner-pair numbers it lacks are 0.
void read_face_list(MeshModel& model, ReaderContext& ctx) {
    in_loop(ctx, [&]<Loop loop>() { face_list<loop>(model, ctx); });
}

// *MESH_TVERT 2	0.2500	0.7500	0.0000   (the third coordinate is not read)
void read_tvert_list(MeshModel&, ReaderContext& ctx) {
    in_loop(ctx, [&]<Loop loop>() { tvert_list<loop>(ctx); });
}

// *MESH_TFACE 3	2	0	1
//
// The texture coordinates are copied out of the table when the line is
// read: a texture vertex list that comes later changes nothing here.
void read_tface_list(MeshModel& model, ReaderContext& ctx) {
    in_loop(ctx, [&]<Loop loop>() { tface_list<loop>(model, ctx); });
}

}  // namespace facetor::ase
