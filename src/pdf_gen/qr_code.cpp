/*
 * Encodes a URL as a QR code and renders it as an in-memory PNG. Each module becomes a 4×4 pixel
 * block inside a one-module white quiet zone. The pixels are packed one bit per pixel and written
 * through libpng into image.png. The result also carries the module count and the side length in
 * pixels.
 */
#include "pdf_gen/qr_code.hpp"

#include <png.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "pdf_gen/palette.hpp"

namespace plovex {
namespace {

constexpr int PIXELS_PER_MODULE = 4;
constexpr int QUIET_ZONE = 1;

// This is the libpng write callback. It appends each chunk to the std::string registered as the io
// pointer, so the whole PNG builds up in memory.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Writes a two-colour PNG (palette entry 0 white, entry 1 navy, one bit per pixel) from packed rows.
// libpng reports errors by jumping back here, so this frame holds nothing that needs destroying.
bool write_png(png_structp png, png_infop info, const png_byte* rows, png_uint_32 size,
               std::size_t row_bytes) {
    // setjmp answers zero when first called. Any libpng error longjmps back here with a nonzero
    // value, and the function then reports failure.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, size, size, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {
        {0xFF, 0xFF, 0xFF},
        {static_cast<png_byte>(NAVY_HEX >> 16), static_cast<png_byte>((NAVY_HEX >> 8) & 0xFF),
         static_cast<png_byte>(NAVY_HEX & 0xFF)}};
    png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < size; ++y) png_write_row(png, rows + y * row_bytes);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

QrImage make_qr_image(const std::string& url) {
    // Version 0 lets the encoder choose the smallest version; segments are chosen for the
    // shortest bit stream, with the text kept case-sensitive.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(url.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        throw std::runtime_error(std::string("Cannot encode the verification QR code: ") +
                                 std::strerror(errno));

    QrImage image;
    image.modules = code->width;
    // For example, a 21-module code gives (21 + 2 × 1) × 4 = 92 pixels per side.
    image.pixels = (code->width + 2 * QUIET_ZONE) * PIXELS_PER_MODULE;
    auto size = static_cast<std::size_t>(image.pixels);
    // Rows are padded to whole bytes: 92 pixels need (92 + 7) / 8 = 12 bytes.
    std::size_t row_bytes = (size + 7) / 8;
    std::vector<png_byte> rows(row_bytes * size, 0);
    for (int y = 0; y < image.pixels; ++y) {
        // Pixels in the quiet zone map to module indexes below zero or at least the width, so they
        // stay zero, which is white in the palette.
        int module_y = y / PIXELS_PER_MODULE - QUIET_ZONE;
        for (int x = 0; x < image.pixels; ++x) {
            int module_x = x / PIXELS_PER_MODULE - QUIET_ZONE;
            bool inside = module_x >= 0 && module_y >= 0 && module_x < code->width && module_y < code->width;
            // The low bit of each module byte marks a dark module. Pixel x sets bit 0x80 >> (x %
            // 8), so the first pixel is the most significant bit.
            if (inside && (code->data[module_y * code->width + module_x] & 1))
                rows[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x) / 8] |=
                    static_cast<png_byte>(0x80 >> (x % 8));
        }
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info) {
        png_set_write_fn(png, &image.png, append_png_bytes, nullptr);
        written = write_png(png, info, rows.data(), static_cast<png_uint_32>(size), row_bytes);
    }
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("Cannot encode the verification QR image");
    return image;
}

}  // namespace plovex
