// The image analysis: crafted files -> summary records, in both byte orders
// and both layouts where the case allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "summary/analysis.h"
#include "summary/picmeta.h"
#include "tests/support/fptraps.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/layouts.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace {

using Summary::AnalyzeImage;
using Summary::TPicmeta;
using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;
using TiffData::TMemoryStream;

using TestSupport::kBigBE;
using TestSupport::kBigLE;
using TestSupport::kClassicBE;
using TestSupport::kClassicLE;
using TestSupport::TLayout;

enum class TLayouts { All, Classic, LittleEndian, ClassicLE, ClassicBE };

std::vector<TLayout> LayoutsOf(TLayouts set)
{
    switch (set) {
    case TLayouts::All: return {kClassicLE, kClassicBE, kBigLE, kBigBE};
    case TLayouts::Classic: return {kClassicLE, kClassicBE};
    case TLayouts::LittleEndian: return {kClassicLE, kBigLE};
    case TLayouts::ClassicLE: return {kClassicLE};
    case TLayouts::ClassicBE: return {kClassicBE};
    }
    return {};
}

// What the analysis must leave in the record. For a failed analysis only
// Valid, Format and Frames are compared.
struct TFacts {
    bool Valid = true;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitDepth = 1;
    int32_t DpiX = 0;
    int32_t DpiY = 0;
    int32_t Frames = 1;
    // "TIFF" stands for the container name of the layout: "BIG TIFF" in BigTIFF files.
    std::u16string_view Format = u"TIFF";
    std::u16string_view Color = u"";
    std::string_view Compression = "None";
    int32_t Photometric = -1;
    int32_t BitsPerSample = 1;
    int32_t SamplesPerPixel = 1;
};

struct TCase {
    const char* Name;
    TLayouts Layouts;
    void (*Fill)(TTiffBuilder&);  // a builder recipe, or
    TBytes (*Bytes)();            // a file written byte by byte
    TFacts Expected;
};

// ---------------------------------------------------------------------------
// Recipe helpers.

// 640 x 480 RGB, 8 bits per sample, uncompressed, 72 dots per unit.
void Rgb(TTiffBuilder& b, int d) { b.RgbPage(d, {.XResolution = {72, 1}, .YResolution = {72, 1}}); }

void Size(TTiffBuilder& b, int d, uint32_t width, uint32_t height)
{
    b.Long(d, Tag::ImageWidth, {width});
    b.Long(d, Tag::ImageLength, {height});
}

void DngVersion(TTiffBuilder& b, int d) { b.Bytes(d, Tag::DngVersion, {1, 4, 0, 0}); }

// A DNG raw image: 16-bit CFA, lossless JPEG, 300 dots per unit.
void RawImage(TTiffBuilder& b, int d, uint32_t width, uint32_t height)
{
    Size(b, d, width, height);
    b.Short(d, Tag::BitsPerSample, {16});
    b.Short(d, Tag::SamplesPerPixel, {1});
    b.Short(d, Tag::Photometric, {32803});
    b.Short(d, Tag::Compression, {7});
    b.Rational(d, Tag::XResolution, {{300, 1}});
    b.Rational(d, Tag::YResolution, {{300, 1}});
}

// A reduced YCbCr JPEG image.
void Reduced(TTiffBuilder& b, int d, uint32_t width, uint32_t height)
{
    Size(b, d, width, height);
    b.Short(d, Tag::BitsPerSample, {8, 8, 8});
    b.Short(d, Tag::SamplesPerPixel, {3});
    b.Short(d, Tag::Photometric, {6});
    b.Short(d, Tag::Compression, {7});
}

TBytes Guid(uint8_t last)
{
    return {0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, last};
}

constexpr uint8_t kGuid24bppBGR = 0x0c;
constexpr uint8_t kGuid8bppGray = 0x08;
constexpr uint8_t kGuid24bpp3Channels = 0x20;
constexpr uint8_t kGuidUnknown = 0x00;

// The five tags that make a directory HD Photo, 1000 x 667.
void HdTags(TTiffBuilder& b, int d, uint8_t guidLast = kGuid24bppBGR)
{
    b.Long(d, Tag::HdImageWidth, {1000});
    b.Long(d, Tag::HdImageHeight, {667});
    b.Bytes(d, Tag::HdPixelFormat, Guid(guidLast));
    b.Long(d, Tag::HdImageOffset, {400});
    b.Long(d, Tag::HdImageByteCount, {1234});
}

// An HD Photo file as the format has it: version 0x01BC, no ImageWidth/ImageLength.
int HdPhoto(TTiffBuilder& b, uint8_t guidLast = kGuid24bppBGR)
{
    b.Version(0x01BC);
    const int d = b.AddIfd();
    HdTags(b, d, guidLast);
    return d;
}

// ---------------------------------------------------------------------------
// Files written byte by byte.

TBytes Ascii(std::string_view text) { return TBytes(text.begin(), text.end()); }

