// SPDX-License-Identifier: MIT
// libFuzzer entry: any bytes as an ASE file, through the same reading path
// as the program (stream, structure and list readers, model), read in place
// from memory, then the SMF writer into a sink; the same bytes again through
// a read function that hands them over in small pieces into a small block,
// which must give the same log; and the same file through facetor-check, whose
// watcher and report must hold up to anything too; through facetor-split's
// and facetor-merge's rewriting (into a temporary folder removed after each
// input); and the same bytes as an SMF through facetor-export's strict
// reader, and what it accepts through two of the export writers.  Any crash,
// sanitizer report, leak or hang is a bug.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "ase/structure_readers.hpp"
#include "formats/export.hpp"
#include "formats/smf_reader.hpp"
#include "facetor/facetor.hpp"
#include "report/file_report.hpp"
#include "report/report_output.hpp"
#include "rewrite/rewrite.hpp"
#include "io/byte_sink.hpp"
#include "model/mesh_model.hpp"
#include "smf/smf_writer.hpp"

namespace {

// The input in pieces of 1 to 97 bytes, varied along it, as a pipe gives them.
struct Pieces {
    const char* data;
    std::size_t size;
    std::size_t at = 0;
    static facetor::io::Cause read(void* context, char* out, std::size_t room, std::size_t& got) {
        auto& p = *static_cast<Pieces*>(context);
        std::size_t n = 1 + (p.at * 31 + p.size) % 97;
        if (n > room) n = room;
        if (n > p.size - p.at) n = p.size - p.at;
        std::memcpy(out, p.data + p.at, n);
        p.at += n;
        got = n;
        return facetor::io::no_cause;
    }
};

// facetor's log of the bytes read through `source`, and how the reading ended.
std::string converted_log(facetor::io::ByteSource& source, facetor::LoadStatus& status) {
    std::string text;
    static char block[1 << 16];
    {
        facetor::io::ByteSink log(facetor::io::string_writer(text), block, sizeof block);
        static facetor::Conversion run;
        status = facetor::load_ase(run, source, log).status;
        run.reset();
    }  // the sink flushes into `text` as it goes
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int null_fd = ::open("/dev/null", O_WRONLY);
    const char* bytes = reinterpret_cast<const char*>(data);

    static char log_buffer[1 << 16], out_buffer[1 << 16];
    facetor::io::ByteSink log(null_fd, log_buffer, sizeof log_buffer);
    static facetor::Conversion run;  // reset below: each input is a run of its own
    facetor::model::MeshModel& model = run.model;
    facetor::io::ByteSource source;
    static_cast<void>(source.open_memory(bytes, size));  // cannot fail
    const auto result = facetor::load_ase(run, source, log);
    // Writing is a plain walk of the arrays; counts in the millions would
    // only make the run slow, not reach new code.
    const bool small = model.NumVerts + static_cast<std::int64_t>(model.NumFaces) <= 1000000;
    if (result.status == facetor::ase::LoadStatus::complete && small) {
        facetor::io::ByteSink out(null_fd, out_buffer, sizeof out_buffer);
        facetor::smf::write_smf_body(out, model, run.memo);
        static_cast<void>(out.flush());
    }
    static_cast<void>(log.flush());
    run.reset();

    if (small) {
        // Where the bytes come from changes nothing of what is read.
        facetor::io::ByteSource in_memory, in_pieces;
        Pieces pieces{bytes, size};
        static_cast<void>(in_memory.open_memory(bytes, size));
        if (in_pieces.open_reader({&Pieces::read, &pieces}, facetor::io::ByteSource::min_block) !=
            facetor::io::no_cause)
            return 0;
        facetor::LoadStatus from_memory{}, from_pieces{};
        if (converted_log(in_memory, from_memory) != converted_log(in_pieces, from_pieces) ||
            from_memory != from_pieces)
            std::abort();
    }

    // The input as a file, for the programs that take a path.
    static const int input_fd = ::memfd_create("fuzz-input", 0);
    if (::ftruncate(input_fd, 0) != 0 || ::pwrite(input_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    if (small) {
        const std::string path = "/proc/self/fd/" + std::to_string(input_fd);
        const facetor::report::FileReport report = facetor::report::check_ase_file(path.c_str());
        const std::string text = facetor::report::as_text(report) + facetor::report::as_json({report});
        if (text.empty()) std::abort();  // every report says something

        // The output file guards its temporary file against SIGALRM among
        // other signals, and libFuzzer's timer raises SIGALRM every few
        // seconds, at whichever of its threads: ignored while files are
        // written (the guard leaves an ignored signal alone), a tick is
        // missed, and libFuzzer's handler is back for the next.
        struct sigaction ignore {
        }, timer{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGALRM, &ignore, &timer);
        char folder[] = "/tmp/facetor-fuzz-XXXXXX";
        if (::mkdtemp(folder) != nullptr) {
            const std::string pieces = std::string(folder) + "/pieces", merged = std::string(folder) + "/merged.ase";
            for (bool repair : {false, true}) {
                facetor::rewrite::Options options;
                options.repair = repair;
                const auto split = facetor::rewrite::split_file(path.c_str(), pieces.c_str(), options);
                const auto merge = facetor::rewrite::merge_file(path.c_str(), merged.c_str(), options);
                if (split.messages.empty() || merge.messages.empty()) std::abort();  // each says what it did
            }
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
        ::sigaction(SIGALRM, &timer, nullptr);
    }
    // The SMF reader refuses most inputs at their first line: the seeds
    // hold facetor's own SMF files, so that mutations reach the lists.
    facetor::model::MeshModel smf;
    const facetor::formats::SmfReadResult read =
        facetor::formats::read_smf_text(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.smf", smf);
    if (read.ok == !read.error.empty()) std::abort();  // an error always says why
    if (read.ok) {
        for (const auto format : {facetor::formats::Format::glb, facetor::formats::Format::obj}) {
            const auto written = facetor::formats::write_model(format, smf, "/dev/null", {});
            if (!written.ok || written.faces_written + written.dropped_faces != smf.NumFaces) std::abort();
        }
    }
    facetor::model::release_mesh_arrays(smf);
    return 0;
}
