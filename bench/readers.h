// The two references picmeta is measured against, both answering the same
// questions about one file: the first (or, in a DNG, the full-size) image's
// size, bits, photometric, compression and resolutions, and the number of
// directories in the main chain.
#pragma once

#include <cstdint>

namespace Bench {

struct TFacts {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t BitsPerSample = 0;
    uint32_t SamplesPerPixel = 0;
    uint32_t Photometric = 0;
    uint32_t Compression = 0;
    double DpiX = 0;
    double DpiY = 0;
    uint32_t Frames = 0;
};

// The floor: the least system work that answers the questions, written
// plainly with pread: stat, open, the header, the wanted directory's count
// and then its entries with the next offset, the values that lie outside
// the entries, each further directory's count and next offset, close. In a
// DNG whose first directory is a preview, the SubIFDs offsets and the
// sub-directories up to the full-size one as well.
bool FloorFacts(const char* path, TFacts& facts);

// The floor for a host that asks `fields` fields of the file: FloorFacts and
// the further existence tests (lstat) that the requests after the first
// make. Returns how many of those calls succeeded.
int FloorHostFacts(const char* path, int fields, TFacts& facts);

// libtiff in-process: TIFFOpen, the fields, TIFFNumberOfDirectories,
// TIFFClose. With dng set, steps into the SubIFDs as the plugin does.
bool LibtiffFacts(const char* path, bool dng, TFacts& facts);

// Silences libtiff's warning and error handlers.
void QuietLibtiff();

}  // namespace Bench
