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
// Rows 21 on are the formats of current phones and apps, tried only when
// none of the rows above recognised the content:
//
//   row  extension  detector
//   ---  ---------  ------------------------------------------------------
//   21   heic       HEIC: an ISO base media "ftyp" box naming HEVC images
//                   (camera photos since iOS 11; stills and sequences)
//   22   heif       HEIF of another coding (AVC, JPEG, ...): generic image
//                   brands only
//   23   avif       AVIF: the same container holding AV1
//   24   webp       WebP: "RIFF" ... "WEBP" with a VP8/VP8L/VP8X chunk
//   25   m4a        MPEG-4 audio: "ftyp" brand "M4A " (voice memos, music)
//   26   aac        AAC: an ADIF header, or two ADTS frames chained in the head
//   27   caf        Core Audio Format: "caff" (message audio)
//   28   amr        AMR: "#!AMR" magic (voicemail)
//   29   opus       Ogg Opus: "OggS" page carrying "OpusHead" (WhatsApp voice
//                   notes)
//   30   ogg        any other Ogg stream
//   31   3g2        3GPP2: "ftyp" brand "3g2..." (major or compatible)
//   32   m4v        Apple MPEG-4 video: "ftyp" brand "M4V ", "M4VH", "M4VP"
//   33   mp4        MP4 brands the row-4 detector does not know: "mp41",
//                   "avc1", "dash", "mmp4"
//   34   mov        QuickTime beyond row 13: an "ftyp" box listing "qt  " as a
//                   compatible brand, or a movie that starts with a "moov",
//                   "mdat", "wide", "free", "skip" or "pnot" atom (real movies
//                   keep the atom's size at 0 and its type at 4)
//   35   jpg        JPEG whose first segment is not JFIF or Exif (a table, an
//                   ICC profile, XMP, Adobe data): saved from apps and pages
//
// An "ftyp" box (all integers big-endian):
//
//   offset  size  field
//   0       4     box size (compatible brands run up to it)
//   4       4     "ftyp"
//   8       4     major brand
//   12      4     minor version
//   16      4n    compatible brands
//
// So a content type is one of: mpeg mp4 rmvb wmv avi 3gp mp3 mid wav mov gif
// bmp jpg png ico heic heif avif webp m4a aac caf amr opus ogg 3g2 m4v. A file
// shorter than 512 bytes has no type.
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
// extension ("" without a type). The file is opened as a file of a backup
// (platform/backup_file.h): never through a link, never a FIFO or device.
// Returns 0; SystemError(errno) when the file cannot be opened (ELOOP for a
// link, EINVAL for anything but a regular file); kStatusShortRead (30) when
// fewer than 512 bytes could be read (`extension` is then "").
[[nodiscard]] Status DetectType(const std::filesystem::path& file, std::string& extension);

// Sort of a file by its extension.
enum class MediaKind { kNone, kPicture, kSound, kVideo };

// The extension lists of pictures, sounds and videos ("*.bmp|*.gif|..."),
// searched in the order picture, sound, video. An extension counts as listed
// when it is a whole entry of a list: "avi" is a video although the picture
// list holds "avif", and fragments such as "jp" are in no list.
// Each list ends with the extensions of current phones (heic ... webp,
// opus, aac).
inline constexpr std::string_view kPictureExtensions =
    "*.bmp|*.gif|*.jpg|*.jpeg|*.png|*.psd|*.tif|*.tiff|*.pcx|*.scr|*.ico|*.nef|*.nrw|*.crw|*.cr2|"
    "*.sr2|*.arw|*.srf|*.divu|*.pgm|*.k25|*.kdc|*.dcr|*.raf|*.iff|*.pbm|*.mef|*.jp2|*.mos|*.x3f|"
    "*.orf|*.erf|*.indd|*.pef|*.psp|*.mrw|*.dng|*.raw|*.pct|*.tga|*.heic|*.heif|*.avif|*.webp";
inline constexpr std::string_view kSoundExtensions =
    "*.mp3|*.wav|*.aiff|*.rps|*.mid|*.midi|*.m4a|*.m4p|*.au|*.ogg|*.wma|*.rm|*.ra|*.acd|*.amr|"
    "*.at3|*.caf|*.dss|*.m4r|*.nra|*.snd|*.opus|*.aac";
inline constexpr std::string_view kVideoExtensions =
    "*.rmvb|*.rm|*.mpeg|*.mov|*.avi|*.wmv|*.asf|*.mp4|*.flv|*.fla|*.swf|*.ape|*.m4v|*.3gp|*.dv|"
    "*.3g2|*.m4b|*.mkv|*.mts|*.divx|*.ogm|*.moi|*.vob|*.ajp|*.f4v|*.mqv|*.svi|*.vid|*.tod|"
    "*.hdmov|*.mod|*.m2t|*.lrv";

// The first list (picture, sound, video) that holds `extension` as a whole
// entry (compared as given: pass it lower-case); kNone for an empty extension
// or one no list holds.
MediaKind KindOfExtension(std::string_view extension);

// Whether `list` (one of the three above) holds `extension` as a whole entry
// ("*.<extension>"), compared as given: "jpeg" is listed, "jp" and "" are not.
bool ListHoldsExtension(std::string_view list, std::string_view extension);

// Whether a content type is a HEIF still image or sequence (heic, heif, avif):
// pictures that need decoding before a viewer that knows only the common
// formats can show them.
bool IsHeifType(std::string_view extension);

}  // namespace retrivo
