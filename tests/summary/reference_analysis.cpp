// The plain image analysis kept as the oracle for the optimised one: the
// code as it stood before the DNG sub-directory offsets were read one at a
// time, over the plain directory reader, with only its names changed (see
// reference_analysis.h).
#include "tests/summary/reference_analysis.h"

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "summary/hdphoto.h"
#include "summary/names.h"
#include "tiffdata/byteorder.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace SummaryReference {

using Summary::ColorName;
using Summary::CompressionName;
using Summary::FindHdPhotoFormat;
using Summary::TPicmeta;
using TiffDataReference::TReferenceIFDReader;

namespace {

// Keeps the low 32 bits and reads them as signed, so large file values wrap instead of being
// clamped: 4294967295 becomes -1 and 4294967301 becomes 5.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t RoundedDpi(double value) { return Low32(static_cast<int64_t>(RoundHalfEven(value))); }

// -1 stands for a missing tag, which the callers keep apart from 0.
int32_t NewSubfileType(TReferenceIFDReader& reader) { return Low32(reader.ReadInteger(Tag::NewSubfileType, 0, -1)); }

// Loads the full-size image of a DNG whose first directory is a preview.
void SelectDngMainImage(TReferenceIFDReader& reader)
{
    // A missing tag or 0 means that the first directory is already the full-size image, so it
    // stays loaded.
    if (NewSubfileType(reader) <= 0)
        return;
    const int32_t n = reader.CountValues(Tag::SubIFDs);
    // The offsets are collected first because ReadIFD replaces the directory held by the reader,
    // and the SubIFDs tag belongs to the first one.
    std::vector<int64_t> offsets;
    offsets.reserve(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k)
        offsets.push_back(reader.ReadInteger(Tag::SubIFDs, k, 0));
    for (const int64_t offset : offsets) {
        // Takes the count that ReadIFD gives for the sub-directory, so that Info.Frames keeps the
        // one from the main chain.
        int32_t scratch = 0;
        reader.ReadIFD(0, offset, scratch);
        // Stops at the first sub-directory that is full-size or does not say. If none qualifies,
        // the reader is left as the last ReadIFD call left it, and FillFromTags works from that.
        const int32_t type = NewSubfileType(reader);
        if (type == -1 || type == 0)
            return;
    }
}

void FillFromTags(TReferenceIFDReader& reader, bool isDng, TPicmeta& Info)
{
    Info.Width = Low32(reader.ReadInteger(Tag::ImageWidth, 0, 0));
    Info.Height = Low32(reader.ReadInteger(Tag::ImageLength, 0, 0));
    Info.DpiX = RoundedDpi(reader.ReadFloat(Tag::XResolution, 0, 0.0));
    Info.DpiY = RoundedDpi(reader.ReadFloat(Tag::YResolution, 0, 0.0));
    Info.BitsPerSample = Low32(reader.ReadInteger(Tag::BitsPerSample, 0, 1));
    Info.SamplesPerPixel = Low32(reader.ReadInteger(Tag::SamplesPerPixel, 0, 1));
    // Multiplied as unsigned because signed overflow is undefined: 65535 * 65535 gives 4294836225,
    // stored as -131071.
    Info.BitDepth = static_cast<int32_t>(static_cast<uint32_t>(Info.BitsPerSample) * static_cast<uint32_t>(Info.SamplesPerPixel));
    Info.Photometric = Low32(reader.ReadInteger(Tag::Photometric, 0, -1));
    // Needs Photometric and BitsPerSample from the lines above, since they decide the name of code
    // 7 in a DNG.
    Info.Compression = CompressionName(Low32(reader.ReadInteger(Tag::Compression, 0, -1)), Info.Photometric,
                                       Info.BitsPerSample, isDng);
    if (const char16_t* color = ColorName(Info.Photometric, Info.BitDepth))
        Info.Color = color;
}

// A resolution of an HD Photo directory: FLOAT or DOUBLE by its bits, any
// other type as a fraction. Not finite, or 2^31 and beyond, gives 0. The
// bits are classified before any floating-point operation touches them, so
// a signalling NaN in the file cannot trap.
int32_t HdPhotoDpi(TReferenceIFDReader& reader, uint16_t tag)
{
    const int32_t i = reader.FindTag(tag);
    if (i < 0)
        return 0;
    double value = 0.0;
    const uint16_t type = reader.GetEntryType(i);
    if (type == Code(TFieldType::Float)) {
        const auto bits = static_cast<uint32_t>(reader.ReadEntryValue(i, 0));
        // An exponent of all ones marks an infinity or a NaN.
        if ((bits & 0x7F800000u) == 0x7F800000u)
            return 0;
        value = std::bit_cast<float>(bits);
    } else if (type == Code(TFieldType::Double)) {
        const uint64_t bits = reader.ReadEntryValue(i, 0);
        if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
            return 0;
        value = std::bit_cast<double>(bits);
    } else {
        value = reader.ReadFloat(tag, 0, 0.0);
    }
    // Written as a negated "less than" so that a NaN, for which any comparison is false, would
    // also give 0. The limit keeps the conversion to int64_t in RoundedDpi defined.
    if (!(std::fabs(value) < 2147483648.0))
        return 0;
    return RoundedDpi(value);
}

// An HD Photo directory without ImageWidth/ImageLength, described from its own tags.
void FillFromHdPhotoTags(TReferenceIFDReader& reader, TPicmeta& Info)
{
    Info.Width = Low32(reader.ReadInteger(Tag::HdImageWidth, 0, 0));
    Info.Height = Low32(reader.ReadInteger(Tag::HdImageHeight, 0, 0));
    Info.DpiX = HdPhotoDpi(reader, Tag::HdWidthResolution);
    Info.DpiY = HdPhotoDpi(reader, Tag::HdHeightResolution);
    Info.BitsPerSample = Low32(reader.ReadInteger(Tag::BitsPerSample, 0, 1));
    Info.SamplesPerPixel = Low32(reader.ReadInteger(Tag::SamplesPerPixel, 0, 1));
    Info.Photometric = Low32(reader.ReadInteger(Tag::Photometric, 0, -1));

    // The depth comes from the pixel format, not from bits times samples, and stays 0 when the
    // GUID is absent, malformed or unknown.
    Info.BitDepth = 0;
    const int32_t i = reader.FindTag(Tag::HdPixelFormat);
    if (i >= 0 && reader.GetEntryType(i) == Code(TFieldType::Byte) && reader.GetEntryCount(i) == 16) {
        std::array<uint8_t, 16> guid{};
        for (int32_t k = 0; k < 16; ++k)
            guid[static_cast<size_t>(k)] = static_cast<uint8_t>(reader.ReadEntryValue(i, k));
        if (const auto format = FindHdPhotoFormat(guid)) {
            Info.BitDepth = format->BitsPerPixel;
            if (format->Color != nullptr)
                Info.Color = format->Color;
        }
    }

    // Handled here because CompressionName would turn the default of -1 into "None".
    if (reader.FindTag(Tag::Compression) < 0)
        Info.Compression = "JPEG XR";
    else
        Info.Compression = CompressionName(Low32(reader.ReadInteger(Tag::Compression, 0, -1)), Info.Photometric,
                                           Info.BitsPerSample, false);
}

bool Analyze(TiffData::TByteStream& Stream, TPicmeta& Info)
{
    uint8_t header[8] = {};
    Stream.Read(header, 8);
    // Both marks consist of two equal bytes, so they read the same in either byte order and can be
    // tested before the order is known.
    const uint16_t mark = TiffData::LoadLE16(header);
    if (mark != kMarkII && mark != kMarkMM)
        return false;
    const bool doSwap = mark == kMarkMM;
    uint16_t version = TiffData::LoadLE16(header + 2);
    uint32_t at4 = TiffData::LoadLE32(header + 4);
    TiffData::Swap16InPlaceIf(version, doSwap);
    TiffData::Swap32InPlaceIf(at4, doSwap);

    // Set before any directory is read, so a file that fails later still keeps its Format. An
    // unlisted version leaves Format alone and does not end the analysis.
    if (version == 42)
        Info.Format = u"TIFF";
    else if (version == 43)
        Info.Format = u"BIG TIFF";
    else if (version == 0x4F52 || version == 0x5352)
        Info.Format = u"ORF";

    // A CR2 skips DetectVariant further down, so its Format cannot be replaced by DNG or HDP.
    bool isCr2 = false;
    if (at4 != 8) {
        Stream.Seek(8, TiffData::TSeekOrigin::Begin);
        if (TiffData::ReadU16(Stream, doSwap) == 0x5243) {
            Info.Format = u"CR2";
            isCr2 = true;
        }
    }

    // Widened from unsigned, so an offset of 2^31 or more stays positive. Version 43 has a 64-bit
    // offset at byte 8 instead, and needs its own Seek because the CR2 check may have moved the
    // stream.
    int64_t start = at4;
    if (version == 43) {
        Stream.Seek(8, TiffData::TSeekOrigin::Begin);
        start = static_cast<int64_t>(TiffData::ReadU64(Stream, doSwap));
    }

    TReferenceIFDReader reader;
    reader.Stream = &Stream;
    reader.BaseOffset = 0;
    reader.LittleEndian = mark == kMarkII;
    reader.BigTiff = version == 43;
    reader.InlineSize = reader.BigTiff ? 8 : 4;

    if (!reader.ReadIFD(0, start, Info.Frames))
        return false;

    // The variant is known before the size tags are looked for: HD Photo
    // keeps its size in tags of its own.
    const TVariant variant = isCr2 ? TVariant{} : DetectVariant(mark, reader);
    // Looked up in the first directory, before SelectDngMainImage can load another. A chosen
    // sub-directory without size tags therefore still succeeds, with a size of 0.
    const bool hasSize = reader.FindTag(Tag::ImageWidth) >= 0 && reader.FindTag(Tag::ImageLength) >= 0;
    if (!hasSize && !variant.IsHdPhoto)
        return false;

    if (variant.IsDng) {
        Info.Format = u"DNG";
        SelectDngMainImage(reader);
    } else if (variant.IsHdPhoto) {
        Info.Format = u"HDP";
    }

    // An HD Photo file that also has the ordinary size tags is described from those and keeps the
    // format HDP.
    if (hasSize)
        FillFromTags(reader, variant.IsDng, Info);
    else
        FillFromHdPhotoTags(reader, Info);
    return true;
}

}  // namespace

