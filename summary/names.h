// Names of containers, compression schemes and colour models.
#pragma once

#include <cstdint>
#include <string>

namespace Summary {

// The container that a header's version number names ("TIFF", "BIG TIFF",
// "ORF"), or nullptr for a version that names none.
const char16_t* ContainerName(uint16_t version);

std::string CompressionName(int32_t code, int32_t photometric, int32_t bitsPerSample, bool isDng);

// The colour model's name, or nullptr for a code that has none.
const char16_t* ColorName(int32_t photometric, int32_t bitDepth);

}  // namespace Summary
