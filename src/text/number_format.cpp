#include "text/number_format.hpp"

#include <charconv>

namespace facetor::text {

char* format_int(char* out, std::int32_t value) {
    // to_chars is locale-free, exact and never fails with enough room.
    return std::to_chars(out, out + max_int_chars, value).ptr;
}

char* format_fixed6(char* out, float value) {
    if (value == 0.0f) value = 0.0f;  // a negative zero prints without its sign
    const double widened = value;      // exact: every float is a double
    return std::to_chars(out, out + max_fixed6_chars, widened, std::chars_format::fixed, 6).ptr;
}

}  // namespace facetor::text
