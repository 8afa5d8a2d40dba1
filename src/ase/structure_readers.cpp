// SPDX-License-Identifier: MIT
#include "ase/structure_readers.hpp"

#include "ase/list_table.hpp"
#include "ase/number_grammar.hpp"
#include "ase/reader_context.hpp"
#include "io/platform.hpp"

// One reader per level: the top level, a geometry object, its mesh.  Where
// each ends is the scanner's closes_object / closes_block (line_scanner.hpp).
// The top level looks for '{' in the value only, where the object and mesh
// levels look at the whole piece: a top-level "{" that stands in the keyword
// or after a closing quote starts no skip.

namespace facetor::ase {

using namespace facetor::model;

namespace {

LoadResult finish(ReaderContext& ctx) {
    LoadResult result;
    if (ctx.out_of_memory) {
        result.status = LoadStatus::out_of_memory;
        result.unallocated_count = ctx.unallocated_count;
    } else if (ctx.stream.failed()) {
        result.status = LoadStatus::unreadable;
        result.cause = ctx.stream.cause();
    } else {
        ctx.log.print("ASE Read Complete.\n");
    }
    if (ctx.events != nullptr && ctx.stream.held_nul()) ctx.events->input_held_nul();
    return result;
}

void read_count(ReaderContext& ctx, CountKind kind, MeshModel& model) {
    const bool vertices = kind == CountKind::vertices;
    // The count as written, blanks and all.
    ctx.log.print(vertices ? "GO-MESH-> NumVerts: " : "GO-MESH-> NumFaces: ", ctx.value.view(), '\n');
    const std::int32_t count = count_from_text(ctx.value.text);
    const bool allocated = vertices ? size_vertex_array(model, count) : size_face_array(model, count);
    if (ctx.events != nullptr) ctx.events->count_line(ctx.stream.line(), kind, count, allocated);
    if (!allocated) ctx.fail_allocation(ctx.value);
}

// Tells the watcher, if any, of a "*GEOMOBJECT" line that a reader below the
// top level meets: it reads that line as one of its own, never as an object.
void not_entered_here(ReaderContext& ctx, std::string_view keyword, ReaderEvents::Level level) {
    if (ctx.events != nullptr && keyword == "*GEOMOBJECT") ctx.events->object_not_entered(ctx.stream.line(), level);
}

// And of a face count line where no mesh reads it.
void count_unread_here(ReaderContext& ctx, std::string_view keyword) {
    if (ctx.events != nullptr && keyword == "*MESH_NUMFACES")
        ctx.events->face_count_unread(ctx.stream.line(), ctx.value.view(), false);
}

// And of a keyword that this level looks for, joined to its '{'.
void joined_here(ReaderContext& ctx, std::string_view keyword, std::string_view wanted) {
    if (ctx.events != nullptr && keyword.size() > wanted.size() && keyword[wanted.size()] == '{' &&
        keyword.starts_with(wanted))
        ctx.events->keyword_joined_to_brace(ctx.stream.line(), wanted);
}

// A list's opening line: its message, then the list, with the watcher told.
void read_list(ReaderContext& ctx, MeshModel& model, const ListDescriptor& list) {
    ctx.log.print(list.log_text);
    if (ctx.events != nullptr) ctx.events->list_begins(ctx.stream.line(), list.kind);
    list.read(model, ctx);
}

// The row whose keyword this is, or null.
const ListDescriptor* list_opened_by(std::string_view keyword) {
    for (const ListDescriptor& list : list_table)
        if (keyword == list.keyword) return &list;
    return nullptr;
}

void read_mesh(MeshModel& model, ReaderContext& ctx) {
    LinePiece piece;
    for (;;) {
        read_line_piece(ctx.stream, piece);
        extract_keyword(piece, ctx.keyword);
        if (closes_block(ctx.keyword.view()) || ctx.stream.at_end()) return;
        extract_value(piece, ctx.value);
        const std::string_view keyword = ctx.keyword.view();
        not_entered_here(ctx, keyword, ReaderEvents::Level::mesh);
        if (keyword == "*MESH_NUMVERTEX") {
            read_count(ctx, CountKind::vertices, model);
        } else if (keyword == "*MESH_NUMFACES") {
            read_count(ctx, CountKind::faces, model);
        } else if (const ListDescriptor* list = list_opened_by(keyword)) {
            read_list(ctx, model, *list);
        } else if (line_opens_block(piece)) {
            if (ctx.events != nullptr)
                if (const ListDescriptor* joined = list_opened_by(keyword.substr(0, keyword.find('{'))))
                    joined_here(ctx, keyword, joined->keyword);
            skip_block(ctx.stream, ctx.events, ctx.keyword.view());
        }
    }
}

void read_geom_object(MeshModel& model, ReaderContext& ctx) {
    LinePiece piece;
    for (;;) {
        read_line_piece(ctx.stream, piece);
        if (closes_object(piece) || ctx.stream.at_end()) return;
        extract_keyword(piece, ctx.keyword);
        extract_value(piece, ctx.value);
        const std::string_view keyword = ctx.keyword.view();
        not_entered_here(ctx, keyword, ReaderEvents::Level::object);
        count_unread_here(ctx, keyword);
        if (keyword == "*NODE_NAME") {
            ctx.log.print("GO-> Name : ", ctx.value.view(), '\n');
            if (ctx.events != nullptr) ctx.events->object_named(ctx.stream.line(), ctx.value.view());
        } else if (keyword == "*MESH") {
            ctx.log.print("GO-> Reading Mesh...\n");
            read_mesh(model, ctx);
        } else if (line_opens_block(piece)) {
            joined_here(ctx, keyword, "*MESH");
            skip_block(ctx.stream, ctx.events, ctx.keyword.view());
        }
    }
}

void dispatch_top_level_line(MeshModel& model, ReaderContext& ctx) {
    const std::string_view keyword = ctx.keyword.view();
    count_unread_here(ctx, keyword);
    if (keyword == "*3DSMAX_ASCIIEXPORT") {
        ctx.log.print("Version: ", ctx.value.view(), '\n');
        if (ctx.events != nullptr) ctx.events->export_header(ctx.stream.line());
    } else if (keyword == "*COMMENT") {
        ctx.log.print("Comment: ", ctx.value.view(), '\n');
    } else if (keyword == "*GEOMOBJECT") {
        ctx.log.print("Reading GeomObject...\n");
        if (ctx.events != nullptr) ctx.events->object_begins(ctx.stream.line());
        read_geom_object(model, ctx);
    } else {
        joined_here(ctx, keyword, "*GEOMOBJECT");
        if (line_opens_block(ctx.value)) skip_block(ctx.stream, ctx.events, ctx.keyword.view());
    }
}

}  // namespace

LoadResult load_ase_file(const char* path, MeshModel& model, TextureVertexTable& table, io::ByteSink& log,
                         ReaderEvents* events) {
    io::ByteSource source;
    // A failed open leaves the source closed, which load_ase reports.
    static_cast<void>(source.open_path(path));
    return load_ase(source, model, table, log, events);
}

LoadResult load_ase(io::ByteSource& source, MeshModel& model, TextureVertexTable& table, io::ByteSink& log,
                    ReaderEvents* events) {
    if (!source.is_open()) {
        if (events != nullptr && source.lacked_block()) events->no_read_buffer();
        return {LoadStatus::unreadable, {}, source.cause()};
    }
    ReaderContext ctx(source, log, table);
    ctx.events = events;
    ctx.quiet = log.failed();
    ctx.counting = events != nullptr && !events->wants_model();
    if (events != nullptr) events->input_begins(ctx.stream.peek(4));
    LinePiece piece;
    for (;;) {
        read_line_piece(ctx.stream, piece);
        if (ctx.stream.at_end()) break;
        extract_keyword(piece, ctx.keyword);
        extract_value(piece, ctx.value);
        dispatch_top_level_line(model, ctx);
    }
    return finish(ctx);
}

}  // namespace facetor::ase
