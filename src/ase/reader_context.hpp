// SPDX-License-Identifier: MIT
// What every ASE block reader shares along the descent: the line stream,
// the keyword and value buffers that each line is split into, the log, the
// run's texture vertex table, and the way to stop the whole reading when a
// mesh cannot be held in memory.
#pragma once

#include <string_view>

#include "ase/line_scanner.hpp"
#include "ase/line_stream.hpp"
#include "ase/reader_events.hpp"
#include "io/byte_sink.hpp"
#include "model/mesh_model.hpp"

namespace facetor::ase {

struct ReaderContext {
    ReaderContext(io::ByteSource& source, io::ByteSink& log_sink, model::TextureVertexTable& table)
        : stream(source), log(log_sink), texture_vertices(table) {}

    LineStream stream;
    TextBuffer keyword;
    TextBuffer value;
    io::ByteSink& log;
    model::TextureVertexTable& texture_vertices;  // the run's: carried from one object to the next
    ReaderEvents* events = nullptr;               // a watcher (facetor-check), or none
    // The log drops everything (a sink failed from the start): the list
    // readers then do not format their entries' log lines at all.
    bool quiet = false;
    // The watcher wants no model (ReaderEvents::wants_model): the list
    // readers then store no entry, and only test where it would go.
    bool counting = false;

    // Set when a count line asked for arrays that cannot be allocated: the
    // count's text as logged.  Every reading loop then ends at once.
    bool out_of_memory = false;
    TextBuffer unallocated_count;

    void fail_allocation(const TextBuffer& count_text) {
        out_of_memory = true;
        unallocated_count = count_text;
        stream.abandon();
    }
};

}  // namespace facetor::ase
