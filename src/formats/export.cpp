// SPDX-License-Identifier: MIT
#include "formats/export.hpp"

#include <new>

#include "formats/writers.hpp"

namespace facetor::formats {

// The cases return from inside the try block, so a bad_alloc thrown while a writer works ends up
// as an ordinary failed result. The switch has no default, which lets the compiler report an
// enumerator without a case.
ExportResult write_model(Format format, const model::MeshModel& model, const char* path, const ExportOptions& options) {
    try {
        switch (format) {
            case Format::obj:
                return detail::write_obj(model, path, options);
            case Format::ply:
                return detail::write_ply(model, path, options);
            case Format::glb:
                return detail::write_gltf(model, path, options, true);
            case Format::gltf:
                return detail::write_gltf(model, path, options, false);
            case Format::smf_garland:
                return detail::write_garland_smf(model, path, options);
            // Both pictures come from one writer; the last argument is true for svg and false for
            // png.
            case Format::svg:
            case Format::png:
                return detail::write_picture(model, path, options, format == Format::svg);
        }
    } catch (const std::bad_alloc&) {
        // A new result already has the verdict failed, so only the error text has to be filled in.
        ExportResult result;
        result.error = std::string(path) + ": cannot write it: out of memory";
        return result;
    }
    // Reached only when the value is none of the enumerators, for instance one cast from an
    // integer.
    ExportResult result;
    result.error = "unknown format";
    return result;
}

bool writes_scenes(Format format) {
    switch (format) {
        case Format::obj:
        case Format::ply:
        case Format::glb:
        case Format::gltf:
            return true;
        case Format::smf_garland:
        case Format::svg:
        case Format::png:
            return false;
    }
    // A value outside the enumeration counts as holding no scene, in step with write_scene, which
    // fails on it.
    return false;
}

SceneResult write_scene(Format format, const asset::Asset& asset, const char* path, const SceneOptions& options) {
    try {
        switch (format) {
            case Format::obj:
                return detail::write_obj_scene(asset, path, options);
            case Format::ply:
                return detail::write_ply_scene(asset, path, options);
            case Format::glb:
                return detail::write_gltf_scene(asset, path, options, true);
            case Format::gltf:
                return detail::write_gltf_scene(asset, path, options, false);
            // These leave the switch rather than return, and so share the error below with a value
            // outside the enumeration. For svg and "out.svg" it reads "out.svg: svg holds one
            // mesh, not a scene".
            case Format::smf_garland:
            case Format::svg:
            case Format::png:
                break;
        }
    } catch (const std::bad_alloc&) {
        SceneResult result;
        result.error = std::string(path) + ": cannot write it: out of memory";
        return result;
    }
    SceneResult result;
    result.error = std::string(path) + ": " + std::string(format_name(format)) + " holds one mesh, not a scene";
    return result;
}

}  // namespace facetor::formats
