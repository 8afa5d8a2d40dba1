// SPDX-License-Identifier: MIT
// Textures as glTF carries them: tiny images that the test writes byte by
// byte (TGA plain and run-length coded, BMP, a PNG; a JPEG from stb's
// writer; files that are no image), read by load_texture_image and the PNG it makes decoded again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "formats/texture_image.hpp"
#include "pictures/picture.hpp"
#include "test_support.hpp"

namespace {

using facetor::formats::load_texture_image;
using facetor::formats::TextureImage;
using namespace facetor::testing;

// The 2 x 2 picture every file holds, rows top first, RGB.
const std::vector<std::uint8_t> pixels = {255, 0, 0, 0, 255, 0,  //
                                          0, 0, 255, 250, 250, 250};

void le16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void le32(std::string& s, std::uint32_t v) {
    le16(s, v & 0xffff);
    le16(s, v >> 16);
}

// A TGA of the picture, 24 bits, bottom row first (TGA's own order, which
// the reader must turn), plain (type 2) or run-length coded (type 10).
std::string tga(bool rle) {
    std::string s;
    s += '\0';                          // no image ID
    s += '\0';                          // no colour map
    s += static_cast<char>(rle ? 10 : 2);
    s += std::string(5, '\0');          // colour map spec
    le16(s, 0);                         // x origin
    le16(s, 0);                         // y origin
    le16(s, 2);                         // width
    le16(s, 2);                         // height
    s += static_cast<char>(24);
    s += '\0';                          // bottom-left origin
    for (int row : {1, 0}) {
        if (rle) s += static_cast<char>(0x01);  // a raw packet of two pixels
        for (int x = 0; x < 2; ++x) {
            const std::uint8_t* p = &pixels[static_cast<std::size_t>((row * 2 + x) * 3)];
            s += static_cast<char>(p[2]);  // BGR
            s += static_cast<char>(p[1]);
            s += static_cast<char>(p[0]);
        }
    }
    return s;
}

// A run-length TGA whose one packet repeats a pixel: the run itself.
std::string tga_run() {
    std::string s = tga(true).substr(0, 18);
    s += static_cast<char>(0x83);  // a run of four
    s += "\x10\x20\x30";
    return s;
}

// A BMP of the picture: 24 bits, bottom row first, rows padded to 4 bytes.
std::string bmp() {
    std::string body;
    for (int row : {1, 0}) {
        for (int x = 0; x < 2; ++x) {
            const std::uint8_t* p = &pixels[static_cast<std::size_t>((row * 2 + x) * 3)];
            body += static_cast<char>(p[2]);
            body += static_cast<char>(p[1]);
            body += static_cast<char>(p[0]);
        }
        body += std::string(2, '\0');
    }
    std::string s = "BM";
    le32(s, static_cast<std::uint32_t>(14 + 40 + body.size()));
    le32(s, 0);
    le32(s, 14 + 40);
    le32(s, 40);
    le32(s, 2);
    le32(s, 2);
    le16(s, 1);
    le16(s, 24);
    le32(s, 0);
    le32(s, static_cast<std::uint32_t>(body.size()));
    le32(s, 2835);
    le32(s, 2835);
    le32(s, 0);
    le32(s, 0);
    return s + body;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
Decoded decode_png(const std::string& png) {
    Decoded d;
    int channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> p(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &d.width,
                              &d.height, &channels, 3),
        &stbi_image_free);
    if (p) d.rgb.assign(p.get(), p.get() + d.width * d.height * 3);
    return d;
}

TEST(TextureImage, TgaAndBmpBecomePngOfTheSamePixels) {
    const struct {
        const char* file;
        std::string bytes;
        const char* name;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {"Checker.TGA", tga(false), "Checker.png", pixels},
        {"rle.tga", tga(true), "rle.png", pixels},
        {"run.tga", tga_run(), "run.png", {48, 32, 16, 48, 32, 16, 48, 32, 16, 48, 32, 16}},
        {"wall.bmp", bmp(), "wall.png", pixels},
        {"noext", bmp(), "noext.png", pixels},  // told by its bytes
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, c.bytes);
        TextureImage image;
        std::string error;
        ASSERT_TRUE(load_texture_image(dir / c.file, image, error)) << error;
        EXPECT_EQ(image.name, c.name);
        EXPECT_EQ(image.mime_type, "image/png");
        ASSERT_EQ(image.bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
        const Decoded d = decode_png(image.bytes);
        EXPECT_EQ(d.width, 2);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.rgb, c.want);
        // The same file, the same bytes.
        TextureImage again;
        ASSERT_TRUE(load_texture_image(dir / c.file, again, error));
        EXPECT_EQ(again.bytes, image.bytes);
    }
}

