// Crafted BigTIFF files laid out at chosen offsets over a claimed size, as
// pieces of bytes at their places with nothing between them: written as a
// sparse file (the size set at the end), a file of a tebibyte takes a few
// pages on disk. They hold one analysis to the ceiling on what a file
// stream reads, whatever the size a file claims: runs of empty directories
// and looping chains whose directories lie a page or more apart, forward
// and backward, so that no read brings the next one in; a directory whose
// count covers the whole file; many SubIFDs values over a few directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostilefiles.h"
#include "tests/support/systemfiles.h"
#include "tiffdata/tags.h"

namespace TestSupport {

struct TSparseFile {
    std::string Name;  // says what is odd about it
    int64_t Size = 0;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> Pieces;

    // The bytes at offset, in the file's (little-endian) order.
    void Put(int64_t offset, std::vector<uint8_t> bytes) { Pieces.emplace_back(offset, std::move(bytes)); }

    // Writes the file at path: the pieces at their offsets, then the size.
    bool WriteTo(const std::string& path) const
    {
        {
            std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
            for (const auto& [offset, bytes] : Pieces) {
                out.seekp(static_cast<std::streamoff>(offset));
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            if (!out)
                return false;
        }
        std::error_code error;
        std::filesystem::resize_file(PathOf(path), static_cast<uintmax_t>(Size), error);
        return !error;
    }
};

namespace Sparse {

using Hostile::TEntry;
namespace Tag = TiffData::Tag;

inline void Append(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// A BigTIFF directory: its count (given, or the entries'), entries, next offset.
inline std::vector<uint8_t> Directory(const std::vector<TEntry>& entries, uint64_t next, uint64_t count = ~uint64_t{0})
{
    std::vector<uint8_t> out;
    Append(out, count == ~uint64_t{0} ? entries.size() : count, 8);
    for (const TEntry& e : entries) {
        Append(out, e.Tag, 2);
        Append(out, e.Type, 2);
        Append(out, e.Count, 8);
        Append(out, e.Field, 8);
    }
    Append(out, next, 8);
    return out;
}

inline constexpr int64_t kFirst = 16;

// The BigTIFF header naming the first directory at kFirst.
inline std::vector<uint8_t> Header()
{
    std::vector<uint8_t> out{'I', 'I', 43, 0, 8, 0, 0, 0};
    Append(out, kFirst, 8);
    return out;
}

// Offsets of count directories a gap apart: upward from the file's first
// quarter, or downward from its end.
inline std::vector<int64_t> Places(int64_t size, uint32_t count, int64_t gap, bool backward)
{
    std::vector<int64_t> places;
    for (uint32_t k = 0; k < count; ++k)
        places.push_back(backward ? size - 64 - static_cast<int64_t>(k) * gap : size / 4 + static_cast<int64_t>(k) * gap);
    return places;
}

// A DNG preview's first directory whose count SubIFDs values are the given
// offsets, laid out behind it.
inline void DngPreview(TSparseFile& file, const std::vector<int64_t>& subIfds)
{
    const int64_t values = kFirst + 8 + 5 * 20 + 8;
    file.Put(0, Header());
    file.Put(kFirst, Directory(Hostile::DngPreviewEntries(Hostile::kLong8, subIfds.size(), values), 0));
    std::vector<uint8_t> offsets;
    for (const int64_t offset : subIfds)
        Append(offsets, static_cast<uint64_t>(offset), 8);
    file.Put(values, offsets);
}

inline std::string Where(int64_t gap, bool backward)
{
    return std::to_string(gap) + " bytes apart " + (backward ? "backward" : "forward");
}

}  // namespace Sparse

// A DNG of values SubIFDs values that all name the start of one run of
// length empty directories, a gap apart, that ends in a reduced image: every
// value's walk passes the whole run again.
inline TSparseFile SubIfdsIntoEmptyRun(int64_t size, uint32_t values, uint32_t length, int64_t gap, bool backward)
{
    using namespace Sparse;
    TSparseFile file{"a DNG of " + std::to_string(size) + " bytes, " + std::to_string(values) +
                         " SubIFDs values into one run of " + std::to_string(length) + " empty directories " +
                         Where(gap, backward),
                     size, {}};
    const std::vector<int64_t> run = Places(size, length + 1, gap, backward);
    DngPreview(file, std::vector<int64_t>(values, run[0]));
    for (uint32_t k = 0; k < length; ++k)
        file.Put(run[k], Directory({}, static_cast<uint64_t>(run[k + 1])));
    file.Put(run[length], Directory(Hostile::kReducedImage, 0));
    return file;
}

// A chain of length directories of one entry, a gap apart, behind a first
// directory of 640 x 480, whose last leads back to its middle where loops
// is set: the walk that counts the frames then searches the cycle and walks
// the chain again.
inline TSparseFile Chain(int64_t size, uint32_t length, int64_t gap, bool backward, bool loops)
{
    using namespace Sparse;
    TSparseFile file{"a chain of " + std::to_string(length) + " directories " + Where(gap, backward) + " over " +
                         std::to_string(size) + " bytes" + (loops ? ", its last leading back to its middle" : ""),
                     size, {}};
    const std::vector<int64_t> chain = Places(size, length, gap, backward);
    file.Put(0, Header());
    file.Put(kFirst, Directory(Hostile::kImage, static_cast<uint64_t>(chain[0])));
    for (uint32_t k = 0; k < length; ++k) {
        const int64_t next = k + 1 < length ? chain[k + 1] : loops ? chain[length / 2] : 0;
        file.Put(chain[k], Directory({{Tag::ImageWidth, Hostile::kLong, 1, 10}}, static_cast<uint64_t>(next)));
    }
    return file;
}

// A first directory whose count claims every entry the file could hold, of
// which only its first two are written: the rest read as entries of tag 0,
// and a look for a tag that is not there reads them all.
inline TSparseFile CountCoversTheFile(int64_t size)
{
    using namespace Sparse;
    TSparseFile file{"a directory whose count covers all " + std::to_string(size) + " bytes", size, {}};
    file.Put(0, Header());
    file.Put(kFirst, Directory(Hostile::kImage, 0, static_cast<uint64_t>((size - kFirst - 16) / 20)));
    return file;
}

// A DNG of values SubIFDs values that name, in turn, a few reduced images
// spread over the file.
inline TSparseFile ManySubIfdsOverFewDirectories(int64_t size, uint32_t values, uint32_t directories)
{
    using namespace Sparse;
    TSparseFile file{"a DNG of " + std::to_string(size) + " bytes, " + std::to_string(values) +
                         " SubIFDs values over " + std::to_string(directories) + " reduced images",
                     size, {}};
    const std::vector<int64_t> places = Places(size, directories, (size / 2) / directories, false);
    std::vector<int64_t> subIfds;
    for (uint32_t k = 0; k < values; ++k)
        subIfds.push_back(places[k % directories]);
    DngPreview(file, subIfds);
    for (const int64_t place : places)
        file.Put(place, Directory(Hostile::kReducedImage, 0));
    return file;
}

}  // namespace TestSupport
