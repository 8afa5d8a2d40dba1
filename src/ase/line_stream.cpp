// SPDX-License-Identifier: MIT
#include "ase/line_stream.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(FACETOR_PORTABLE_LINE_SCAN)
#include <emmintrin.h>
#endif

namespace facetor::ase {
namespace {

static_assert(sizeof(LinePiece::text) >= (LinePiece::max_bytes + 15) / 16 * 16, "a piece takes whole 16-byte blocks");

struct LineEnd {
    std::size_t lf;     // index of the first LF, or `n` when there is none
    std::size_t nul;    // index of the first NUL, or `n` when there is none
    std::size_t other;  // index of the first of the extra byte asked for, or `n`
};

// One pass over the bytes for the LF that ends the piece, the NUL that ends
// its text and the first `extra` byte: a CR for a piece that is copied (the
// scanner's values end there), a '{' for one that is only looked at (a
// skipped line that opens a block).  A copy, when `to` is not null, is made
// on the way.  `p` must be readable, and `to` writable, up to n rounded up
// to 16, which the source's slack and the piece's size guarantee.
template <char extra>
LineEnd find_line_end(const char* p, std::size_t n, char* to) {
    LineEnd r{n, n, n};
#if defined(__SSE2__) && !defined(FACETOR_PORTABLE_LINE_SCAN)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i wanted = _mm_set1_epi8(extra);
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (to != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero)), _mm_cmpeq_epi8(v, wanted));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (n - i < 16) mask &= (1u << (n - i)) - 1;
        for (; mask != 0; mask &= mask - 1) {  // rare but for the CR of a CR LF line end
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (p[at] == '\n') {
                r.lf = at;
                return r;
            }
            std::size_t& first = p[at] == extra ? r.other : r.nul;
            if (first == n) first = at;
        }
    }
#else
    if (const void* q = std::memchr(p, '\n', n)) r.lf = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    if (const void* q = std::memchr(p, '\0', r.lf)) r.nul = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    if (const void* q = std::memchr(p, extra, r.lf))
        r.other = static_cast<std::size_t>(static_cast<const char*>(q) - p);
    if (to != nullptr) std::memcpy(to, p, r.lf < n ? r.lf + 1 : n);
#endif
    return r;
}

}  // namespace

template <char extra>
bool LineStream::next(char* copy, Found& found) {
    if (at_end_) return false;  // an error or an abandon ends the reading for good
    source_.want(LinePiece::max_bytes);
    if (source_.failed()) {
        // Whatever preceded the error is not trusted as a line either.
        at_end_ = true;
        return false;
    }
    const std::size_t avail = source_.available();
    if (avail == 0) {
        at_end_ = true;  // nothing stored, not even the NUL
        return false;
    }
    const char* start = source_.data();
    const std::size_t window = std::min(avail, LinePiece::max_bytes);
    const LineEnd end = find_line_end<extra>(start, window, copy);
    std::size_t n;
    line_ = next_line_;
    if (end.lf < window) {
        n = end.lf + 1;
        ++next_line_;
    } else {
        n = window;
        // Short of the limit and without an LF means the file ran out while
        // the read still wanted bytes: that read sets the indicator.
        if (window < LinePiece::max_bytes) at_end_ = true;
    }
    source_.consume(n);
    std::size_t length = n;
    if (end.nul < n) {  // rare: the text ends at the NUL, and the stream notes that it met one
        length = end.nul;
        held_nul_ = true;
    }
    found = {start, length, end.other};
    return true;
}

bool LineStream::read_piece_view(PieceView& view) {
    Found found;
    if (!next<'{'>(nullptr, found)) return false;
    view.text = {found.start, found.length};
    view.holds_open_brace = found.extra < found.length;
    return true;
}

bool LineStream::read_piece(LinePiece& piece) {
    Found found;
    if (!next<'\r'>(piece.text, found)) return false;
    piece.text[found.length] = '\0';
    piece.length = found.length;
    piece.first_cr = std::min(found.extra, found.length);
    return true;
}

}  // namespace facetor::ase
