/*
 * Decodes the primary image of a HEIF file held in memory into an 8-bit RGB HeifPicture. It
 * follows the order libheif needs: one library init, a context read from the bytes, the primary
 * image handle, then a decode to interleaved RGB or RGBA. An optional scale step shrinks the
 * result to fit maxSide, and a picture with alpha is flattened over white into a buffer the
 * picture owns. Exif and ICC bytes are read from the same handle, and every libheif object sits in
 * a unique_ptr so each early return through Fail frees what was made.
 */
#include "engine/media/heif_decoder.h"

#include <libheif/heif.h>

#include <algorithm>

#include "engine/media/heic_conversion.h"

namespace retrivo {
namespace {

// libheif counts its users: the first heif_init loads its plugins. One
// reference is held for the rest of the process.
void InitLibheifOnce() {
  // A function-local static is initialised once even when several threads arrive together, so
  // heif_init runs a single time and its result is not checked.
  static const bool initialised = [] {
    (void)heif_init(nullptr);
    return true;
  }();
  (void)initialised;
}

// Deleters that let unique_ptr hand each libheif object back to its matching free or release call.
struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Builds "what: libheif message" with trailing newlines and spaces cut from the libheif part, and
// always answers kStatusMissing so callers can return it directly; a null or empty cause message
// leaves only `what`.
Status Fail(std::string* error, std::string_view what, const heif_error& cause) {
  if (error != nullptr) {
    *error = std::string(what);
    std::string_view message = cause.message != nullptr ? cause.message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.remove_suffix(1);
    }
    if (!message.empty()) *error += ": " + std::string(message);
  }
  return kStatusMissing;
}

Status Fail(std::string* error, std::string_view what) {
  return Fail(error, what, heif_error{heif_error_Ok, heif_suberror_Unspecified, nullptr});
}

std::vector<uint8_t> ExifBlockOf(const heif_image_handle* handle) {
  heif_item_id id = 0;
  // Asks for at most one Exif block ID; a result other than 1 means the handle has none, and when
  // there are several only the first is read.
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) return {};
  std::vector<uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
  if (block.empty() ||
      heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
    return {};
  return block;
}

std::vector<uint8_t> IccProfileOf(const heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  // Both prof and rICC carry raw ICC bytes; any other type, nclx included, yields no profile.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  std::vector<uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
  if (profile.empty() ||
      heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

// RGBA rows laid over white as RGB rows (`width` x 3 bytes each, no padding).
std::vector<uint8_t> OverWhite(const uint8_t* rgba, size_t stride, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rgba + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 4) {
      const unsigned alpha = in[3];
      // Integer alpha blend over 255: a channel of 0 with alpha 128 gives (0 + 255 x 127) / 255 =
      // 127, and alpha 0 gives 255 for any channel.
      for (int c = 0; c < 3; ++c)
        *out++ = static_cast<uint8_t>((in[c] * alpha + 255 * (255 - alpha)) / 255);
    }
  }
  return rgb;
}

// The size that fits `maxSide`, keeping the aspect (never below 1 pixel).
void FitInside(int maxSide, int& width, int& height) {
  const int longest = std::max(width, height);
  if (maxSide <= 0 || longest <= maxSide) return;
  // The longest side becomes exactly maxSide and the other scales in 64-bit so the product cannot
  // overflow: 4032 x 3024 with maxSide 1024 gives 1024 x 768.
  width = std::max(1, static_cast<int>(static_cast<int64_t>(width) * maxSide / longest));
  height = std::max(1, static_cast<int>(static_cast<int64_t>(height) * maxSide / longest));
}

}  // namespace

void HeifPicture::ImageRelease::operator()(heif_image* image) const {
  heif_image_release(image);
}

Status DecodeHeif(std::span<const uint8_t> heif, int maxSide, HeifPicture& picture,
                  std::string* error) {
  InitLibheifOnce();
  picture = HeifPicture{};
  // Only the first 12 bytes are sniffed; heif_filetype_no rejects content libheif does not
  // recognise before any context is allocated.
  if (heif.size() < 12 || heif_check_filetype(heif.data(), 12) == heif_filetype_no) {
    return Fail(error, "not a HEIF file");
  }

  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return Fail(error, "out of memory");
  heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
  // The without-copy read keeps pointers into `heif`, which holds because the context is freed
  // before this function returns.
  heif_error status =
      heif_context_read_from_memory_without_copy(context.get(), heif.data(), heif.size(), nullptr);
  if (status.code != heif_error_Ok) return Fail(error, "unreadable HEIF file", status);

  heif_image_handle* rawHandle = nullptr;
  status = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  // Wrapped before the status check so a handle returned alongside an error is still released.
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
  if (status.code != heif_error_Ok) return Fail(error, "no primary image", status);
  const int storedWidth = heif_image_handle_get_width(handle.get());
  const int storedHeight = heif_image_handle_get_height(handle.get());
  if (storedWidth <= 0 || storedHeight <= 0 || storedWidth > kMaxHeifSide ||
      storedHeight > kMaxHeifSide) {
    return Fail(error, "image size out of range");
  }

  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return Fail(error, "out of memory");
  options->convert_hdr_to_8bit = 1;  // 10-bit "heix" photos
  const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int bytesPerPixel = hasAlpha ? 4 : 3;
  heif_image* rawImage = nullptr;
  status = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                             hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                             options.get());
  std::unique_ptr<heif_image, HeifPicture::ImageRelease> image(rawImage);
  if (status.code != heif_error_Ok || !image) return Fail(error, "cannot decode the image", status);

  int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (width <= 0 || height <= 0) return Fail(error, "decoded image is empty");
  FitInside(maxSide, width, height);
  // Compares against the decoded size, not the stored one, so scaling runs only when FitInside
  // actually shrank the picture.
  if (width != heif_image_get_width(image.get(), heif_channel_interleaved) ||
      height != heif_image_get_height(image.get(), heif_channel_interleaved)) {
    heif_image* scaled = nullptr;
    status = heif_image_scale_image(image.get(), &scaled, width, height, nullptr);
    if (status.code != heif_error_Ok || scaled == nullptr) {
      return Fail(error, "cannot scale the image", status);
    }
    image.reset(scaled);
  }

  int stride = 0;
  const uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // A row must hold at least width pixels of the decoded format, or Row() would read past the
  // plane.
  if (pixels == nullptr || stride < width * bytesPerPixel) {
    return Fail(error, "decoded image has no pixels");
  }

  picture.exif = ExifBlockOf(handle.get());
  picture.iccProfile = IccProfileOf(handle.get());
  if (hasAlpha) {
    // overWhite_ owns the flattened pixels, so pixels_ points into it and the stride becomes
    // tightly packed RGB, width x 3.
    picture.overWhite_ = OverWhite(pixels, static_cast<size_t>(stride), width, height);
    pixels = picture.overWhite_.data();
    stride = width * 3;
  }
  picture.pixels_ = pixels;
  picture.stride_ = static_cast<size_t>(stride);
  picture.width_ = width;
  picture.height_ = height;
  // The libheif image is kept alive because without alpha pixels_ points straight into its plane.
  picture.image_ = std::move(image);
  return kStatusOk;
}

}  // namespace retrivo
