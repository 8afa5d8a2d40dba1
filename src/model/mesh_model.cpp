// SPDX-License-Identifier: MIT
#include "model/mesh_model.hpp"

#include <cstdlib>
#include <cstring>

#include "io/platform.hpp"

namespace facetor::model {
namespace {

// A count line replaces its array, and a file may hold thousands of count
// lines.  An array of zeros that the allocator made from a block it had
// freed must be cleared byte by byte, so every count line would cost time
// in proportion to its number, used or not.  Large arrays are therefore
// taken straight from the system, whose fresh pages are zero until touched:
// a count line then costs the same whatever its number, and an entry pays
// only for the page it lands on.  Small arrays stay with calloc, whose
// clearing is bounded by the threshold.  Neither throws: an absurd count
// fails with a null result, the documented allocation failure.
constexpr std::size_t page_threshold = std::size_t{64} << 10;

void* allocate_array(std::size_t bytes) {
    return bytes < page_threshold ? std::calloc(1, bytes) : io::allocate_zeroed(bytes);
}

void release_array(void* block, std::size_t bytes) {
    if (bytes < page_threshold) {
        std::free(block);
    } else {
        io::release_zeroed(block, bytes);
    }
}

// A count line that replaces an array by one of the same size keeps the
// block and clears only the pages that were touched (platform.hpp:
// clear_block): a file of many such count lines, each followed by a few
// entries, then costs a few pages per count line, not a fresh block and a
// first touch per entry.
bool reuse_zeroed(void* block, std::size_t bytes) {
    if (bytes < page_threshold) {
        std::memset(block, 0, bytes);  // bounded by the threshold
        return true;
    }
    return io::clear_block(block, bytes);
}

template <class T>
bool resize(std::unique_ptr<T[], ZeroedArrayDeleter>& array, std::int32_t& num, std::int32_t count) {
    if (count > 0 && count == num && array != nullptr && reuse_zeroed(array.get(), array.get_deleter().bytes))
        return true;
    array.reset();
    num = 0;
    if (count <= 0) return true;
    const std::size_t n = static_cast<std::size_t>(count);
    if (n > SIZE_MAX / sizeof(T)) return false;
    const std::size_t bytes = n * sizeof(T);
    T* fresh = static_cast<T*>(allocate_array(bytes));
    if (fresh == nullptr) return false;
    array = std::unique_ptr<T[], ZeroedArrayDeleter>(fresh, ZeroedArrayDeleter{bytes});
    num = count;
    return true;
}

}  // namespace

void ZeroedArrayDeleter::operator()(void* block) const { release_array(block, bytes); }

bool size_vertex_array(MeshModel& model, std::int32_t count) { return resize(model.Verts, model.NumVerts, count); }

bool size_face_array(MeshModel& model, std::int32_t count) { return resize(model.Faces, model.NumFaces, count); }

void release_mesh_arrays(MeshModel& model) {
    model.Faces.reset();
    model.NumFaces = 0;
    model.Verts.reset();
    model.NumVerts = 0;
}

}  // namespace facetor::model