TBytes SevenBytes() { return {'I', 'I', 42, 0, 8, 0, 0}; }
TBytes HeaderOnly() { return {'I', 'I', 42, 0, 8, 0, 0, 0}; }
TBytes ZipFile() { return Ascii("PK\x03\x04\x14\x00\x00\x00\x08\x00 some zipped data"); }
TBytes BmpFile() { return Ascii("BM\x36\x00\x0c\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00"); }
TBytes MixedMark() { return {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

// "II", 42, first directory at 8, and that directory's count bytes read "CR"
// (21059 entries): the CR2 probe must not run.
TBytes CrAtByteEightWithOffsetEight()
{
    const size_t entries = 0x5243;
    TBytes b(8 + 2 + entries * 12 + 4, 0);
    const uint8_t head[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 'C', 'R'};
    std::copy(std::begin(head), std::end(head), b.begin());
    const uint8_t width[] = {0x00, 0x01, 3, 0, 1, 0, 0, 0, 10, 0, 0, 0};   // 256 SHORT 10
    const uint8_t length[] = {0x01, 0x01, 3, 0, 1, 0, 0, 0, 20, 0, 0, 0};  // 257 SHORT 20
    std::copy(std::begin(width), std::end(width), b.begin() + 10);
    std::copy(std::begin(length), std::end(length), b.begin() + 22);
    return b;
}

// ---------------------------------------------------------------------------

const TCase kCases[] = {
    {"rgb_640x480", TLayouts::All, [](TTiffBuilder& b) { Rgb(b, b.AddIfd()); }, nullptr,
     {.Width = 640, .Height = 480, .BitDepth = 24, .DpiX = 72, .DpiY = 72, .Color = u"RGB", .Photometric = 2,
      .BitsPerSample = 8, .SamplesPerPixel = 3}},
    {"three_pages_values_from_first", TLayouts::All,
     [](TTiffBuilder& b) {
         Rgb(b, b.AddIfd());
         const int d1 = b.AddIfd();
         Size(b, d1, 10, 10);
         b.Short(d1, Tag::Photometric, {1});
         const int d2 = b.AddIfd();
         Reduced(b, d2, 20, 20);
     },
     nullptr,
     {.Width = 640, .Height = 480, .BitDepth = 24, .DpiX = 72, .DpiY = 72, .Frames = 3, .Color = u"RGB",
      .Photometric = 2, .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // Neither BitsPerSample nor SamplesPerPixel.
    {"no_bits_no_samples_blackiszero", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::Photometric, {1});
     },
     nullptr, {.Width = 10, .Height = 20, .Color = u"BW (BlackIsZero)", .Photometric = 1}},
    // No PhotometricInterpretation.
    {"no_photometric", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::Compression, {5});
         b.Short(d, Tag::BitsPerSample, {8});
     },
     nullptr, {.Width = 10, .Height = 20, .BitDepth = 8, .Compression = "LZW", .BitsPerSample = 8}},
    {"gray16_whiteiszero", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::BitsPerSample, {16});
         b.Short(d, Tag::Photometric, {0});
         b.Short(d, Tag::Compression, {32773});
     },
     nullptr,
     {.Width = 10, .Height = 20, .BitDepth = 16, .Color = u"Grayscale (WhiteIsZero)", .Compression = "PackBits",
      .Photometric = 0, .BitsPerSample = 16}},
    {"bit_depth_wraps", TLayouts::All,
     [](TTiffBuilder& b) {
         // 65535 x 65535 overflows 32 bits: the low 32 bits are negative, so "BW".
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::BitsPerSample, {65535});
         b.Short(d, Tag::SamplesPerPixel, {65535});
         b.Short(d, Tag::Photometric, {1});
     },
     nullptr,
     {.Width = 10, .Height = 20, .BitDepth = -131071, .Color = u"BW (BlackIsZero)", .Photometric = 1,
      .BitsPerSample = 65535, .SamplesPerPixel = 65535}},
    // No SamplesPerPixel: the number of BitsPerSample values, from 2 to
    // 65,535, stands for it; one value, or more than a SHORT could count,
    // gives 1; a SamplesPerPixel that is there wins over the count.
    {"bits_values_count_the_samples", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::BitsPerSample, {8, 8, 8});
         b.Short(d, Tag::Photometric, {2});
     },
     nullptr,
     {.Width = 10, .Height = 20, .BitDepth = 24, .Color = u"RGB", .Photometric = 2, .BitsPerSample = 8,
      .SamplesPerPixel = 3}},
    {"bits_values_past_a_short_count_one_sample", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         // 65,536 SHORTs of bytes 8, 8: 2056 in either byte order.
         b.Pointer(d, Tag::BitsPerSample, TiffData::Code(TiffData::TFieldType::Short), 65536,
                   b.AddBlock(TBytes(131072, 8)));
     },
     nullptr, {.Width = 10, .Height = 20, .BitDepth = 2056, .BitsPerSample = 2056}},
    {"samples_per_pixel_wins_over_bits_values", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::BitsPerSample, {8, 8, 8, 8});
         b.Short(d, Tag::SamplesPerPixel, {1});
         b.Short(d, Tag::Photometric, {1});
     },
     nullptr,
     {.Width = 10, .Height = 20, .BitDepth = 8, .Color = u"Grayscale (BlackIsZero)", .Photometric = 1,
      .BitsPerSample = 8}},
    // Canon's first directory: three BitsPerSample values, no SamplesPerPixel.
    {"cr2_first_directory_three_samples", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         b.Cr2Marker();
         const int d = b.AddIfd();
         Size(b, d, 1536, 1024);
         b.Short(d, Tag::BitsPerSample, {8, 8, 8});
         b.Short(d, Tag::Compression, {6});
     },
     nullptr,
     {.Width = 1536, .Height = 1024, .BitDepth = 24, .Format = u"CR2", .Compression = "JPEG old",
      .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // Compression and photometric codes that have no names.
    {"unknown_compression_and_colour", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::Compression, {11});
         b.Short(d, Tag::Photometric, {4});
     },
     nullptr, {.Width = 10, .Height = 20, .Compression = "$000B (11)", .Photometric = 4}},
    {"width_above_2_31", TLayouts::All,
     [](TTiffBuilder& b) { Size(b, b.AddIfd(), 0x80000000u, 1); }, nullptr,
     // Numbers are the low 32 bits, signed; a big-endian LONG comes sign-extended, same low bits.
     {.Width = INT32_MIN, .Height = 1}},
    // Resolutions of exactly 150.5 and 151.5.
    {"resolution_ties_go_even", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Rational(d, Tag::XResolution, {{301, 2}});
         b.Rational(d, Tag::YResolution, {{303, 2}});
     },
     nullptr, {.Width = 10, .Height = 20, .DpiX = 150, .DpiY = 152}},
    // XResolution 1/3, no YResolution.
    {"resolution_third_and_absent", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Rational(d, Tag::XResolution, {{1, 3}});
     },
     nullptr, {.Width = 10, .Height = 20}},
    {"resolution_rational_unsigned", TLayouts::All,
     [](TTiffBuilder& b) {
         // 37.8 dots per centimetre as real files store it: 4294967295/113653537.
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Rational(d, Tag::XResolution, {{4294967295u, 113653537u}});
         b.Rational(d, Tag::YResolution, {{2999, 10}});
     },
     nullptr, {.Width = 10, .Height = 20, .DpiX = 38, .DpiY = 300}},
    {"resolution_past_eof", TLayouts::All,
     [](TTiffBuilder& b) {
         // XResolution's two values (out of line in both layouts) lie far beyond the end of the file.
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Raw(d, Tag::XResolution, Code(TFieldType::Rational), 2, 0x7FFF0000u);
         b.Rational(d, Tag::YResolution, {{96, 1}});
     },
     nullptr, {.Width = 10, .Height = 20, .DpiY = 96}},
    // Resolutions stored as SHORT and LONG instead of RATIONAL.
    {"resolution_as_short", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 10, 20);
         b.Short(d, Tag::XResolution, {96});
         b.Long(d, Tag::YResolution, {200});
     },
     nullptr, {.Width = 10, .Height = 20, .DpiX = 96, .DpiY = 200}},

    // Failures.
    // No ImageWidth.
    {"missing_width", TLayouts::All,
     [](TTiffBuilder& b) { b.Short(b.AddIfd(), Tag::ImageLength, {20}); }, nullptr, {.Valid = false}},
    // The first of two directories has no ImageLength; the second is complete.
    {"missing_length_two_pages", TLayouts::All,
     [](TTiffBuilder& b) {
         b.Short(b.AddIfd(), Tag::ImageWidth, {20});
         Rgb(b, b.AddIfd());
     },
     nullptr, {.Valid = false, .Frames = 2}},
    // The header's first offset lies beyond the end of the file.
    {"start_past_eof", TLayouts::All,
     [](TTiffBuilder& b) {
         Rgb(b, b.AddIfd());
         b.FirstOffset(0x00100000);
     },
     nullptr, {.Valid = false, .Frames = 0}},
    // One byte short of a header.
    {"seven_bytes", TLayouts::ClassicLE, nullptr, SevenBytes, {.Valid = false, .Frames = 0, .Format = u""}},
    // A valid header and nothing else: the directory at 8 is at the end.
    {"header_only", TLayouts::ClassicLE, nullptr, HeaderOnly, {.Valid = false, .Frames = 0}},
    // Not a TIFF: a ZIP header.
    {"zip_file", TLayouts::ClassicLE, nullptr, ZipFile, {.Valid = false, .Frames = 0, .Format = u""}},
    // Not a TIFF: a BMP header.
    {"bmp_file", TLayouts::ClassicLE, nullptr, BmpFile, {.Valid = false, .Frames = 0, .Format = u""}},
    // "IM": neither byte-order mark.
    {"mixed_byte_order_mark", TLayouts::ClassicLE, nullptr, MixedMark, {.Valid = false, .Frames = 0, .Format = u""}},
    // BigTIFF empty directories whose next offsets no seek reaches, one of
    // them coming back while the walk reads elsewhere: no cycle, and the
    // 10 x 20 directory behind them is the image.
    {"bigtiff_unseekable_empty_offset_comes_back", TLayouts::ClassicLE, nullptr,
     [] { return TestSupport::UnseekableOffsetComesBack().Bytes; },
     {.Width = 10, .Height = 20, .Format = u"BIG TIFF"}},

    // Containers.
    {"cr2_skips_variants", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         // DNG and HD Photo tags are present, yet a CR2 is neither: code 7 stays "JPEG".
         b.Cr2Marker();
         const int d = b.AddIfd();
         RawImage(b, d, 5184, 3456);
         DngVersion(b, d);
         HdTags(b, d);
     },
     nullptr,
     {.Width = 5184, .Height = 3456, .BitDepth = 16, .DpiX = 300, .DpiY = 300, .Format = u"CR2",
      .Color = u"CFA (Color Filter Array)", .Compression = "JPEG", .Photometric = 32803, .BitsPerSample = 16}},
    {"cr2_with_hd_tags_but_no_size", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         b.Cr2Marker();
         HdTags(b, b.AddIfd());
     },
     nullptr, {.Valid = false, .Format = u"CR2"}},
    {"cr_at_byte_8_offset_8", TLayouts::ClassicLE, nullptr, CrAtByteEightWithOffsetEight,
     {.Width = 10, .Height = 20}},
    // Olympus header "IIRO".
    {"orf_ro", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         b.Version(0x4F52);
         Rgb(b, b.AddIfd());
     },
     nullptr,
     {.Width = 640, .Height = 480, .BitDepth = 24, .DpiX = 72, .DpiY = 72, .Format = u"ORF", .Color = u"RGB",
      .Photometric = 2, .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // Olympus header "IIRS".
    {"orf_rs", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         b.Version(0x5352);
         Size(b, b.AddIfd(), 10, 20);
     },
     nullptr, {.Width = 10, .Height = 20, .Format = u"ORF"}},
    {"orf_big_endian", TLayouts::ClassicBE,
     [](TTiffBuilder& b) {
         b.Version(0x4F52);  // "MMOR"
         Size(b, b.AddIfd(), 10, 20);
     },
     nullptr, {.Width = 10, .Height = 20, .Format = u"ORF"}},
    // Version 0x55 (as in Panasonic raws): no container name.
    {"unknown_version", TLayouts::Classic,
     [](TTiffBuilder& b) {
         b.Version(0x0055);
         Size(b, b.AddIfd(), 10, 20);
     },
     nullptr, {.Width = 10, .Height = 20, .Format = u""}},

    // DNG and HD Photo detection.
    {"hdp_with_size_tags", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         // ImageWidth/ImageLength present: read as any TIFF, 259 absent is "None".
         const int d = HdPhoto(b);
         Size(b, d, 300, 200);
         b.Short(d, Tag::BitsPerSample, {8});
         b.Short(d, Tag::SamplesPerPixel, {3});
         b.Short(d, Tag::Photometric, {2});
     },
     nullptr,
     {.Width = 300, .Height = 200, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Photometric = 2,
      .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // HD Photo version and tags, but no 48321; ImageWidth/ImageLength present.
    {"hdp_missing_byte_count", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         b.Version(0x01BC);
         const int d = b.AddIfd();
         Size(b, d, 300, 200);
         b.Long(d, Tag::HdImageWidth, {1000});
         b.Long(d, Tag::HdImageHeight, {667});
         b.Bytes(d, Tag::HdPixelFormat, Guid(kGuid24bppBGR));
         b.Long(d, Tag::HdImageOffset, {400});
     },
     nullptr, {.Width = 300, .Height = 200, .Format = u""}},
    // HD Photo without 48256 and without ImageWidth/ImageLength.
    {"hdp_missing_width_tag_no_size", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         b.Version(0x01BC);
         const int d = b.AddIfd();
         b.Long(d, Tag::HdImageHeight, {667});
         b.Bytes(d, Tag::HdPixelFormat, Guid(kGuid24bppBGR));
         b.Long(d, Tag::HdImageOffset, {400});
         b.Long(d, Tag::HdImageByteCount, {1234});
     },
     nullptr, {.Valid = false, .Format = u""}},
    // All HD Photo tags, but big-endian.
    {"hdp_big_endian", TLayouts::ClassicBE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         Size(b, d, 300, 200);
     },
     nullptr, {.Width = 300, .Height = 200, .Format = u""}},
    // All HD Photo tags, big-endian, no ImageWidth/ImageLength.
    {"hdp_big_endian_no_size", TLayouts::ClassicBE, [](TTiffBuilder& b) { HdPhoto(b); }, nullptr,
     {.Valid = false, .Format = u""}},
    // DNGVersion next to all five HD Photo tags.
    {"dng_beats_hdp", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         Size(b, d, 300, 200);
         DngVersion(b, d);
     },
     nullptr, {.Width = 300, .Height = 200, .Format = u"DNG"}},
    // DNGVersion as SHORT, not BYTE.
    {"dngversion_short_is_no_dng", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         RawImage(b, d, 300, 200);
         b.Short(d, Tag::DngVersion, {1, 4, 0, 0});
     },
     nullptr,
     {.Width = 300, .Height = 200, .BitDepth = 16, .DpiX = 300, .DpiY = 300, .Color = u"CFA (Color Filter Array)",
      .Compression = "JPEG", .Photometric = 32803, .BitsPerSample = 16}},
    // DNGVersion of three bytes.
    {"dngversion_three_bytes_is_no_dng", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         Size(b, d, 300, 200);
         b.Bytes(d, Tag::DngVersion, {1, 4, 0});
     },
     nullptr, {.Width = 300, .Height = 200}},
    // A wrong-typed DNGVersion next to the HD Photo tags.
    {"dngversion_short_then_hdp", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         Size(b, d, 300, 200);
         b.Short(d, Tag::DngVersion, {1, 4, 0, 0});
     },
     nullptr, {.Width = 300, .Height = 200, .Format = u"HDP"}},

    // DNG main-image selection.
    // A DNG whose first directory is the raw image.
    {"dng_lossless_jpeg", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {0});
         RawImage(b, d, 4000, 3000);
     },
     nullptr,
     {.Width = 4000, .Height = 3000, .BitDepth = 16, .DpiX = 300, .DpiY = 300, .Format = u"DNG",
      .Color = u"CFA (Color Filter Array)", .Compression = "JPEG Lossless", .Photometric = 32803,
      .BitsPerSample = 16}},
    {"dng_preview_then_full", TLayouts::All,
     [](TTiffBuilder& b) {
         // The full-size image comes first among the SubIFDs; it heads a chain
         // of its own, which must not reach Frames.
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {1});
         Reduced(b, d, 256, 171);
         const int full = b.AddSubIfd();
         b.Long(full, Tag::NewSubfileType, {0});
         RawImage(b, full, 4000, 3000);
         const int reduced = b.AddSubIfd();
         b.Long(reduced, Tag::NewSubfileType, {1});
         Reduced(b, reduced, 1024, 683);
         b.NextDir(full, reduced);
         b.SubIfds(d, {full, reduced});
     },
     nullptr,
     {.Width = 4000, .Height = 3000, .BitDepth = 16, .DpiX = 300, .DpiY = 300, .Format = u"DNG",
      .Color = u"CFA (Color Filter Array)", .Compression = "JPEG Lossless", .Photometric = 32803,
      .BitsPerSample = 16}},
    // A reduced image first among the SubIFDs, the full-size one second.
    {"dng_reduced_then_full", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {1});
         Reduced(b, d, 256, 171);
         const int reduced = b.AddSubIfd();
         b.Long(reduced, Tag::NewSubfileType, {1});
         Reduced(b, reduced, 1024, 683);
         const int full = b.AddSubIfd();
         b.Long(full, Tag::NewSubfileType, {0});
         RawImage(b, full, 4000, 3000);
         b.SubIfds(d, {reduced, full});
         Size(b, b.AddIfd(), 64, 64);  // a second page in the main chain
     },
     nullptr,
     {.Width = 4000, .Height = 3000, .BitDepth = 16, .DpiX = 300, .DpiY = 300, .Frames = 2, .Format = u"DNG",
      .Color = u"CFA (Color Filter Array)", .Compression = "JPEG Lossless", .Photometric = 32803,
      .BitsPerSample = 16}},
    // Every SubIFD is a reduced image.
    {"dng_all_reduced_last_wins", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {1});
         Reduced(b, d, 256, 171);
         const int r1 = b.AddSubIfd();
         b.Long(r1, Tag::NewSubfileType, {1});
         Reduced(b, r1, 1024, 683);
         const int r2 = b.AddSubIfd();
         b.Long(r2, Tag::NewSubfileType, {1});
         Reduced(b, r2, 512, 342);
         b.SubIfds(d, {r1, r2});
     },
     nullptr,
     {.Width = 512, .Height = 342, .BitDepth = 24, .Format = u"DNG", .Color = u"YCbCr", .Compression = "JPEG",
      .Photometric = 6, .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // The first directory is the main image (NewSubfileType 0) yet has SubIFDs.
    {"dng_first_is_main", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {0});
         Reduced(b, d, 3000, 2000);
         const int full = b.AddSubIfd();
         RawImage(b, full, 4000, 3000);
         b.SubIfds(d, {full});
     },
     nullptr,
     {.Width = 3000, .Height = 2000, .BitDepth = 24, .Format = u"DNG", .Color = u"YCbCr", .Compression = "JPEG",
      .Photometric = 6, .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // The first directory has no NewSubfileType yet has SubIFDs.
    {"dng_first_without_subfile_type", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         DngVersion(b, d);
         Reduced(b, d, 3000, 2000);
         const int full = b.AddSubIfd();
         b.Long(full, Tag::NewSubfileType, {0});
         RawImage(b, full, 4000, 3000);
         b.SubIfds(d, {full});
     },
     nullptr,
     {.Width = 3000, .Height = 2000, .BitDepth = 24, .Format = u"DNG", .Color = u"YCbCr", .Compression = "JPEG",
      .Photometric = 6, .BitsPerSample = 8, .SamplesPerPixel = 3}},
    // A preview first directory with no SubIFDs.
    {"dng_preview_without_subifds", TLayouts::All,
     [](TTiffBuilder& b) {
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {1});
         Reduced(b, d, 256, 171);
     },
     nullptr,
     {.Width = 256, .Height = 171, .BitDepth = 24, .Format = u"DNG", .Color = u"YCbCr", .Compression = "JPEG",
      .Photometric = 6, .BitsPerSample = 8, .SamplesPerPixel = 3}},
    {"dng_subifd_past_eof", TLayouts::All,
     [](TTiffBuilder& b) {
         // The only sub-directory offset lies beyond the file: nothing loads, defaults fill the record.
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {1});
         Reduced(b, d, 256, 171);
         b.Raw(d, Tag::SubIFDs, b.BigTiff ? Code(TFieldType::Long8) : Code(TFieldType::Long), 1, 0x7FFF0000u);
     },
     nullptr, {.Format = u"DNG"}},
    {"dng_subifd_without_subfile_type", TLayouts::All,
     [](TTiffBuilder& b) {
         // The first sub-directory has no NewSubfileType: it counts as the main image.
         const int d = b.AddIfd();
         DngVersion(b, d);
         b.Long(d, Tag::NewSubfileType, {1});
         Reduced(b, d, 256, 171);
         const int plain = b.AddSubIfd();
         Size(b, plain, 2000, 1000);
         const int full = b.AddSubIfd();
         b.Long(full, Tag::NewSubfileType, {0});
         RawImage(b, full, 4000, 3000);
         b.SubIfds(d, {plain, full});
     },
     nullptr, {.Width = 2000, .Height = 1000, .Format = u"DNG"}},

    // HD Photo described from its own tags.
    // HD Photo without ImageWidth/ImageLength; FLOAT resolutions, one a tie.
    {"hdp_float_resolutions", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Float(d, Tag::HdWidthResolution, 240.0f);
         b.Float(d, Tag::HdHeightResolution, 72.5f);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .DpiX = 240, .DpiY = 72, .Format = u"HDP", .Color = u"RGB",
      .Compression = "JPEG XR"}},
    // DOUBLE resolutions, one a tie.
    {"hdp_double_resolutions", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Double(d, Tag::HdWidthResolution, 300.0);
         b.Double(d, Tag::HdHeightResolution, 73.5);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .DpiX = 300, .DpiY = 74, .Format = u"HDP", .Color = u"RGB",
      .Compression = "JPEG XR"}},
    // RATIONAL resolutions, one with a numerator of 2^32 - 1.
    {"hdp_rational_resolutions", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Rational(d, Tag::HdWidthResolution, {{96, 1}});
         b.Rational(d, Tag::HdHeightResolution, {{4294967295u, 113653537u}});
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .DpiX = 96, .DpiY = 38, .Format = u"HDP", .Color = u"RGB",
      .Compression = "JPEG XR"}},
    // An infinite FLOAT and a NaN DOUBLE resolution.
    {"hdp_resolutions_not_finite", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Float(d, Tag::HdWidthResolution, std::numeric_limits<float>::infinity());
         b.Double(d, Tag::HdHeightResolution, std::numeric_limits<double>::quiet_NaN());
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Compression = "JPEG XR"}},
    {"hdp_signalling_nan_resolution", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Long(d, Tag::HdWidthResolution, {0x7F800001u}, Code(TFieldType::Float));  // FLOAT signalling NaN
         b.Float(d, Tag::HdHeightResolution, -0.0f);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Compression = "JPEG XR"}},
    // Resolutions of 3e9 and -2^31.
    {"hdp_resolutions_out_of_range", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Float(d, Tag::HdWidthResolution, 3.0e9f);
         b.Double(d, Tag::HdHeightResolution, -2147483648.0);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Compression = "JPEG XR"}},
    {"hdp_resolutions_as_read_otherwise", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         // Neither FLOAT nor DOUBLE: read as fractions, and still range-checked.
         const int d = HdPhoto(b);
         b.Rational(d, Tag::HdWidthResolution, {{4294967295u, 1}});
         b.Short(d, Tag::HdHeightResolution, {96});
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .DpiY = 96, .Format = u"HDP", .Color = u"RGB",
      .Compression = "JPEG XR"}},
    // Resolutions of 2^31 - 1 and -(2^31 - 1).
    {"hdp_resolutions_at_the_range_edge", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Double(d, Tag::HdWidthResolution, 2147483647.0);
         b.Double(d, Tag::HdHeightResolution, -2147483647.0);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .DpiX = INT32_MAX, .DpiY = -INT32_MAX, .Format = u"HDP",
      .Color = u"RGB", .Compression = "JPEG XR"}},
    // An 8-bit gray pixel format.
    {"hdp_gray_format", TLayouts::ClassicLE, [](TTiffBuilder& b) { HdPhoto(b, kGuid8bppGray); }, nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 8, .Format = u"HDP", .Color = u"Grayscale (BlackIsZero)",
      .Compression = "JPEG XR"}},
    // A pixel format that names no colour model.
    {"hdp_format_without_colour", TLayouts::ClassicLE, [](TTiffBuilder& b) { HdPhoto(b, kGuid24bpp3Channels); },
     nullptr, {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Compression = "JPEG XR"}},
    // A pixel-format GUID the table does not hold.
    {"hdp_unknown_format", TLayouts::ClassicLE, [](TTiffBuilder& b) { HdPhoto(b, kGuidUnknown); }, nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 0, .Format = u"HDP", .Compression = "JPEG XR"}},
    // HD Photo with a Compression tag.
    {"hdp_compression_tag", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Short(d, Tag::Compression, {5});
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Compression = "LZW"}},
    // HD Photo with Compression 7: no DNG rule.
    {"hdp_compression_7_is_plain_jpeg", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         b.Short(d, Tag::Compression, {7});
         b.Short(d, Tag::BitsPerSample, {16});
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Compression = "JPEG",
      .BitsPerSample = 16}},
    {"hdp_width_tag_without_length", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         // Only one of 256/257: the directory is still described from its own tags.
         const int d = HdPhoto(b);
         b.Long(d, Tag::ImageWidth, {5});
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Format = u"HDP", .Color = u"RGB", .Compression = "JPEG XR"}},
    // Two HD Photo directories in the chain.
    {"hdp_two_frames", TLayouts::ClassicLE,
     [](TTiffBuilder& b) {
         HdPhoto(b);
         HdTags(b, b.AddIfd(), kGuid8bppGray);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .Frames = 2, .Format = u"HDP", .Color = u"RGB",
      .Compression = "JPEG XR"}},
    // The HD Photo tags in a BigTIFF file too.
    {"hdp_in_bigtiff", TLayouts::LittleEndian,
     [](TTiffBuilder& b) {
         const int d = HdPhoto(b);
         if (b.BigTiff)
             b.Version(43);
         b.Float(d, Tag::HdWidthResolution, 96.0f);
     },
     nullptr,
     {.Width = 1000, .Height = 667, .BitDepth = 24, .DpiX = 96, .Format = u"HDP", .Color = u"RGB",
      .Compression = "JPEG XR"}},
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

