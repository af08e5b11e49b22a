#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Summary {

struct THdPhotoFormat {
    int32_t BitsPerPixel;
    const char16_t* Color;  // nullptr: no colour model name
};

std::optional<THdPhotoFormat> FindHdPhotoFormat(const std::array<uint8_t, 16>& guid);

}  // namespace Summary
