// SPDX-License-Identifier: MIT
// The kinds of list an ASE mesh holds, and what an entry parser says when it
// stops: the vocabulary that the readers, their watchers and the check's
// report share.  The table that describes each kind is ase/list_table.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace facetor::ase {

// One enumerator per row of list_table (list_table.hpp), in the same order;
// `last_list_kind` names the last, so that the table's static_assert sees a
// kind added here without a row.
enum class ListKind : std::uint8_t { vertex, face, texture_vertex, texture_face };
inline constexpr ListKind last_list_kind = ListKind::texture_face;
inline constexpr int list_kind_count = static_cast<int>(last_list_kind) + 1;

inline constexpr int index_of(ListKind kind) { return static_cast<int>(kind); }

// Why an entry parser stopped before the end of its pattern (entry_parsers.hpp).
enum class StopReason : std::uint8_t {
    none,                   // the whole pattern matched
    missing_field,          // the value ended (only blanks left) where a field was due
    no_colon,               // a ':' of the pattern is not there (as after Q3Map2's face numbers)
    blank_before_colon,     // blanks stand where the pattern has ':' right after a number
    number_beyond_32_bits,  // an integer field whose digits are beyond the 32-bit range
    unexpected_text,        // something else stands where the next element was due
};
inline constexpr StopReason last_stop_reason = StopReason::unexpected_text;

// A stable word for each reason, for machine-readable reports.
inline constexpr const char* reason_words[] = {
    "none", "missing-field", "no-colon", "blank-before-colon", "number-beyond-32-bits", "unexpected-text"};
static_assert(std::size(reason_words) == static_cast<std::size_t>(last_stop_reason) + 1, "one word per stop reason");
inline const char* reason_word(StopReason reason) { return reason_words[static_cast<int>(reason)]; }

// What a parser reports: how many conversions succeeded, where matching
// ended in the value (past the pattern, or where the element that failed
// stood), and why it ended there.  Small enough to come back in registers.
struct EntryMatch {
    std::int32_t assigned = 0;
    StopReason reason = StopReason::none;
    std::uint32_t stop = 0;
};

}  // namespace facetor::ase
