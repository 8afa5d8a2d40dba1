#include "ase/structure_readers.hpp"

#include "ase/list_readers.hpp"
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
    } else {
        ctx.log.print("ASE Read Complete.\n");
    }
    ctx.stream.close();
    return result;
}

void read_count(ReaderContext& ctx, const char* message, bool (*size_array)(MeshModel&, std::int32_t),
                MeshModel& model) {
    ctx.log.print(message, ctx.value.view(), '\n');  // the count as written, blanks and all
    if (!size_array(model, count_from_text(ctx.value.view()))) ctx.fail_allocation(ctx.value);
}

void read_mesh(MeshModel& model, ReaderContext& ctx) {
    LinePiece piece;
    for (;;) {
        read_line_piece(ctx.stream, piece);
        extract_keyword(piece, ctx.keyword);
        if (closes_block(ctx.keyword.view()) || ctx.stream.at_end()) return;
        extract_value(piece, ctx.value);
        const std::string_view keyword = ctx.keyword.view();
        if (keyword == "*MESH_NUMVERTEX") {
            read_count(ctx, "GO-MESH-> NumVerts: ", size_vertex_array, model);
        } else if (keyword == "*MESH_NUMFACES") {
            read_count(ctx, "GO-MESH-> NumFaces: ", size_face_array, model);
        } else if (keyword == "*MESH_VERTEX_LIST") {
            ctx.log.print("GO-MESH-> Reading Mesh Vertex List...\n");
            read_vertex_list(model, ctx);
        } else if (keyword == "*MESH_FACE_LIST") {
            ctx.log.print("GO-MESH-> Reading Mesh Face List...\n");
            read_face_list(model, ctx);
        } else if (keyword == "*MESH_TVERTLIST") {
            ctx.log.print("GO-MESH-> Reading Texture Vertex List...\n");
            read_tvert_list(model, ctx);
        } else if (keyword == "*MESH_TFACELIST") {
            ctx.log.print("GO-MESH-> Reading Texture Face List...\n");
            read_tface_list(model, ctx);
        } else if (line_opens_block(piece)) {
            skip_block(ctx.stream);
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
        if (keyword == "*NODE_NAME") {
            ctx.log.print("GO-> Name : ", ctx.value.view(), '\n');
        } else if (keyword == "*MESH") {
            ctx.log.print("GO-> Reading Mesh...\n");
            read_mesh(model, ctx);
        } else if (line_opens_block(piece)) {
            skip_block(ctx.stream);
        }
    }
}

void dispatch_top_level_line(MeshModel& model, ReaderContext& ctx) {
    const std::string_view keyword = ctx.keyword.view();
    if (keyword == "*3DSMAX_ASCIIEXPORT") {
        ctx.log.print("Version: ", ctx.value.view(), '\n');
    } else if (keyword == "*COMMENT") {
        ctx.log.print("Comment: ", ctx.value.view(), '\n');
    } else if (keyword == "*GEOMOBJECT") {
        ctx.log.print("Reading GeomObject...\n");
        read_geom_object(model, ctx);
    } else if (line_opens_block(ctx.value)) {
        skip_block(ctx.stream);
    }
}

}  // namespace

LoadResult load_ase_file(const char* path, MeshModel& model, io::ByteSink& log) {
    return load_ase_stream(io::open_for_reading(path), model, log);  // a null file is unreadable
}

LoadResult load_ase_stream(std::FILE* file, MeshModel& model, io::ByteSink& log, std::size_t block_size) {
    ReaderContext ctx(log);
    if (!ctx.stream.adopt(file, block_size)) return {LoadStatus::unreadable, {}};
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
