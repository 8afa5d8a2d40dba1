// SPDX-License-Identifier: MIT
// Why a call failed: one type for every failure that has a cause.
//
// A Cause is the system's error number (ENOSPC, EACCES, ...; on Windows the
// C runtime's errno values) taken at the call that failed, before anything
// else can change errno, and carried as a value from there.  It is an enum
// class so that it converts to nothing: a caller compares it with no_cause,
// and cannot take it for a bool or for a status.  Every function that
// returns one must have its result looked at ([[nodiscard]] on the type).
#pragma once

#include <cerrno>
#include <system_error>

namespace facetor::io {

enum class [[nodiscard]] Cause : int{};

// The call did what it says.
inline constexpr Cause no_cause = Cause{0};

// The cause for a system error number (nonzero), and back.
constexpr Cause system_cause(int error_number) { return static_cast<Cause>(error_number); }
constexpr int system_number(Cause cause) { return static_cast<int>(cause); }

// errno as a cause, read right after the call that failed and set it;
// `if_unset` when the call failed without setting it.
inline Cause errno_cause(int if_unset = EIO) {
    const int e = errno;
    return system_cause(e != 0 ? e : if_unset);
}

// The cause that a std::error_code (from std::filesystem) stands for: its
// portable errno value where it has one (on Windows the system's codes map
// to those), else EIO; no_cause for no error.
inline Cause cause_of(const std::error_code& ec) {
    if (!ec) return no_cause;
    const std::error_condition c = ec.default_error_condition();
    return system_cause(c.category() == std::generic_category() && c.value() != 0 ? c.value() : EIO);
}

// The cause as a text, for a message ("No space left on device"): the one
// place that turns a cause into words.  Safe to call from several threads at
// once (the text is in the returned value; no strerror), and it allocates
// nothing.  no_cause reads "Success".
struct CauseText {
    char text[128];
    const char* c_str() const { return text; }
};
CauseText describe(Cause cause);

}  // namespace facetor::io
