// SPDX-License-Identifier: MIT
#include "export/export_run.hpp"

#include <cstdint>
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
    "  0  exported in full\n"
    "  1  exported with warnings: faces or vertices left out, an ASE of several\n"
    "     objects, no face to export\n"
    "  2  nothing written: a usage error, an input that cannot be read or is no\n"
    "     valid SMF, an output that cannot be written, out of memory\n",
};

struct Arguments {
    std::optional<formats::Format> format;
    formats::ExportOptions options;
    const char* in = nullptr;
    const char* out = nullptr;
};

// Counts the objects the reader enters; nothing else matters here.
class ObjectCounter final : public ase::ReaderEvents {
public:
    int objects = 0;
    void object_begins(std::uint64_t) override { ++objects; }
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

int export_all(int argc, const char* const* argv, program::Streams streams) {
    io::ByteSink& out = streams.out;
    io::ByteSink& err = streams.err;
    Arguments args;
    if (const auto early = program::early_status(program::ProgramId::exporting, parse_arguments(argc, argv, args, streams)))
        return *early;
    const std::string_view in = args.in;
    // Opened and read once (a pipe too), whichever reader reads it.
    io::ByteSource source;
    if (const io::Cause c = source.open_path(args.in); c != io::no_cause) {
        err.print("facetor-export: ", in, ": cannot read it: ", io::describe(c).c_str(), "\n");
        return 2;
    }
    // An SMF starts with its title comment; no ASE line starts with ';'.
    source.want(1);
    const bool smf = source.available() > 0 && source.data()[0] == ';';
    int status = 0;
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
        char discard[io::ByteSink::min_capacity];
        io::ByteSink log(-1, discard, sizeof discard);
        log.fail();
        ObjectCounter objects;
        const LoadResult loaded = load_ase(*run, source, log, &objects);
        if (loaded.status == LoadStatus::unreadable) {
            err.print("facetor-export: ", in, ": cannot read it: ", io::describe(loaded.cause).c_str(), "\n");
            return 2;
        }
        if (loaded.status == LoadStatus::out_of_memory) {
            err.print("facetor-export: ", in, ": a count line asks for more memory than there is\n");
            return 2;
        }
        if (objects.objects > 1) {
            err.print("facetor-export: warning: ", in, " holds ", static_cast<std::int32_t>(objects.objects),
                      " objects; exported is what facetor converts (the last object's mesh).  "
                      "facetor-merge makes one object of them all.\n");
            status = 1;
        }
    }
    const formats::ExportResult written = formats::write_model(*args.format, run->model, args.out, args.options);
    if (!written.ok) {
        err.print("facetor-export: ");
        err.write(written.error);
        err.print("\n");
        return 2;
    }
    if (written.dropped_faces != 0 || written.dropped_vertices != 0) {
        err.write("facetor-export: warning: left out " + std::to_string(written.dropped_faces) +
                  " faces (a corner outside the vertex list or on a left-out vertex, or a texture value "
                  "that is not finite) and " +
                  std::to_string(written.dropped_vertices) + " vertices (a NaN or infinite coordinate)\n");
        status = 1;
    }
    if (written.faces_written == 0) {
        // A valid file, but most likely not what was meant (a file that is
        // no ASE export reads as one without a mesh).
        err.print("facetor-export: warning: ", in, " gives no face to export; ", std::string_view(args.out),
                  " holds no mesh\n");
        status = 1;
    }
    out.write(std::string(in) + " exported to " + args.out + " (" + std::string(formats::format_name(*args.format)) +
              ": " + std::to_string(written.vertices_written) + " vertices, " + std::to_string(written.faces_written) +
              " triangles)\n");
    return status;
}

}  // namespace

int run_export(int argc, const char* const* argv, program::Streams streams) {
    const int status = export_all(argc, argv, streams);
    const bool written = streams.out.flush() == io::no_cause;
    static_cast<void>(streams.err.flush());  // the entry tells a failed error stream
    return written ? status : 2;
}

}  // namespace facetor::exporting
