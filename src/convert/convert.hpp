// SPDX-License-Identifier: MIT
// What a conversion does once its input is read, and what its log says from
// the banner to the last line: facetor's run (driver/) and facetor-tree's
// files (tree/) both go through here, so that a file's log and SMF are the
// same bytes whichever program converted it.
#pragma once

#include <functional>

#include "facetor/facetor.hpp"

namespace facetor::convert {

// The project's version ("1.5.0"), from CMakeLists.txt.
extern const char* const version_text;

// The log's first line: "Facetor v1.5 | ASE to SMF mesh converter".
void log_banner(io::ByteSink& log);

// Writes run.model to `output`; true once the file is complete and in place,
// having logged what that format's writer logs (write_smf_file logs its
// ".SMF File Format Write Complete"); false with nothing logged.
using ModelWriter = std::function<bool(Conversion& run, const char* output, io::ByteSink& log)>;

enum class End {
    converted,      // written; run.model's arrays released unless kept
    unreadable,     // `loaded` said the input could not be read
    out_of_memory,  // `loaded` said a count's array could not be had
    unwritten,      // the writer failed
};

// The rest of a conversion whose read ended as `loaded`: the failure line
// of a read that did not complete ("** Could not read IN **", "** Could not
// allocate N **"), else the model written by `write` (facetor's SMF when
// empty) and "IN successfully converted to OUT", or "** Could not write OUT
// **" when the writer fails.  `input` is the path the log names.
// With `keep_model` the arrays stay for the caller (a picture of the same
// read), who then resets the run; facetor releases them before its last line.
End write_loaded(Conversion& run, const LoadResult& loaded, const char* input, const char* output, io::ByteSink& log,
                 const ModelWriter& write = {}, bool keep_model = false);

}  // namespace facetor::convert
