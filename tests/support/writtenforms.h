// The bytes a host buffer should hold after a value request, by written form.
#pragma once

#include <cstdint>
#include <string>

#include "tools/tiffbuilder/tiffbuilder.h"

namespace TestSupport {

using TiffBuilder::TBytes;

// A little-endian number of size bytes.
inline TBytes Le(uint64_t value, int size)
{
    TBytes b;
    for (int k = 0; k < size; ++k)
        b.push_back(static_cast<uint8_t>(value >> (8 * k)));
    return b;
}

// 8-bit text and its zero byte.
inline TBytes Text(const std::string& s)
{
    TBytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// UTF-16 text, little-endian units, and its zero unit.
inline TBytes TextW(const std::u16string& s)
{
    TBytes b;
    for (const char16_t u : s) {
        b.push_back(static_cast<uint8_t>(u & 0xFF));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return b;
}

}  // namespace TestSupport