using TParam = std::tuple<TCase, TLayout>;

std::vector<TParam> Params()
{
    std::vector<TParam> params;
    for (const TCase& c : kCases) {
        for (const TLayout& l : LayoutsOf(c.Layouts))
            params.emplace_back(c, l);
    }
    return params;
}

TBytes Make(const TCase& c, const TLayout& l)
{
    if (c.Bytes != nullptr)
        return c.Bytes();
    TTiffBuilder b(l.BigEndian, l.BigTiff);
    c.Fill(b);
    return b.Build();
}

class Analysis : public ::testing::TestWithParam<TParam> {};

TEST_P(Analysis, FillsTheRecord)
{
    const auto& [c, layout] = GetParam();
    const TBytes bytes = Make(c, layout);
    TMemoryStream stream(bytes);
    TPicmeta info;
    const TFacts& e = c.Expected;
    std::u16string format(e.Format);
    if (layout.BigTiff && format == u"TIFF")
        format = u"BIG TIFF";

    EXPECT_EQ(AnalyzeImage(stream, info), e.Valid);
    EXPECT_EQ(info.Valid, e.Valid);
    EXPECT_EQ(info.Format, format);
    EXPECT_EQ(info.Frames, e.Frames);
    if (!e.Valid)
        return;
    EXPECT_EQ(info.Width, e.Width);
    EXPECT_EQ(info.Height, e.Height);
    EXPECT_EQ(info.BitDepth, e.BitDepth);
    EXPECT_EQ(info.DpiX, e.DpiX);
    EXPECT_EQ(info.DpiY, e.DpiY);
    EXPECT_EQ(info.Color, std::u16string(e.Color));
    EXPECT_EQ(info.Compression, std::string(e.Compression));
    EXPECT_EQ(info.Photometric, e.Photometric);
    EXPECT_EQ(info.BitsPerSample, e.BitsPerSample);
    EXPECT_EQ(info.SamplesPerPixel, e.SamplesPerPixel);
}

