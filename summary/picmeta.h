// The summary of one file: the facts the host can ask for and the codes
// some of them are derived from.
#pragma once

#include <cstdint>
#include <string>

namespace Summary {

struct TPicmeta {
    bool Valid = false;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitDepth = 0;
    int32_t DpiX = 0;
    int32_t DpiY = 0;
    int32_t Frames = 0;
    int32_t Photometric = 0;
    std::u16string Format;
    std::u16string Color;
    std::string Compression;
    int32_t BitsPerSample = 0;
    int32_t SamplesPerPixel = 0;

    bool operator==(const TPicmeta&) const = default;
};

}  // namespace Summary
