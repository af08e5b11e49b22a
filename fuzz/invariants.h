// What must hold of the analysis of any bytes at all: the fuzz targets abort
// on a broken rule, and the regression tests check the same rules on every
// input that once failed. Each check gives an empty text when the rule holds,
// else what was wrong. The rules are worked out from the bytes' header and
// the record alone, never by running the analysis a second way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "summary/names.h"
#include "summary/picmeta.h"
#include "tests/support/records.h"

namespace FuzzChecks {

// The header as the analysis reads it; bytes that are not there count as 0.
struct THeader {
    bool Tiff = false;  // "II" or "MM"
    std::u16string_view Name;  // the container named by the version
    bool Cr2 = false;  // the CR2 probe finds "CR" at byte 8
};

inline uint16_t Load16(std::span<const uint8_t> bytes, size_t at, bool bigEndian)
{
    const uint8_t b0 = at < bytes.size() ? bytes[at] : 0;
    const uint8_t b1 = at + 1 < bytes.size() ? bytes[at + 1] : 0;
    return static_cast<uint16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
}

inline THeader ReadHeader(std::span<const uint8_t> bytes)
{
    THeader h;
    if (bytes.size() < 8)
        return h;
    const bool ii = bytes[0] == 'I' && bytes[1] == 'I';
    const bool mm = bytes[0] == 'M' && bytes[1] == 'M';
    if (!ii && !mm)
        return h;
    h.Tiff = true;
    const uint16_t version = Load16(bytes, 2, mm);
    if (const char16_t* name = Summary::ContainerName(version))
        h.Name = name;
    const uint32_t at4 = mm ? (uint32_t{Load16(bytes, 4, true)} << 16) | Load16(bytes, 6, true)
                            : (uint32_t{Load16(bytes, 6, false)} << 16) | Load16(bytes, 4, false);
    h.Cr2 = at4 != 8 && Load16(bytes, 8, mm) == 0x5243;
    if (h.Cr2)
        h.Name = u"CR2";
    return h;
}

// Compared whole with a default record, so that no field, a new one
// included, escapes the checks.
inline bool IsEmptyRecord(const Summary::TPicmeta& r) { return r == Summary::TPicmeta{}; }

// The record but for Format and Frames, which the analysis writes before
// it can give up, is the default one.
inline bool IsEmptyBesideFormatAndFrames(const Summary::TPicmeta& r)
{
    Summary::TPicmeta rest = r;
    rest.Format = Summary::TPicmeta{}.Format;
    rest.Frames = Summary::TPicmeta{}.Frames;
    return IsEmptyRecord(rest);
}

// The colour model's name by its code and the bit depth, as the names
// table gives it; empty for a code without a name.
inline std::u16string_view ExpectedColor(int32_t photometric, int32_t bitDepth)
{
    const char16_t* name = Summary::ColorName(photometric, bitDepth);
    return name != nullptr ? std::u16string_view(name) : std::u16string_view();
}

inline constexpr int32_t kNamedCompressionCodes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 32766, 32773,
                                                     32946, 32947, 33003, 34661, 34712, 34713, 34892, 34925};
inline constexpr std::string_view kCompressionNames[] = {
    "None", "CCITT 1D", "CCITT Group 3 fax encoding", "CCITT Group 4 fax encoding", "LZW", "JPEG old", "JPEG",
    "Deflate", "JBIG, per ITU-T T.85", "JBIG, per ITU-T T.43", "NEXT", "PackBits", "ZIP", "Kodak DCS", "JP2K",
    "JBIG", "JPEG2000", "Nikon NEF", "LZMA",
};

// "$" hexadecimal " (" decimal ")" for a code the table does not name.
inline bool IsGeneratedCompressionName(std::string_view text)
{
    const size_t open = text.find(" (");
    if (text.size() < 9 || text[0] != '$' || open == std::string_view::npos || text.back() != ')')
        return false;
    const std::string decimal(text.substr(open + 2, text.size() - open - 3));
    long long code = 0;
    int used = 0;
    if (std::sscanf(decimal.c_str(), "%lld%n", &code, &used) != 1 || used != static_cast<int>(decimal.size()) ||
        code < INT32_MIN || code > INT32_MAX || decimal != std::to_string(code))
        return false;
    for (const int32_t named : kNamedCompressionCodes) {
        if (code == named)
            return false;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<uint32_t>(code));
    return text.substr(1, open - 1) == hex;
}

