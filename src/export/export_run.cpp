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
#include "formats/smf_reader.hpp"
#include "io/platform.hpp"
#include "pictures/picture.hpp"
#include "program/options.hpp"
#include "report/file_report.hpp"
#include "report/verdict.hpp"

namespace facetor::exporting {

namespace {

enum Key { format_key, ascii_key, up_key, view_key };

std::string format_list() {
    std::string text;
    for (const formats::FormatRow& row : formats::format_table)
        text.append(" ").append(row.name).append(" (").append(row.what).append("),");
    text.back() = '.';
    return text.append(" By default the format OUT's extension names.");
}

std::string view_list() {
    return pictures::view_names_list().append("; ").append(pictures::views[0].name).append(" by default.");
}

constexpr program::Option options[] = {
    {"format", 'f', "FORMAT", "The format of OUT:", format_key, format_list},
    {"ascii", 0, "", "Writes PLY as text, not binary.", ascii_key},
    {"up", 0, "y|z",
     "The axis that points up in OUT: glTF y by default, as glTF wants it; the others z, as in the input.", up_key},
    {"view", 0, "VIEW", "The picture's view (svg, png): ", view_key, view_list},
};

constexpr program::Usage usage = {
    "Usage: facetor-export [-f FORMAT] [--ascii] [--up y|z] [--view VIEW] [--] IN OUT\n",
    "Writes the mesh of IN (an ASE file, converted as facetor converts it, or an\n"
    "SMF that facetor wrote) to OUT in FORMAT, through a temporary file: OUT is\n"
    "whole or as it was.\n",
    options,
    "Exit status:\n"
    "  0  exported in full: nothing of the input left out\n"
    "  1  exported, but something is lost: from an ASE file facetor-check's verdict\n"
    "     on it (its warnings are printed), or faces or vertices left out\n"
    "  2  nothing written: a usage error, an input that cannot be read, is no ASE\n"
    "     text or no valid SMF, an output that is the input or cannot be written,\n"
    "     out of memory\n",
};

struct Arguments {
    std::optional<formats::Format> format;
    formats::ExportOptions options;
    const char* in = nullptr;
    const char* out = nullptr;
};

// Parsed::run with the arguments taken, else what was done (the message written).
program::Parsed parse_arguments(int argc, const char* const* argv, Arguments& args, program::Streams streams) {
    constexpr program::ProgramId self = program::ProgramId::exporting;
    const auto take = [&](int key, const char* value) {
        const std::string_view v = value != nullptr ? value : "";
        switch (static_cast<Key>(key)) {
            case format_key:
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
        }
        return false;
    };
    std::vector<const char*> paths;
    const program::Parsed parsed = program::read_command_line(self, usage, argc, argv, take, paths, streams);
    if (parsed != program::Parsed::run) return parsed;
    if (paths.size() != 2) {
        program::usage_error(self, usage, paths.size() > 2 ? "one input and one output, not more" : "IN and OUT wanted",
                             streams);
        return program::Parsed::usage_error;
    }
    args.in = paths[0];
    args.out = paths[1];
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
report::Verdict read_ase(Conversion& run, io::ByteSource& source, const char* in, io::ByteSink& err) {
    char discard[io::ByteSink::min_capacity];
    io::ByteSink log(-1, discard, sizeof discard);
    log.fail();
    LoadResult loaded;
    const report::FileReport checked = report::check_and_load(run, source, in, log, loaded);
    const std::string_view name = in;
    if (loaded.status == LoadStatus::unreadable) {
        err.print("facetor-export: ", name, ": cannot read it: ", io::describe(loaded.cause).c_str(), "\n");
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

int export_all(int argc, const char* const* argv, program::Streams streams) {
    io::ByteSink& out = streams.out;
    io::ByteSink& err = streams.err;
    Arguments args;
    if (const auto early = program::early_status(program::ProgramId::exporting, parse_arguments(argc, argv, args, streams)))
        return *early;
    const std::string_view in = args.in;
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

int run_export(int argc, const char* const* argv, program::Streams streams) {
    const int status = export_all(argc, argv, streams);
    const bool written = streams.out.flush() == io::no_cause;
    static_cast<void>(streams.err.flush());  // the entry tells a failed error stream
    return written ? status : 2;
}

}  // namespace facetor::exporting
