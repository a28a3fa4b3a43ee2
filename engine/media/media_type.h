// Content types of stored files, decided from their first 512 bytes.
//
// The detectors run in this row order; the first that recognises the content
// decides, and the type's extension is that of the first row of its detector:
//
//   row  extension  detector     row  extension  detector
//   ---  ---------  ---------    ---  ---------  ---------
//    1   mpeg       MPEG          11  mid        MIDI
//    2   mpg        MPEG          12  wav        WAVE
//    3   vob        MPEG          13  mov        QuickTime
//    4   mp4        MP4           14  gif        GIF
//    5   rmvb       RealMedia     15  bmp        BMP
//    6   wmv        ASF           16  jpg        JPEG
//    7   wma        ASF           17  jpeg       JPEG
//    8   avi        AVI           18  jpe        JPEG
//    9   3gp        3GP           19  png        PNG
//   10   mp3        MP3 (ID3)     20  ico        ICO
//
// So a content type is one of: mpeg mp4 rmvb wmv avi 3gp mp3 mid wav mov gif
// bmp jpg png ico. A file shorter than 512 bytes has no type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "model/status.h"

namespace retrivo {

// Number of leading bytes the detectors look at.
inline constexpr size_t kTypeProbeBytes = 512;

// Extension of the type of `head` (the first bytes of a file), or "" when no
// detector recognises it or fewer than kTypeProbeBytes bytes are given.
std::string_view DetectTypeOfHeader(std::span<const uint8_t> head);

// Reads the first 512 bytes of `file` and sets `extension` to the type's
// extension ("" without a type). Returns 0; the system error when the file
// cannot be opened; kStatusShortRead (30) when fewer than 512 bytes could be
// read (`extension` is then "").
[[nodiscard]] Status DetectType(const std::filesystem::path& file, std::string& extension);

// Sort of a file by its extension.
enum class MediaKind { kNone, kPicture, kSound, kVideo };

// The extension lists of pictures, sounds and videos ("*.bmp|*.gif|..."). A
// bare extension counts as listed when it occurs anywhere inside a list's
// text; the lists are searched in the order picture, sound, video.
inline constexpr std::string_view kPictureExtensions =
    "*.bmp|*.gif|*.jpg|*.jpeg|*.png|*.psd|*.tif|*.tiff|*.pcx|*.scr|*.ico|*.nef|*.nrw|*.crw|*.cr2|"
    "*.sr2|*.arw|*.srf|*.divu|*.pgm|*.k25|*.kdc|*.dcr|*.raf|*.iff|*.pbm|*.mef|*.jp2|*.mos|*.x3f|"
    "*.orf|*.erf|*.indd|*.pef|*.psp|*.mrw|*.dng|*.raw|*.pct|*.tga";
inline constexpr std::string_view kSoundExtensions =
    "*.mp3|*.wav|*.aiff|*.rps|*.mid|*.midi|*.m4a|*.m4p|*.au|*.ogg|*.wma|*.rm|*.ra|*.acd|*.amr|"
    "*.at3|*.caf|*.dss|*.m4r|*.nra|*.snd";
inline constexpr std::string_view kVideoExtensions =
    "*.rmvb|*.rm|*.mpeg|*.mov|*.avi|*.wmv|*.asf|*.mp4|*.flv|*.fla|*.swf|*.ape|*.m4v|*.3gp|*.dv|"
    "*.3g2|*.m4b|*.mkv|*.mts|*.divx|*.ogm|*.moi|*.vob|*.ajp|*.f4v|*.mqv|*.svi|*.vid|*.tod|"
    "*.hdmov|*.mod|*.m2t|*.lrv";

// The first list (picture, sound, video) whose text contains `extension`
// (compared as given: pass it lower-case); kNone for an empty extension or
// one no list contains.
MediaKind KindOfExtension(std::string_view extension);

}  // namespace retrivo
