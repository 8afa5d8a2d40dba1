// SPDX-License-Identifier: MIT
// A file of its own, so that a program that never collects a log in memory
// (facetor) links no std::string growth and so no operator new.
#include <new>
#include <stdexcept>

#include "io/byte_sink.hpp"

namespace facetor::io {

Writer string_writer(std::string& text) {
    return {[](void* context, const char* data, std::size_t size) {
                try {
                    static_cast<std::string*>(context)->append(data, size);
                    return no_cause;
                } catch (const std::bad_alloc&) {
                    return system_cause(ENOMEM);
                } catch (const std::length_error&) {
                    return system_cause(ENOMEM);
                }
            },
            &text};
}

}  // namespace facetor::io
