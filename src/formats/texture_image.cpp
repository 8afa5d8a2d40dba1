// SPDX-License-Identifier: MIT
// A found texture as a glTF file can carry it.  The kind of a file is told
// by its first bytes, never by its name: old exports name files by what
// they once were, and a ".tga" may hold a PNG.  PNG and JPEG are carried as
// they are once stb_image has read their header (size and kind): their
// pixels are the readers' to decode, and readers are more lenient than
// stb_image (a PNG with bytes to spare after its last row, which libpng and
// the browsers show, it refuses).  Anything else stb_image reads (TGA, BMP,
// GIF's first frame, PSD, PIC, PNM) is decoded and written again as PNG
// through the pictures' own encoder, whose bytes depend on the pixels
// alone; a file it cannot decode whole is an error.
//
// stb_image is built here without its failure strings, its HDR and linear
// conversions and its stdio: those are the parts of it with state of their
// own (a failure reason per thread, gamma settings), and this room keeps
// none.  The flags it does keep (flip on load, iPhone PNGs, premultiplied
// alpha) are only changed by calls that nothing here makes.
#include "formats/texture_image.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/cause.hpp"
#include "io/platform.hpp"
#include "pictures/picture.hpp"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#if !defined(__clang__)  // g++'s own warnings, which clang does not know
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#endif
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-declarations"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wstrict-overflow"
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_NO_THREAD_LOCALS
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace facetor::formats {
namespace {

// A texture larger than this is refused before it is decoded: a TGA's
// header may claim any size in a few bytes, and the decoded pixels (four
// bytes each) are what memory must hold.  16384 a side is the most any
// current GPU takes; 2^26 pixels (256 MB decoded) the most in all.
constexpr int max_side = 16384;
constexpr long long max_pixels = 1LL << 26;

// The file's bytes, or the cause of the failure.
io::Cause read_whole(const std::string& path, std::string& bytes) {
    std::FILE* file = nullptr;
    const io::Cause opened = io::open_for_reading(path.c_str(), file);
    if (opened != io::no_cause) return opened;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    bytes.clear();
    char block[1 << 16];
    for (;;) {
        std::size_t got = 0;
        const io::Cause cause = io::read_some(file, block, sizeof block, got);
        if (cause != io::no_cause) return cause;
        if (got == 0) return io::no_cause;
        bytes.append(block, got);
    }
}

bool starts_with(const std::string& bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && std::string_view(bytes).substr(0, signature.size()) == signature;
}

// The file's name without its folders (either separator).
std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ends_with_ascii_case(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// `name` with the extension `ext` (".png", ".jpg"): kept when it has one
// that means the same ("wall.JPEG" stays), else put in place of its own
// ("Checker.TGA" becomes "Checker.png", "wall" becomes "wall.png").
std::string named(std::string_view name, std::string_view ext, std::string_view same) {
    if (ends_with_ascii_case(name, ext) || (!same.empty() && ends_with_ascii_case(name, same))) return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    std::string out(name);
    out += ext;
    return out;
}

// The file's bytes as stb_image's reader callbacks, noting a read past the
// end: stb_image takes the bytes of a file cut short (a TGA, a BMP: formats
// without an end marker) as zeros and decodes it as if whole, so a file is
// whole only when the decoder never asked for more than it holds.
struct Bytes {
    const char* data = nullptr;
    std::size_t size = 0, at = 0;
    bool past_end = false;
};

int read_bytes(void* user, char* out, int n) {
    Bytes& b = *static_cast<Bytes*>(user);
    const std::size_t left = b.size - b.at, want = static_cast<std::size_t>(n > 0 ? n : 0);
    if (left == 0 && want > 0) b.past_end = true;
    const std::size_t got = want < left ? want : left;
    std::memcpy(out, b.data + b.at, got);
    b.at += got;
    return static_cast<int>(got);
}

void skip_bytes(void* user, int n) {
    Bytes& b = *static_cast<Bytes*>(user);
    if (n < 0) {
        const auto back = static_cast<std::size_t>(-static_cast<long long>(n));
        b.at = back > b.at ? 0 : b.at - back;
        return;
    }
    const auto ahead = static_cast<std::size_t>(n);
    if (ahead > b.size - b.at) {
        b.past_end = true;
        b.at = b.size;
        return;
    }
    b.at += ahead;
}

int at_end(void* user) {
    const Bytes& b = *static_cast<const Bytes*>(user);
    return b.at >= b.size ? 1 : 0;
}

}  // namespace

bool load_texture_image(const std::string& path, TextureImage& image, std::string& error) {
    image = {};
    std::string bytes;
    const io::Cause cause = read_whole(path, bytes);
    if (cause != io::no_cause) {
        error = path + ": cannot read it: " + io::describe(cause).c_str();
        return false;
    }
    if (bytes.size() > static_cast<std::size_t>(0x7fffffff)) {
        error = path + ": cannot use it as a texture: larger than 2 GB";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(data, size, &width, &height, &channels) == 0) {
        error = path + ": cannot decode it: not a PNG, JPEG, TGA, BMP, GIF, PSD, PIC or PNM image, or a damaged one";
        return false;
    }
    if (width > max_side || height > max_side ||
        static_cast<long long>(width) * static_cast<long long>(height) > max_pixels) {
        error = path + ": cannot use it as a texture: " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than " + std::to_string(max_side) + " a side or " + std::to_string(max_pixels) +
                " in all";
        return false;
    }
    const std::string_view name = file_name(path);
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) {
        image.name = named(name, ".png", "");
        image.mime_type = "image/png";
        image.bytes = std::move(bytes);
        return true;
    }
    if (starts_with(bytes, "\xff\xd8\xff")) {
        image.name = named(name, ".jpg", ".jpeg");
        image.mime_type = "image/jpeg";
        image.bytes = std::move(bytes);
        return true;
    }
    static constexpr stbi_io_callbacks callbacks = {&read_bytes, &skip_bytes, &at_end};
    Bytes source{bytes.data(), bytes.size()};
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_callbacks(&callbacks, &source, &width, &height, &channels, 0), &stbi_image_free);
    if (!pixels) {
        error = path + ": cannot decode it: a damaged image, or one of a kind stb_image does not read";
        return false;
    }
    if (source.past_end) {
        error = path + ": cannot decode it: the file is cut short (fewer pixels than its header announces)";
        return false;
    }
    image.bytes = pictures::png_image(pixels.get(), width, height, channels);
    if (image.bytes.empty()) {
        image = {};
        error = path + ": cannot convert it to PNG: out of memory";
        return false;
    }
    image.name = named(name, ".png", "");
    image.mime_type = "image/png";
    return true;
}

}  // namespace facetor::formats
