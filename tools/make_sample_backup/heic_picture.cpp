/*
 * Encodes a picture of two colour bands as a HEIC file with libheif. MakeHeic makes a context, an
 * HEVC encoder and an RGB image, each held by a unique_ptr whose deleter frees it through libheif,
 * so a throw from Check at any later step releases what was already made. It fills the interleaved
 * pixel plane, encodes the image into the context, then writes the context through AppendBytes,
 * which gathers the file into a byte vector.
 */
#include "tools/make_sample_backup/heic_picture.h"

#include <libheif/heif.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace retrivo::sample {
namespace {

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct EncoderRelease {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

// Every libheif result passes through here. Any code other than Ok throws, using libheif's message
// when there is one.
void Check(const heif_error& error, const char* what) {
  if (error.code != heif_error_Ok) {
    throw std::runtime_error(std::string("HEIC sample: ") + what + ": " +
                             (error.message != nullptr ? error.message : "failed"));
  }
}

// heif_context_write hands the file over in pieces.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* userData) {
  // userData is the vector that MakeHeic passes to heif_context_write; each piece is appended in
  // the order libheif hands it over.
  auto* out = static_cast<std::vector<uint8_t>*>(userData);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

std::vector<uint8_t> MakeHeic(int width, int height, Rgb left, Rgb right) {
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  heif_encoder* rawEncoder = nullptr;
  Check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
        "no HEVC encoder");
  std::unique_ptr<heif_encoder, EncoderRelease> encoder(rawEncoder);
  // Lossy quality 60 on libheif's scale.
  Check(heif_encoder_set_lossy_quality(encoder.get(), 60), "quality");

  heif_image* rawImage = nullptr;
  Check(
      heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage),
      "image");
  std::unique_ptr<heif_image, ImageRelease> image(rawImage);
  Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8), "plane");
  int stride = 0;
  uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y) {
    // The stride is in bytes and may be larger than 3 * width, so each row starts at y * stride
    // rather than at y * 3 * width.
    uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      // For width 64, columns 0 to 31 take `left` and columns 32 to 63 take `right`.
      const Rgb& colour = x < width / 2 ? left : right;
      row[3 * x] = colour.r;
      row[3 * x + 1] = colour.g;
      row[3 * x + 2] = colour.b;
    }
  }
  Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr),
        "encode");

  std::vector<uint8_t> file;
  // Zero-initialised, then set to writer API version 1 with only the write callback.
  heif_writer writer{};
  writer.writer_api_version = 1;
  writer.write = AppendBytes;
  Check(heif_context_write(context.get(), &writer, &file), "write");
  return file;
}

}  // namespace retrivo::sample