// The analysis of bytes gave result and record info, starting from an empty
// record. Only what holds for every input is checked.
inline std::string CheckSummary(std::span<const uint8_t> bytes, bool result, const Summary::TPicmeta& info)
{
    if (result != info.Valid)
        return "the result differs from the record's Valid flag";
    const THeader header = ReadHeader(bytes);
    if (!header.Tiff) {
        if (result || !IsEmptyRecord(info))
            return "a file shorter than 8 bytes or without II/MM left more than Valid false";
        return "";
    }
    if (info.Frames < 0 || static_cast<uint64_t>(info.Frames) > bytes.size())
        return "Frames " + std::to_string(info.Frames) + " outside 0 to the file size";

    if (!result) {
        // Only the container name and the frame count are written before
        // the analysis can give up.
        if (info.Format != u"" && info.Format != header.Name)
            return "a file without a summary has Format " + TestSupport::Quoted(info.Format);
        if (!IsEmptyBesideFormatAndFrames(info))
            return "a file without a summary has values besides Format and Frames";
        return "";
    }

    // The container: the header's name, unless DNG or HD Photo replaced it;
    // a CR2 file is never looked at for either.
    const bool dng = info.Format == u"DNG";
    const bool hdp = info.Format == u"HDP";
    if (header.Cr2 ? info.Format != u"CR2" : (info.Format != header.Name && !dng && !hdp))
        return "Format " + TestSupport::Quoted(info.Format) + " for a header that names " + TestSupport::Quoted(header.Name);
    if (hdp && bytes[0] != 'I')
        return "a big-endian file is HD Photo";

    // Compression: a name of the table, the generated form, "JPEG Lossless"
    // only in a DNG and "JPEG XR" only in an HD Photo file.
    const std::string_view compression = info.Compression;
    bool known = IsGeneratedCompressionName(compression);
    for (const std::string_view name : kCompressionNames)
        known = known || compression == name;
    if (compression == "JPEG Lossless") {
        known = dng && !(info.BitsPerSample == 8 && (info.Photometric == 6 || info.Photometric == 1));
    } else if (compression == "JPEG XR") {
        known = hdp;
    }
    if (!known)
        return "Compression \"" + info.Compression + "\" is no name the analysis gives here";

    // Bit depth and colour follow from the tags; an HD Photo directory
    // without a size of its own takes both from its pixel format.
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(info.BitsPerSample) *
                                              static_cast<uint32_t>(info.SamplesPerPixel));
    const bool fromTags = info.BitDepth == product && info.Color == ExpectedColor(info.Photometric, info.BitDepth);
    if (!fromTags) {
        if (!hdp)
            return "BitDepth " + std::to_string(info.BitDepth) + " or Color " + TestSupport::Quoted(info.Color) +
                   " does not follow from BitsPerSample, SamplesPerPixel and Photometric";
        const bool hdColor = info.Color.empty() || info.Color == u"BW (BlackIsZero)" ||
                             info.Color == u"Grayscale (BlackIsZero)" || info.Color == u"RGB" ||
                             info.Color == u"CMYK" || info.Color == u"YCbCr";
        // The bit depths of the pixel-format table, and 0 for a format it lacks.
        bool hdDepth = false;
        for (const int32_t depth : {0, 1, 8, 12, 16, 20, 24, 30, 32, 40, 48, 56, 64, 72, 80, 96, 112, 128, 144})
            hdDepth = hdDepth || info.BitDepth == depth;
        if (!hdColor || !hdDepth)
            return "an HD Photo pixel format gives BitDepth " + std::to_string(info.BitDepth) + " and Color " +
                   TestSupport::Quoted(info.Color);
    }
    return "";
}

}  // namespace FuzzChecks