// Their header read, their bytes carried: a PNG with bytes to spare after
// its rows (which stb_image would refuse to decode, and readers show) is
// still a PNG.
TEST(TextureImage, PngAndJpegAreCarriedAsTheyAre) {
    TempDir dir;
    const std::string png = facetor::pictures::png_image(pixels.data(), 2, 2, 3);
    ASSERT_FALSE(png.empty());
    // A JPEG from stb's own writer (the same package as the decoder).
    std::string jpeg;
    ASSERT_NE(stbi_write_jpg_to_func(
                  [](void* context, void* data, int size) {
                      static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                                 static_cast<std::size_t>(size));
                  },
                  &jpeg, 2, 2, 3, pixels.data(), 90),
              0);
    // 2 x 2 RGB whose deflated rows hold 18 bytes where 14 are due.
    const std::string spare(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02"
        "\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x02\x30\x12\x48\x03"
        "\x00\x23\xee\x03\xfd\x67\xb5\xe8\x58\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        73);
    const struct {
        const char* file;
        std::string bytes;
        const char* name;
        const char* mime;
    } cases[] = {
        {"a.png", png, "a.png", "image/png"},
        {"spare.png", spare, "spare.png", "image/png"},
        {"b.PNG", png, "b.PNG", "image/png"},
        {"c.tga", png, "c.png", "image/png"},  // a PNG under another name is still a PNG
        {"d.jpeg", jpeg, "d.jpeg", "image/jpeg"},
        {"e.JPG", jpeg, "e.JPG", "image/jpeg"},
        {"f.bmp", jpeg, "f.jpg", "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, c.bytes);
        TextureImage image;
        std::string error;
        ASSERT_TRUE(load_texture_image(dir / c.file, image, error)) << error;
        EXPECT_EQ(image.name, c.name);
        EXPECT_EQ(image.mime_type, c.mime);
        EXPECT_EQ(image.bytes, c.bytes);
    }
}

TEST(TextureImage, WhatCannotBeReadOrDecodedIsAnErrorSentence) {
    TempDir dir;
    const std::string png = facetor::pictures::png_image(pixels.data(), 2, 2, 3);
    std::string huge = tga(false).substr(0, 18);
    huge[12] = huge[13] = huge[14] = huge[15] = '\xff';  // 65535 x 65535, no pixels
    const struct {
        const char* file;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"text.tga", "not an image at all, only some words in a file", "cannot decode it"},
        {"empty.png", "", "cannot decode it"},
        {"cut.png", png.substr(0, 20), "cannot decode it"},  // within its header
        {"cut.tga", tga(false).substr(0, 24), "cannot decode it: the file is cut short"},
        {"cut-rle.tga", tga(true).substr(0, 24), "cannot decode it: the file is cut short"},
        {"cut-run.tga", tga_run().substr(0, 20), "cannot decode it: the file is cut short"},
        {"cut.bmp", bmp().substr(0, 30), "cannot decode it"},
        {"cut-rows.bmp", bmp().substr(0, 60), "cannot decode it: the file is cut short"},  // its header whole, a row and a half short
        {"huge.tga", huge, "cannot use it as a texture: 65535 x 65535 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir / c.file, c.bytes);
        TextureImage image;
        image.name = "left over";
        std::string error;
        EXPECT_FALSE(load_texture_image(dir / c.file, image, error));
        EXPECT_EQ(error.rfind((dir / c.file) + ": " + c.says, 0), 0u) << error;
        EXPECT_TRUE(image.name.empty() && image.bytes.empty());
    }
    TextureImage image;
    std::string error;
    EXPECT_FALSE(load_texture_image(dir / "missing.tga", image, error));
    EXPECT_EQ(error, (dir / "missing.tga") + ": cannot read it: No such file or directory");
    EXPECT_FALSE(load_texture_image(dir.path().string(), image, error));
    EXPECT_EQ(error.rfind(dir.path().string() + ": cannot ", 0), 0u) << error;
}

}  // namespace