INSTANTIATE_TEST_SUITE_P(Files, Analysis, ::testing::ValuesIn(Params()), [](const ::testing::TestParamInfo<TParam>& p) {
    return std::string(std::get<0>(p.param).Name) + "_" + std::get<1>(p.param).Name;
});

// ---------------------------------------------------------------------------

TEST(AnalysisRecord, EmptyRecordHasNothing)
{
    const TPicmeta empty;
    EXPECT_FALSE(empty.Valid);
    EXPECT_EQ(empty.Photometric, 0);
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.BitsPerSample, 0);
    EXPECT_TRUE(empty.Format.empty());
    EXPECT_TRUE(empty.Color.empty());
    EXPECT_TRUE(empty.Compression.empty());
}

TEST(AnalysisRecord, FailureClearsAStaleValidFlag)
{
    const TBytes bytes = SevenBytes();
    TMemoryStream stream(bytes);
    TPicmeta info;
    info.Valid = true;
    EXPECT_FALSE(AnalyzeImage(stream, info));
    EXPECT_FALSE(info.Valid);
}

// A stream that fails on its n-th read: out of memory, or with another error.
class TFailingStream final : public TiffData::TByteStream {
public:
    TFailingStream(const TBytes& bytes, int failAt, bool outOfMemory = true)
        : Inner(bytes), FailAt(failAt), OutOfMemory(outOfMemory)
    {
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        if (++Reads == FailAt) {
            if (OutOfMemory)
                throw std::bad_alloc();
            throw std::runtime_error("the device went away");
        }
        return Inner.Read(buffer, count);
    }
    int64_t Seek(int64_t offset, TiffData::TSeekOrigin origin) override { return Inner.Seek(offset, origin); }
    int64_t Position() const override { return Inner.Position(); }
    int64_t Size() override { return Inner.Size(); }
    int Reads = 0;

private:
    TMemoryStream Inner;
    int FailAt;
    bool OutOfMemory;
};

