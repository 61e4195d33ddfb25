/*
 * Decodes WebP and PNG images, from a file or from bytes in memory, into cairo image surfaces and
 * answers null on any failure. Each created surface passes through usable, which takes ownership
 * and rejects surfaces in an error state or without pixels. WebP pixels are decoded straight into
 * the buffer of a new ARGB32 surface. load_webp_cached keeps a single decoded logo behind a mutex.
 * fitted_size turns pixel dimensions into a drawing size in points.
 */
#include "pdf_gen/images.hpp"

#include <webp/decode.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace plovex::pdf_layout {
namespace {

// Ownership is taken before the checks, so a rejected surface is still destroyed when null is
// returned.
SurfacePtr usable(cairo_surface_t* surface) {
    SurfacePtr owned = adopt_surface(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0)
        return nullptr;
    return owned;
}

struct ByteReader {
    std::string_view bytes;
    std::size_t offset = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    // Written as a subtraction so offset plus length cannot overflow. A stream that ends early
    // fails the whole PNG read instead of copying past the end.
    if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

SurfacePtr load_webp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return nullptr;
    if (WebPGetFeatures(bytes, data.size(), &config.input) != VP8_STATUS_OK) return nullptr;
    int width = config.input.width;
    int height = config.input.height;
    if (width <= 0 || height <= 0) return nullptr;

    SurfacePtr surface = usable(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!surface) return nullptr;
    // cairo needs a flush before its pixel buffer is written directly, and mark_dirty after, as
    // done once decoding succeeds.
    cairo_surface_flush(surface.get());
    // cairo keeps premultiplied 32-bit pixels in native byte order.
    config.output.colorspace = std::endian::native == std::endian::little ? MODE_bgrA : MODE_Argb;
    // libwebp writes into the surface's own buffer instead of allocating one. Freeing the decode
    // buffer then leaves the surface's memory alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = cairo_image_surface_get_data(surface.get());
    config.output.u.RGBA.stride = cairo_image_surface_get_stride(surface.get());
    // The whole buffer, rows included: a 100 × 50 image has stride 400 and 20000 bytes.
    config.output.u.RGBA.size =
        static_cast<size_t>(config.output.u.RGBA.stride) * static_cast<size_t>(height);
    VP8StatusCode status = WebPDecode(bytes, data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return nullptr;
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

SurfacePtr load_webp_cached(const std::filesystem::path& file) {
    struct Cached {
        std::filesystem::path file;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        SurfacePtr surface;
    };
    static std::mutex mutex;
    static std::optional<Cached> last;

    std::error_code error;
    // A missing file, or one whose size or time cannot be read, answers null and leaves the cache
    // as it is.
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return nullptr;
    std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
    if (error) return nullptr;
    std::lock_guard guard(mutex);
    // Only one entry is kept, so alternating between two files decodes each time. A failed decode
    // is cached too, so an undecodable file is not decoded again until its size or time changes.
    if (!last || last->file != file || last->size != size || last->modified != modified)
        last = Cached{file, size, modified, load_webp(file)};
    return last->surface;
}

SurfacePtr load_png(const std::filesystem::path& file) {
    return usable(cairo_image_surface_create_from_png(file.c_str()));
}

SurfacePtr decode_png(std::string_view bytes) {
    ByteReader reader{bytes};
    return usable(cairo_image_surface_create_from_png_stream(read_bytes, &reader));
}

// Example: 400 × 200 pixels at width 150 would be 75 high; with max_height 60 it becomes 120 × 60.
std::pair<double, double> fitted_size(int pixels_wide, int pixels_high, double width, double max_height) {
    double w = pixels_wide;
    double h = pixels_high;
    double height = width * h / w;
    if (height > max_height) return {max_height * w / h, max_height};
    return {width, height};
}

}  // namespace plovex::pdf_layout