double RoundHalfEven(double x)
{
    const double floor = std::floor(x);
    const double fraction = x - floor;
    if (fraction > 0.5)
        return floor + 1.0;
    if (fraction < 0.5)
        return floor;
    // fmod keeps the sign of floor, -1 for -3, so evenness is tested against 0 and not oddness
    // against 1.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// DNG is tested first and in both byte orders; HD Photo needs the II mark and all five of its
// tags. At most one flag is set.
TVariant DetectVariant(uint16_t mark, const TReferenceIFDReader& reader)
{
    TVariant v;
    const int32_t i = reader.FindTag(Tag::DngVersion);
    // A DngVersion tag of another type or count is ignored, and the HD Photo test still runs.
    if (i >= 0 && reader.GetEntryType(i) == Code(TFieldType::Byte) && reader.GetEntryCount(i) == 4) {
        v.IsDng = true;
        return v;
    }
    if (mark != kMarkII)
        return v;
    for (const uint16_t tag :
         {Tag::HdImageWidth, Tag::HdImageHeight, Tag::HdPixelFormat, Tag::HdImageOffset, Tag::HdImageByteCount}) {
        if (reader.FindTag(tag) < 0)
            return v;
    }
    v.IsHdPhoto = true;
    return v;
}

// Does not clear Info: on failure only Valid is reset, and fields written before the failure
// remain. Callers should pass a fresh record.
bool AnalyzeImage(TiffData::TByteStream& Stream, TPicmeta& Info)
{
    Info.Valid = false;
    if (Stream.Size() < 8)
        return false;
    // Whatever is thrown while reading a damaged file ends here and becomes a plain false.
    try {
        Info.Valid = Analyze(Stream, Info);
    } catch (...) {
        Info.Valid = false;
    }
    return Info.Valid;
}

}  // namespace SummaryReference
