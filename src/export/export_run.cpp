// SPDX-License-Identifier: MIT
#include "export/export_run.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "facetor/facetor.hpp"
#include "formats/export.hpp"
#include "formats/format.hpp"
#include "formats/smf_reader.hpp"
#include "io/platform.hpp"
#include "pictures/picture.hpp"
#include "report/file_report.hpp"
#include "report/verdict.hpp"

namespace facetor::exporting {

namespace {

constexpr const char* usage =
    "Usage: facetor-export [-f FORMAT] [--ascii] [--up y|z] [--view VIEW] IN OUT\n"
    "Writes the mesh of IN (an ASE file, converted as facetor converts it, or an\n"
    "SMF that facetor wrote) to OUT in FORMAT: obj, ply, glb, gltf, smf-garland,\n"
    "or a picture: svg, png (by default from OUT's extension).  --ascii: text PLY.\n"
    "--up: the axis that points up in OUT (glTF: y by default; the others: z, as\n"
    "in the input).  --view: the picture's view, three-quarter (the default), top,\n"
    "front, side or iso.\n"
    "Status: 0 done, 1 done with warnings, 2 failed.\n";

struct Arguments {
    std::optional<formats::Format> format;
    formats::ExportOptions options;
    const char* in = nullptr;
    const char* out = nullptr;
};

// False, with the message written, on a usage error.
bool parse_arguments(int argc, const char* const* argv, Arguments& args, io::ByteSink& err, bool& help) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view option) -> const char* {
            if (i + 1 < argc) return argv[++i];
            err.print("facetor-export: ", option, " needs a value\n", usage);
            return nullptr;
        };
        if (!options_end && (arg == "-f" || arg == "--format")) {
            const char* name = value(arg);
            if (name == nullptr) return false;
            args.format = formats::parse_format_name(name);
            if (!args.format) {
                err.print("facetor-export: unknown format ", std::string_view(name), " (", formats::format_names_list(),
                          ")\n");
                return false;
            }
        } else if (!options_end && arg == "--ascii") {
            args.options.ascii = true;
        } else if (!options_end && arg == "--up") {
            const char* axis = value(arg);
            if (axis == nullptr) return false;
            const std::string_view a = axis;
            if (a == "y") {
                args.options.up = formats::UpAxis::y;
            } else if (a == "z") {
                args.options.up = formats::UpAxis::z;
            } else {
                err.print("facetor-export: --up takes y or z, not ", a, "\n");
                return false;
            }
        } else if (!options_end && arg == "--view") {
            const char* view = value(arg);
            if (view == nullptr) return false;
            if (!pictures::parse_view(view, args.options.view)) {
                err.print("facetor-export: --view takes three-quarter, top, front, side or iso, not ",
                          std::string_view(view), "\n");
                return false;
            }
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            help = true;
            return true;
        } else if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && arg.size() > 1 && arg.starts_with('-')) {
            err.print("facetor-export: unknown option ", arg, "\n", usage);
            return false;
        } else if (args.in == nullptr) {
            args.in = argv[i];
        } else if (args.out == nullptr) {
            args.out = argv[i];
        } else {
            err.print("facetor-export: one input and one output, not more\n", usage);
            return false;
        }
    }
    if (args.out == nullptr) {
        err.print(usage);
        return false;
    }
    if (!args.format) args.format = formats::format_of_path(args.out);
    if (!args.format) {
        err.write("facetor-export: cannot tell the format from the name " + std::string(args.out) +
                  ": give -f FORMAT (" + formats::format_names_list() + ")\n");
        return false;
    }
    return true;
}

// Reads an ASE input into `run`, as facetor reads it, with facetor-check's
// report on it; the verdict of the check, or failed (with the message
// written) when the input cannot be read or is no ASE text.
report::Verdict read_ase(Conversion& run, io::ByteSource& source, const char* in, io::ByteSink& err) {
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();
    LoadResult loaded;
    const report::FileReport checked = report::check_and_load(run, source, in, log, loaded);
    const std::string_view name = in;
    if (loaded.status == LoadStatus::unreadable) {
        err.print("facetor-export: cannot read ", name, ": ", io::describe(loaded.cause).c_str(), "\n");
        return report::Verdict::failed;
    }
    if (loaded.status == LoadStatus::out_of_memory) {
        err.print("facetor-export: ", name, ": a count line asks for more memory than there is\n");
        return report::Verdict::failed;
    }
    if (const report::Warning* w = report::not_ase_text(checked)) {
        err.write("facetor-export: " + checked.file + ": " + w->text + " [" + w->kind + "]: nothing written\n");
        return report::Verdict::failed;
    }
    // What is written is facetor's mesh: it loses what facetor-check says
    // the conversion loses, and the status says so.
    for (const report::Loss& loss : report::losses(checked))
        err.write("facetor-export: warning: " + loss.text + "\nfacetor-export: note: hint: " +
                  report::info_of(loss.kind).hint + "\n");
    return report::verdict_of(checked);
}

int export_all(int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err) {
    Arguments args;
    bool help = false;
    if (!parse_arguments(argc, argv, args, err, help)) return 2;
    if (help) {
        out.print(usage);
        return 0;
    }
    const std::string_view in = args.in;
    if (report::same_file(args.in, args.out)) {
        err.print("facetor-export: ", std::string_view(args.out), " is the input itself: nothing written\n");
        return 2;
    }
    // Opened and read once (a pipe too), whichever reader reads it.
    io::ByteSource source;
    if (const io::Cause c = source.open_path(args.in); c != io::no_cause) {
        err.print("facetor-export: cannot read ", in, ": ", io::describe(c).c_str(), "\n");
        return 2;
    }
    // An SMF starts with its title comment; no ASE line starts with ';'.
    source.want(1);
    const bool smf = source.available() > 0 && source.data()[0] == ';';
    report::Verdict verdict = report::Verdict::complete;
    // The run is about 230 KiB: on the heap.
    auto run = std::make_unique<Conversion>();
    if (smf) {
        const formats::SmfReadResult read =
            formats::read_smf_source(source, in, run->model, formats::file_size_of(args.in));
        if (!read.ok) {
            err.print("facetor-export: ");
            err.write(read.error);
            err.print("\n");
            return 2;
        }
    } else {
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
    if (written.verdict == report::Verdict::lost) {
        err.write("facetor-export: warning: left out " + report::counted(written.dropped_faces, "face", "faces") +
                  " (a corner outside the vertex list or on a left-out vertex, or a texture value "
                  "that is not finite) and " +
                  report::counted(written.dropped_vertices, "vertex", "vertices") +
                  " (a NaN or infinite coordinate)\n");
    }
    verdict = report::worse(verdict, written.verdict);
    if (written.faces_written == 0) {
        // Nothing of the input is lost (the verdict says so), but most
        // likely not what was meant.
        err.print("facetor-export: note: ", in, " gives no face to export; ", std::string_view(args.out),
                  " holds no mesh\n");
    }
    out.write(std::string(in) + " exported to " + args.out + " (" + std::string(formats::format_name(*args.format)) +
              ": " + report::counted(written.vertices_written, "vertex", "vertices") + ", " +
              report::counted(written.faces_written, "triangle", "triangles") + ")\n");
    return report::exit_status(verdict);
}

}  // namespace

int run_export(int argc, const char* const* argv, io::ByteSink& out, io::ByteSink& err) {
    int status;
    try {
        status = export_all(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        err.print("facetor-export: out of memory\n");
        status = 2;
    }
    const bool written = out.flush() == io::no_cause;
    static_cast<void>(err.flush());
    return written ? status : 2;
}

}  // namespace facetor::exporting