// Any other failure makes the file no image; a failed allocation says
// nothing about the file, so it passes to the caller, which keeps nothing.
TEST(AnalysisFailure, AFailureAnywhereEndsInFalseAndAFailedAllocationPassesOn)
{
    // A DNG whose full-size image is in a sub-directory: many reads to fail at.
    TTiffBuilder b;
    const int d = b.AddIfd();
    DngVersion(b, d);
    b.Long(d, Tag::NewSubfileType, {1});
    Reduced(b, d, 256, 171);
    const int full = b.AddSubIfd();
    b.Long(full, Tag::NewSubfileType, {0});
    RawImage(b, full, 4000, 3000);
    b.SubIfds(d, {full});
    const TBytes bytes = b.Build();

    TFailingStream probe(bytes, 0);
    TPicmeta whole;
    ASSERT_TRUE(AnalyzeImage(probe, whole));
    ASSERT_GT(probe.Reads, 5);
    for (int failAt = 1; failAt <= probe.Reads; ++failAt) {
        TFailingStream stream(bytes, failAt, false);
        TPicmeta info;
        bool result = true;
        EXPECT_NO_THROW(result = AnalyzeImage(stream, info)) << "read " << failAt;
        EXPECT_FALSE(result) << "read " << failAt;
        EXPECT_FALSE(info.Valid) << "read " << failAt;

        TFailingStream outOfMemory(bytes, failAt);
        TPicmeta partial;
        EXPECT_THROW(AnalyzeImage(outOfMemory, partial), std::bad_alloc) << "read " << failAt;
        EXPECT_FALSE(partial.Valid) << "read " << failAt;
    }
}

