// The summary record written out in one line, for failure messages of the
// tests and the fuzz targets; records compare with their own operator==.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "summary/picmeta.h"

namespace TestSupport {

// A UTF-16 text in quotes, code units outside printable ASCII as \uXXXX.
inline std::string Quoted(std::u16string_view text)
{
    std::string s = "\"";
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            s += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            s += escape;
        }
    }
    return s + "\"";
}

inline std::string DescribeRecord(const Summary::TPicmeta& r)
{
    return std::string("Valid ") + (r.Valid ? "true" : "false") + ", Width " + std::to_string(r.Width) +
           ", Height " + std::to_string(r.Height) + ", BitDepth " + std::to_string(r.BitDepth) + ", DpiX " +
           std::to_string(r.DpiX) + ", DpiY " + std::to_string(r.DpiY) + ", Frames " + std::to_string(r.Frames) +
           ", Photometric " + std::to_string(r.Photometric) + ", Format " + Quoted(r.Format) + ", Color " +
           Quoted(r.Color) + ", Compression \"" + r.Compression + "\", BitsPerSample " +
           std::to_string(r.BitsPerSample) + ", SamplesPerPixel " + std::to_string(r.SamplesPerPixel);
}

}  // namespace TestSupport

namespace Summary {

// GoogleTest prints a record so in the messages of EXPECT_EQ.
inline void PrintTo(const TPicmeta& record, std::ostream* out) { *out << TestSupport::DescribeRecord(record); }

}  // namespace Summary
