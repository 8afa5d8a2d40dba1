// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file, through the same reading path
// as the program (stream, structure and list readers, model), read in place
// from memory, then the SMF writer into a string sink; the same bytes again
// through a read function that hands them over in small pieces into a small
// block, which must give the same log and the same SMF; and the same bytes
// through facetor-check's read (its watcher and report, as text and JSON),
// which must agree with the conversion on what the SMF holds.  Everything
// stays in memory: no file, no signal handler, so a run is a parse and a
// write.  The brace reading and the rewriting are fuzz_scene's, the strict
// SMF reader is fuzz_smf's.  Any crash, sanitizer report, leak or hang is a
// bug.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "facetor/facetor.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "support.hpp"
#include "model/mesh_model.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "smf/smf_writer.hpp"

namespace {

struct Converted {
    facetor::LoadStatus status{};
    std::string log, smf;
    std::int64_t vertices = 0, faces = 0;
};

// What facetor makes of the bytes read through `source`: its log and, when
// the mesh is not huge, the SMF body.  Writing is a plain walk of the
// arrays; counts in the millions would only make the run slow, not reach
// new code.
Converted convert(facetor::io::ByteSource& source) {
    Converted c;
    static char block[1 << 16];
    static facetor::Conversion run;  // reset below: each input is a run of its own
    {
        facetor::io::ByteSink log(facetor::io::string_writer(c.log), block, sizeof block);
        c.status = facetor::load_ase(run, source, log).status;
    }  // the sink flushes into the string as it goes
    c.vertices = run.model.NumVerts;
    c.faces = run.model.NumFaces;
    if (c.status == facetor::LoadStatus::complete && c.vertices + c.faces <= 100000) {
        facetor::io::ByteSink out(facetor::io::string_writer(c.smf), block, sizeof block);
        facetor::smf::write_smf_body(out, run.model, run.memo);
    }
    run.reset();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);

    facetor::io::ByteSource in_memory;
    static_cast<void>(in_memory.open_memory(bytes, size));  // cannot fail
    const Converted whole = convert(in_memory);

    // Where the bytes come from changes nothing of what is read.
    if (whole.vertices + whole.faces <= 1000000) {
        facetor::io::ByteSource in_pieces;
        facetor::fuzz::Pieces pieces{bytes, size};
        if (in_pieces.open_reader(pieces.reader(), facetor::io::ByteSource::min_block) !=
            facetor::io::no_cause)
            return 0;
        const Converted piecewise = convert(in_pieces);
        if (piecewise.status != whole.status || piecewise.log != whole.log || piecewise.smf != whole.smf)
            std::abort();

        // facetor-check reads the same bytes once for its report and the mesh.
        static facetor::Conversion run;
        std::string log;
        facetor::ase::LoadResult loaded{};
        const facetor::report::FileReport report =
            facetor::fuzz::check_in_memory(run, {bytes, size}, "fuzz.ase", log, loaded);
        run.reset();
        if (loaded.status != whole.status || log != whole.log) std::abort();  // the check's read is facetor's
        if (report.smf_written && (report.smf_vertices != whole.vertices || report.smf_faces != whole.faces))
            std::abort();  // the report's counts are the SMF's
        // Every report says something.  The JSON escapes each string a
        // byte at a time, which made it a third of a run: written for one
        // input in four, which reaches its paths as well.
        if (facetor::report::as_text(report).empty()) std::abort();
        if (size % 4 == 0 && facetor::report::as_json({report}).empty()) std::abort();
    }
    return 0;
}