TEST(AnalysisFailure, NoFloatingPointTrapWithExceptionsUnmasked)
{
    // Some hosts run with these exceptions unmasked; no file may make the
    // analysis raise one (a signalling NaN resolution included).
    for (const TParam& p : Params()) {
        const auto& [c, layout] = p;
        const TBytes bytes = Make(c, layout);
        TMemoryStream stream(bytes);
        TPicmeta info;
        bool result = false;
        {
            const TestSupport::TTrapsUnmasked traps;
            result = AnalyzeImage(stream, info);
        }
        EXPECT_EQ(result, c.Expected.Valid) << c.Name << " " << layout.Name;
    }
}

// ---------------------------------------------------------------------------

struct TRoundCase {
    double X;
    double Rounded;
};

class RoundHalfEven : public ::testing::TestWithParam<std::tuple<TRoundCase, int>> {};

TEST_P(RoundHalfEven, TiesGoToTheEvenNeighbourInEveryRoundingMode)
{
    const auto& [c, mode] = GetParam();
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(mode), 0);
    const double rounded = Summary::RoundHalfEven(c.X);
    std::fesetround(saved);
    EXPECT_EQ(rounded, c.Rounded) << "x = " << c.X;
}

INSTANTIATE_TEST_SUITE_P(
    Values, RoundHalfEven,
    ::testing::Combine(::testing::Values(TRoundCase{0.5, 0.0}, TRoundCase{1.5, 2.0}, TRoundCase{2.5, 2.0},
                                         TRoundCase{150.5, 150.0}, TRoundCase{151.5, 152.0}, TRoundCase{-0.5, 0.0},
                                         TRoundCase{-1.5, -2.0}, TRoundCase{-2.5, -2.0}, TRoundCase{2.4, 2.0},
                                         TRoundCase{2.6, 3.0}, TRoundCase{-2.6, -3.0}, TRoundCase{-2.4, -2.0},
                                         TRoundCase{0.49999999999999994, 0.0}, TRoundCase{1.0 / 3.0, 0.0},
                                         TRoundCase{37.79, 38.0}, TRoundCase{0.0, 0.0},
                                         TRoundCase{2147483647.5, 2147483648.0},
                                         TRoundCase{4503599627370497.0, 4503599627370497.0},
                                         TRoundCase{4294967295.0, 4294967295.0}),
                       ::testing::Values(FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO)));

}  // namespace
