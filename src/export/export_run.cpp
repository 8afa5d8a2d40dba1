// SPDX-License-Identifier: MIT
#include "export/export_run.hpp"

#include <cerrno>
#include <cstdint>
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

// Counts the objects the reader enters; nothing else matters here.
class ObjectCounter final : public ase::ReaderEvents {
public:
    int objects = 0;
    void object_begins(std::uint64_t) override { ++objects; }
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

// An SMF starts with its title comment; no ASE line starts with ';'.
// Nullopt, with the open's cause, when the file cannot be opened.
std::optional<bool> looks_like_smf(const char* path, io::Cause& cause) {
    std::FILE* file = nullptr;
    cause = io::open_for_reading(path, file);
    if (cause != io::no_cause) return std::nullopt;
    const int first = std::fgetc(file);
    std::fclose(file);
    return first == ';';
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
    io::Cause cause = io::no_cause;
    const std::optional<bool> smf = looks_like_smf(args.in, cause);
    if (!smf) {
        err.print("facetor-export: cannot read ", in, ": ", io::describe(cause).c_str(), "\n");
        return 2;
    }
    int status = 0;
    // The run is about 230 KiB: on the heap.
    auto run = std::make_unique<Conversion>();
    if (*smf) {
        const formats::SmfReadResult read = formats::read_smf_file(args.in, run->model);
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
        const LoadResult loaded = load_ase_file(*run, args.in, log, &objects);
        if (loaded.status == LoadStatus::unreadable) {
            err.print("facetor-export: cannot read ", in, ": ", io::describe(loaded.cause).c_str(), "\n");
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
