/*
 * Turns numeric codes from image headers into display names by fixed switches, with no shared
 * state or call order. Container and colour lookups return static literals, or nullptr for an
 * unlisted code, which callers must check. The compression lookup returns an owned string and
 * always yields text, falling back to the number itself.
 */
#include "summary/names.h"

#include <cstdio>

namespace Summary {

namespace {

const char* TableCompressionName(int32_t code)
{
    switch (code) {
    case -1:
    case 0:
    case 1: return "None";
    case 2: return "CCITT 1D";
    case 3: return "CCITT Group 3 fax encoding";
    case 4: return "CCITT Group 4 fax encoding";
    case 5: return "LZW";
    case 6: return "JPEG old";
    case 7: return "JPEG";
    case 8: return "Deflate";
    case 9: return "JBIG, per ITU-T T.85";
    case 10: return "JBIG, per ITU-T T.43";
    case 32766: return "NEXT";
    case 32773: return "PackBits";
    case 32946: return "ZIP";
    case 32947: return "Kodak DCS";
    case 33003: return "JP2K";
    case 34661: return "JBIG";
    case 34712: return "JPEG2000";
    case 34713: return "Nikon NEF";
    case 34892: return "JPEG";
    case 34925: return "LZMA";
    default: return nullptr;
    }
}

}  // namespace

std::string CompressionName(int32_t code, int32_t photometric, int32_t bitsPerSample, bool isDng)
{
    // Must precede the table lookup, which would answer plain "JPEG" for 7. With isDng set, 8 bits
    // and photometric 6 give "JPEG", while 16 bits or photometric 32803 give "JPEG Lossless".
    if (isDng && code == 7) {
        const bool baseline = bitsPerSample == 8 && (photometric == 6 || photometric == 1);
        return baseline ? "JPEG" : "JPEG Lossless";
    }
    if (const char* name = TableCompressionName(code))
        return name;
    // "$" and at least four upper-case hex digits of the 32-bit pattern, then the decimal code.
    char text[32];
    // For example, 65000 gives "$FDE8 (65000)" and -2 gives "$FFFFFFFE (-2)"; the longest result,
    // 23 characters, fits the buffer.
    std::snprintf(text, sizeof text, "$%04X (%d)", static_cast<unsigned>(code), code);
    return text;
}

const char16_t* ContainerName(uint16_t version)
{
    switch (version) {
    case 42:
        return u"TIFF";
    case 43:
        return u"BIG TIFF";
    case 0x4F52:  // "RO", Olympus
    case 0x5352:  // "RS", Olympus
        return u"ORF";
    default:
        return nullptr;
    }
}

const char16_t* ColorName(int32_t photometric, int32_t bitDepth)
{
    // Depth matters only for codes 0 and 1, where 1 or less, including zero, counts as BW.
    switch (photometric) {
    case 0: return bitDepth > 1 ? u"Grayscale (WhiteIsZero)" : u"BW (WhiteIsZero)";
    case 1: return bitDepth > 1 ? u"Grayscale (BlackIsZero)" : u"BW (BlackIsZero)";
    case 2: return u"RGB";
    case 3: return u"Palette";
    case 5: return u"CMYK";
    case 6: return u"YCbCr";
    case 8: return u"CIE Lab";
    case 9: return u"ICC Lab";
    case 10: return u"ITU Lab";
    case 32803: return u"CFA (Color Filter Array)";
    case 34892: return u"LinearRaw";
    case 51177: return u"Depth";
    default: return nullptr;
    }
}

}  // namespace Summary
