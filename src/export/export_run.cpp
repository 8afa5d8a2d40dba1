// SPDX-License-Identifier: MIT
#include "export/export_run.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facetor/facetor.hpp"
#include "formats/export.hpp"
#include "formats/format.hpp"
#include "formats/scene_export.hpp"
#include "formats/smf_reader.hpp"
#include "io/platform.hpp"
#include "pictures/picture.hpp"
#include "program/options.hpp"
#include "report/file_report.hpp"
#include "report/verdict.hpp"

namespace facetor::exporting {

namespace {

// Writes an ASE or SMF input in another format. run_export calls export_all, which parses the
// arguments, refuses an OUT that is IN, opens the input once and chooses a path by its first byte,
// the format and --mesh. An SMF or facetor's own mesh is read into a Conversion and handed to
// write_model; a whole scene goes through export_scene, which writes and reports by itself.
// Failures and warnings go to the error stream, the closing summary to the output stream, and the
// verdicts of reading and writing end as exit status 0, 1 or 2.
enum Key { format_key, ascii_key, up_key, view_key, mesh_key, textures_key };

// Each row ends in a comma and the last comma is then turned into the full stop, so rows a and b
// with texts x and y give " a (x), b (y).". The table must have a row, since back() needs a
// character to replace.
std::string format_list() {
    std::string text;
    for (const formats::FormatRow& row : formats::format_table)
        text.append(" ").append(row.name).append(" (").append(row.what).append("),");
    text.back() = '.';
    return text.append(" By default the format OUT's extension names.");
}

// Names the first row of the views table as the default. That holds only while ExportOptions
// starts with the same view, because nothing here sets one when --view is not given.
std::string view_list() {
    return pictures::view_names_list().append("; ").append(pictures::views[0].name).append(" by default.");
}

// The key of each row is what `take` in parse_arguments switches on, so a new option needs a row,
// a Key and a case. The format and view rows give a function for their list, as that text is built
// at run time from other tables and a constexpr table cannot hold it.
constexpr program::Option options[] = {
    {"format", 'f', "FORMAT", "The format of OUT:", format_key, format_list},
    {"ascii", 0, "", "Writes PLY as text, not binary.", ascii_key},
    {"up", 0, "y|z",
     "The axis that points up in OUT: y by default for glTF and OBJ, as their readers take them; z for the others, "
     "as in the input.",
     up_key},
    {"view", 0, "VIEW", "The picture's view (svg, png): ", view_key, view_list},
    {"mesh", 0, "",
     "Writes the mesh facetor converts alone, as facetor's SMF holds it, not the whole scene of an ASE input "
     "(svg, png and smf-garland always hold that mesh).",
     mesh_key},
    {"textures", 0, "DIR",
     "Looks for the scene's texture files in DIR too, after the input's own folder; may be given several times, "
     "searched in that order.",
     textures_key},
};

// The exit statuses told here are produced in export_scene, export_all and run_export; a change
// there has to be made in this text too.
constexpr program::Usage usage = {
    "Usage: facetor-export [-f FORMAT] [--ascii] [--up y|z] [--view VIEW] [--mesh] [--textures DIR]... [--] IN OUT\n",
    "Writes IN to OUT in FORMAT, through a temporary file: OUT is whole or as it\n"
    "was.  From an ASE file, glb, gltf, obj and ply get its whole scene (every\n"
    "object with its name, place, materials, textures, normals and colours);\n"
    "with --mesh, and in the other formats, the mesh that facetor converts.  An\n"
    "SMF that facetor wrote is written as its mesh.\n",
    options,
    "Exit status:\n"
    "  0  exported in full: nothing of the input left out\n"
    "  1  exported, but something is lost: of a scene, a part of the file not read,\n"
    "     a texture not found or not read (each is printed); of facetor's mesh,\n"
    "     facetor-check's verdict on the file (its warnings are printed); faces or\n"
    "     vertices left out\n"
    "  2  nothing written: a usage error, an input that cannot be read, is no ASE\n"
    "     text or no valid SMF, an output that is the input or cannot be written,\n"
    "     out of memory\n",
};

// Filled by parse_arguments and complete only when that returns Parsed::run: then `format` has a
// value and both paths are set, which is why the later code dereferences them without a test.
struct Arguments {
    std::optional<formats::Format> format;
    formats::ExportOptions options;
    bool mesh = false;
    std::vector<std::string> texture_folders;
    // Neither path is owned: both are the pointers that read_command_line put in its list of
    // operands, so those strings must outlive the export.
    const char* in = nullptr;
    const char* out = nullptr;
};

// Parsed::run with the arguments taken, else what was done (the message written).
program::Parsed parse_arguments(int argc, const char* const* argv, Arguments& args, program::Streams streams) {
    constexpr program::ProgramId self = program::ProgramId::exporting;
    // Handed to read_command_line to take in one option at a time. It returns false only for a
    // value it refuses, after printing why, or for a key it does not know.
    const auto take = [&](int key, const char* value) {
        // A string_view must not be built from a null pointer, so an option that comes without a
        // value gets an empty one.
        const std::string_view v = value != nullptr ? value : "";
        switch (static_cast<Key>(key)) {
            case format_key:
                // Assigned before it is tested, so when -f is repeated the last one replaces the
                // earlier.
                args.format = formats::parse_format_name(v);
                if (!args.format)
                    streams.err.print("facetor-export: unknown format ", v, " (", formats::format_names_list(), ")\n");
                return args.format.has_value();
            case ascii_key:
                args.options.ascii = true;
                return true;
            case up_key:
                if (v == "y" || v == "z") {
                    args.options.up = v == "y" ? formats::UpAxis::y : formats::UpAxis::z;
                    return true;
                }
                streams.err.print("facetor-export: --up takes y or z, not ", v, "\n");
                return false;
            case view_key:
                if (pictures::parse_view(v, args.options.view)) return true;
                streams.err.print("facetor-export: --view takes ", pictures::view_names_list(), ", not ", v, "\n");
                return false;
            case mesh_key:
                args.mesh = true;
                return true;
            case textures_key:
                if (v.empty()) {
                    streams.err.print("facetor-export: --textures takes a folder, not an empty name\n");
                    return false;
                }
                // Appended in the order given, which is the search order the help promises.
                args.texture_folders.emplace_back(v);
                return true;
        }
        // Reached only by a key outside the enum: each case above returns. With no default label,
        // a compiler can still warn about a Key that has no case.
        return false;
    };
    std::vector<const char*> paths;
    const program::Parsed parsed = program::read_command_line(self, usage, argc, argv, take, paths, streams);
    if (parsed != program::Parsed::run) return parsed;
    // Tested before paths[0] and paths[1] are read, as the list may be shorter than two.
    if (paths.size() != 2) {
        program::usage_error(self, usage, paths.size() > 2 ? "one input and one output, not more" : "IN and OUT wanted",
                             streams);
        return program::Parsed::usage_error;
    }
    args.in = paths[0];
    args.out = paths[1];
    // OUT's extension is asked only when -f was not given, so "-f ply" with an OUT named x.obj
    // writes PLY into x.obj.
    if (!args.format) args.format = formats::format_of_path(args.out);
    if (!args.format) {
        streams.err.write("facetor-export: cannot tell the format from the name " + std::string(args.out) +
                          ": give -f FORMAT (" + formats::format_names_list() + ")\n");
        return program::Parsed::usage_error;
    }
    return program::Parsed::run;
}

// Reads an ASE input into `run` from `source`, as facetor reads it, with
// facetor-check's report on it; the verdict of the check, or failed (with the
// message written) when the input cannot be read or is no ASE text.
// With `losses` false the check only refuses what is no ASE text: the
// scene is written, not facetor's mesh, and its own reading tells what is lost.
report::Verdict read_ase(Conversion& run, io::ByteSource& source, const char* in, io::ByteSink& err,
                         bool losses = true) {
    // The loader wants a log, but its lines do not belong in this program's output. This sink has
    // no real descriptor (-1) and is marked as failed before use, so they are dropped.
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();
    LoadResult loaded;
    const report::FileReport checked = report::check_and_load(run, source, in, log, loaded);
    const std::string_view name = in;
    // The load status is looked at before the report: the cause of a failed read is in `loaded`,
    // and the report's findings matter only for an input that was read.
    if (loaded.status == LoadStatus::unreadable) {
        err.print("facetor-export: ", name, ": cannot read it: ", io::describe(loaded.cause).c_str(), "\n");
        return report::Verdict::failed;
    }
    if (loaded.status == LoadStatus::out_of_memory) {
        err.print("facetor-export: ", name, ": a count line asks for more memory than there is\n");
        return report::Verdict::failed;
    }
    // A null pointer means that the check found ASE text. Otherwise the input is refused even
    // though its load completed, since a file of another kind can load without an error and give
    // an empty or senseless mesh.
    if (const report::Warning* w = report::not_ase_text(checked)) {
        err.write("facetor-export: " + checked.file + ": " + w->text + " [" + w->kind + "]: nothing written\n");
        return report::Verdict::failed;
    }
    // Here `complete` means only "not refused": the caller that passes false compares the result
    // with `failed` and nothing else.
    if (!losses) return report::Verdict::complete;
    // What is written is facetor's mesh: it loses what facetor-check says
    // the conversion loses, and the status says so.
    for (const report::Loss& loss : report::losses(checked))
        err.write("facetor-export: warning: " + loss.text + "\nfacetor-export: note: hint: " +
                  report::info_of(loss.kind).hint + "\n");
    return report::verdict_of(checked);
}

// An ASE input's whole scene to OUT: read by its braces as it streams in,
// once, made an asset, written.  The status: 0 when OUT carries the
// whole scene, 1 when a part is lost (each said), 2 nothing written.
int export_scene(const Arguments& args, io::ByteSource& source, program::Streams streams) {
    io::ByteSink& err = streams.err;
    const std::string_view in = args.in;
    formats::SceneExportOptions scene_options;
    scene_options.ascii = args.options.ascii;
    scene_options.up = args.options.up;
    scene_options.texture_folders = args.texture_folders;
    // What is no ASE text is refused as facetor-check refuses it, in its
    // words: a file whose header the braces did not find, or with a NUL
    // byte, is checked by facetor's own reader (a file the scene reads as
    // ASE needs no second reading).
    scene_options.accept_odd_text = [&](std::string_view text) {
        // The text is checked from memory because `source` is a stream that is read once, and may
        // be a pipe that cannot be read again.
        io::ByteSource memory;
        static_cast<void>(memory.open_memory(text.data(), text.size()));
        // A run of its own, used for the verdict and dropped when the lambda returns; its mesh is
        // not what gets exported.
        auto run = std::make_unique<Conversion>();
        return read_ase(*run, memory, args.in, err, false) != report::Verdict::failed;
    };
    const formats::SceneExport exported =
        formats::export_ase_scene(source, formats::file_size_of(args.in), in, *args.format, args.out, scene_options);
    if (exported.verdict == report::Verdict::failed) {
        // read_ase prints its refusal itself when accept_odd_text turns a text down, so an empty
        // error must not add a bare line after it.
        if (!exported.error.empty()) err.write("facetor-export: " + exported.error + "\n");
        return 2;
    }
    for (const std::string& w : exported.warnings) err.write("facetor-export: warning: " + w + "\n");
    for (const std::string& n : exported.notes) err.write("facetor-export: note: " + n + "\n");
    const formats::SceneResult& written = exported.written;
    // Only a note: the status comes from the verdict alone, so a scene without faces can still end
    // with 0.
    if (written.triangles == 0)
        err.print("facetor-export: note: ", in, " gives no face to export; ", std::string_view(args.out),
                  " holds no mesh\n");
    // counted is given both word forms, so one mesh reads "1 mesh" and two read "2 meshes".
    streams.out.write(std::string(in) + " exported to " + args.out + " (" +
                      std::string(formats::format_name(*args.format)) + " scene: " +
                      report::counted(written.nodes, "node", "nodes") + ", " +
                      report::counted(written.meshes, "mesh", "meshes") + ", " +
                      report::counted(written.materials, "material", "materials") + ", " +
                      report::counted(written.textures, "texture", "textures") + ", " +
                      report::counted(written.triangles, "triangle", "triangles") + ")\n");
    return report::exit_status(exported.verdict);
}

int export_all(int argc, const char* const* argv, program::Streams streams) {
    io::ByteSink& out = streams.out;
    io::ByteSink& err = streams.err;
    Arguments args;
    // Holds a status when parsing has already settled the run, as after a usage error; it is empty
    // for Parsed::run, and only then are the arguments used.
    if (const auto early = program::early_status(program::ProgramId::exporting, parse_arguments(argc, argv, args, streams)))
        return *early;
    const std::string_view in = args.in;
    // Asked before anything is opened or written, so that a finished OUT cannot take the place of
    // the input.
    if (report::same_file(args.in, args.out)) {
        err.print("facetor-export: ", std::string_view(args.out), ": is the input itself: nothing written\n");
        return 2;
    }
    // Opened and read once (a pipe too), whichever reader reads it.
    io::ByteSource source;
    if (const io::Cause c = source.open_path(args.in); c != io::no_cause) {
        err.print("facetor-export: ", in, ": cannot read it: ", io::describe(c).c_str(), "\n");
        return 2;
    }
    // An SMF starts with its title comment; no ASE line starts with ';'.
    source.want(1);
    // Looks at the first byte without consuming it, so the chosen reader still starts at the
    // beginning. An empty input has no byte available, counts as no SMF and is left to the ASE
    // paths to judge.
    const bool smf = source.available() > 0 && source.data()[0] == ';';
    // Stays so for an SMF, whose reader either succeeds or ends the run; only the ASE mesh path
    // and the writer can make it worse.
    report::Verdict verdict = report::Verdict::complete;
    // The run is about 230 KiB: on the heap.
    auto run = std::make_unique<Conversion>();
    // Tested before the scene path, so an SMF is written as its mesh even when the format could
    // hold a scene and --mesh was not given.
    if (smf) {
        const formats::SmfReadResult read =
            formats::read_smf_source(source, in, run->model, formats::file_size_of(args.in));
        if (!read.ok) {
            err.print("facetor-export: ");
            err.write(read.error);
            err.print("\n");
            return 2;
        }
    } else if (!args.mesh && formats::writes_scenes(*args.format)) {
        // The scene path does not use this run, so its memory is given back first; accept_odd_text
        // makes another if it needs one.
        run.reset();
        return export_scene(args, source, streams);
    } else {
        // Taken with --mesh, or for a format that holds no scene. The losses are wanted here, so
        // the verdict already carries what the conversion leaves out.
        verdict = read_ase(*run, source, args.in, err);
        if (verdict == report::Verdict::failed) return 2;
    }
    const formats::ExportResult written = formats::write_model(*args.format, run->model, args.out, args.options);
    if (written.verdict == report::Verdict::failed) {
        err.print("facetor-export: ");
        err.write(written.error);
        err.print("\n");
        return 2;
    }
    // Unlike `failed`, this leaves an OUT in place: the run goes on to its summary and ends with
    // status 1 instead of 2.
    if (written.verdict == report::Verdict::lost) {
        err.write("facetor-export: warning: left out " + report::counted(written.dropped_faces, "face", "faces") +
                  " (a corner outside the vertex list or on a left-out vertex, or a texture value "
                  "that is not finite) and " +
                  report::counted(written.dropped_vertices, "vertex", "vertices") +
                  " (a NaN or infinite coordinate)\n");
    }
    // Keeps the graver of the two: a read that lost something and a write that lost nothing still
    // give 1, and so does the reverse.
    verdict = report::worse(verdict, written.verdict);
    if (written.faces_written == 0) {
        // Nothing of the input is lost (the verdict says so), but most
        // likely not what was meant.
        err.print("facetor-export: note: ", in, " gives no face to export; ", std::string_view(args.out),
                  " holds no mesh\n");
    }
    // Gives the counts the writer reports, not those of the input, so faces and vertices left out
    // are not in them.
    out.write(std::string(in) + " exported to " + args.out + " (" + std::string(formats::format_name(*args.format)) +
              ": " + report::counted(written.vertices_written, "vertex", "vertices") + ", " +
              report::counted(written.faces_written, "triangle", "triangles") + ")\n");
    return report::exit_status(verdict);
}

}  // namespace

// The summary may still sit in the buffer when export_all returns, so the flush decides the final
// status: if it fails, 2 replaces whatever the export returned.
int run_export(int argc, const char* const* argv, program::Streams streams) {
    const int status = export_all(argc, argv, streams);
    // Kept in a variable so that the error stream is flushed as well, even when the output stream
    // has failed.
    const bool written = streams.out.flush() == io::no_cause;
    static_cast<void>(streams.err.flush());  // the entry tells a failed error stream
    return written ? status : 2;
}

}  // namespace facetor::exporting
