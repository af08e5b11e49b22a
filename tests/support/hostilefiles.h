// Crafted files whose counts and offsets claim far more than they hold, or
// whose structure would cost time out of proportion to their size if read
// naively: for the tests that bound the memory and time of one analysis.
// Little-endian throughout; built byte by byte, since some hold a million
// directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace TestSupport {

namespace Tag = TiffData::Tag;

struct THostileFile {
    std::string Name;  // says what is odd about it
    TBytes Bytes;
};

namespace Hostile {

inline void Put(TBytes& out, uint64_t value, int width)
{
    for (int k = 0; k < width; ++k)
        out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

inline void PutAt(TBytes& out, size_t at, uint64_t value, int width)
{
    for (int k = 0; k < width; ++k)
        out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint64_t Count;
    uint64_t Field;
};

// A classic header whose first directory is at 8.
inline TBytes ClassicHeader()
{
    TBytes b{'I', 'I', 42, 0};
    Put(b, 8, 4);
    return b;
}

inline TBytes BigTiffHeader()
{
    TBytes b{'I', 'I', 43, 0, 8, 0, 0, 0};
    Put(b, 16, 8);
    return b;
}

// A classic directory at the end of out; returns the place of its next offset.
inline size_t ClassicDir(TBytes& out, const std::vector<TEntry>& entries, uint64_t count, uint32_t next)
{
    Put(out, count, 2);
    for (const TEntry& e : entries) {
        Put(out, e.Tag, 2);
        Put(out, e.Type, 2);
        Put(out, e.Count, 4);
        Put(out, e.Field, 4);
    }
    const size_t at = out.size();
    Put(out, next, 4);
    return at;
}

inline size_t BigDir(TBytes& out, const std::vector<TEntry>& entries, uint64_t count, uint64_t next)
{
    Put(out, count, 8);
    for (const TEntry& e : entries) {
        Put(out, e.Tag, 2);
        Put(out, e.Type, 2);
        Put(out, e.Count, 8);
        Put(out, e.Field, 8);
    }
    const size_t at = out.size();
    Put(out, next, 8);
    return at;
}

constexpr uint16_t kShort = TiffData::Code(TiffData::TFieldType::Short);
constexpr uint16_t kLong = TiffData::Code(TiffData::TFieldType::Long);
constexpr uint16_t kRational = TiffData::Code(TiffData::TFieldType::Rational);
constexpr uint16_t kByte = TiffData::Code(TiffData::TFieldType::Byte);
constexpr uint16_t kLong8 = TiffData::Code(TiffData::TFieldType::Long8);

// The DNG marks of a first directory: a preview (NewSubfileType 1) with a
// DNGVersion of 1.4.0.0.
inline std::vector<TEntry> DngPreview(uint16_t subIfdType, uint64_t subIfdCount, uint64_t subIfdField)
{
    return {{Tag::NewSubfileType, kLong, 1, 1},
            {Tag::ImageWidth, kLong, 1, 160},
            {Tag::ImageLength, kLong, 1, 120},
            {Tag::SubIFDs, subIfdType, subIfdCount, subIfdField},
            {Tag::DngVersion, kByte, 4, 0x00000401}};
}

// A reduced image, NewSubfileType 1, so the main-image search goes on past it.
inline std::vector<TEntry> Reduced()
{
    return {{Tag::NewSubfileType, kLong, 1, 1}, {Tag::ImageWidth, kLong, 1, 80}, {Tag::ImageLength, kLong, 1, 60}};
}

// A BigTIFF header and a run of pairs of empty directories walked backward
// through the file: the first of each pair names an offset that no seek
// reaches, so the second is read right behind it, and names the pair before
// in the file. The last pair walked names what is appended next.
inline TBytes FallingUnseekableEmptyPairs(uint32_t pairs)
{
    TBytes b = BigTiffHeader();
    const auto pairAt = [](uint32_t k) { return 16 + 32 * static_cast<uint64_t>(k); };
    PutAt(b, 8, pairAt(pairs - 1), 8);
    for (uint32_t k = 0; k < pairs; ++k) {
        Put(b, 0, 8);
        Put(b, ~uint64_t{0} - k, 8);
        Put(b, 0, 8);
        Put(b, k == 0 ? pairAt(pairs) : pairAt(k - 1), 8);
    }
    return b;
}

}  // namespace Hostile

// One directory that really holds 65,535 entries (768 KiB).
inline THostileFile AllEntriesPresent()
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    std::vector<TEntry> entries{{Tag::ImageWidth, kLong, 1, 640}, {Tag::ImageLength, kLong, 1, 480}};
    for (uint32_t k = 2; k < 65535; ++k)
        entries.push_back({static_cast<uint16_t>(1000 + k), kShort, 1, k});
    ClassicDir(b, entries, 65535, 0);
    return {"a directory of 65,535 entries", b};
}

// Counts that claim more entries than the file has.
inline THostileFile ClassicCountPastEnd()
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    ClassicDir(b, {{Tag::ImageWidth, kLong, 1, 640}, {Tag::ImageLength, kLong, 1, 480}}, 65535, 0);
    return {"a classic count of 65,535 over 2 entries", b};
}

inline THostileFile BigTiffCountHuge()
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    BigDir(b, {{Tag::ImageWidth, kLong, 1, 640}, {Tag::ImageLength, kLong, 1, 480}}, 0x7FFFFFFF, 0);
    return {"a BigTIFF count of 2^31 - 1 over 2 entries", b};
}

// Value counts of 2^64 - 1 (BigTIFF) on the tags the analysis reads, their
// values at offsets in the file, beyond it and where no seek can go.
inline THostileFile BigTiffValueCountsHuge()
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    const uint64_t all = ~uint64_t{0};
    BigDir(b,
           {{Tag::ImageWidth, kLong8, all, 16},
            {Tag::ImageLength, kLong8, all, 1ull << 62},
            {Tag::BitsPerSample, kShort, all, 8},
            {Tag::SamplesPerPixel, kShort, all, 0x8000000000000010ull},
            {Tag::XResolution, kRational, all, 1ull << 40},
            {Tag::YResolution, kRational, all, 24}},
           6, 0);
    return {"BigTIFF value counts of 2^64 - 1 at offsets inside, far beyond and below zero", b};
}

// A DNG whose SubIFDs claim 2^59 - 1 LONG8 values, as many as keep their
// byte size positive (larger counts wrap round to values held inline); the
// file holds 1,000.
inline THostileFile DngSubIfdCountHuge()
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    const size_t subIfdField = 16 + 8 + 3 * 20 + 12;  // the field of the fourth entry
    BigDir(b, DngPreview(kLong8, (uint64_t{1} << 59) - 1, 0), 5, 0);
    const uint64_t sub = b.size();
    BigDir(b, Reduced(), 3, 0);
    PutAt(b, subIfdField, b.size(), 8);
    for (int k = 0; k < 1000; ++k)
        Put(b, sub, 8);
    return {"a DNG whose SubIFDs count is 2^59 - 1 (1,000 values present)", b};
}

// A DNG whose SubIFDs holds count values, all naming one reduced image:
// every one of them is loaded in turn.
inline THostileFile DngManySubIfds(uint32_t count)
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    const size_t subIfdField = 8 + 2 + 3 * 12 + 8;  // the field of the fourth entry
    ClassicDir(b, DngPreview(kLong, count, 0), 5, 0);
    const uint64_t sub = b.size();
    ClassicDir(b, Reduced(), 3, 0);
    PutAt(b, subIfdField, b.size(), 4);
    for (uint32_t k = 0; k < count; ++k)
        Put(b, sub, 4);
    return {"a DNG of " + std::to_string(count) + " SubIFDs values naming one reduced image", b};
}

// A DNG whose SubIFDs values are the directories of one long chain, in
// chain order: the k-th names the chain from its k-th directory on, so
// walking each to its end would cost the square of the chain's length.
inline THostileFile DngSubIfdsIntoLongChain(uint32_t length)
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    const size_t subIfdField = 8 + 2 + 3 * 12 + 8;
    ClassicDir(b, DngPreview(kLong, length, 0), 5, 0);
    std::vector<uint32_t> offsets;
    size_t previousNext = 0;
    for (uint32_t k = 0; k < length; ++k) {
        offsets.push_back(static_cast<uint32_t>(b.size()));
        if (k > 0)
            PutAt(b, previousNext, b.size(), 4);
        previousNext = ClassicDir(b, Reduced(), 3, 0);
    }
    PutAt(b, subIfdField, b.size(), 4);
    for (const uint32_t offset : offsets)
        Put(b, offset, 4);
    return {"a DNG of " + std::to_string(length) + " SubIFDs values, each the start of the rest of one chain", b};
}

// A DNG whose count SubIFDs values all name the start of one run of
// length empty directories that ends in a reduced image: each value's walk
// passes the whole run again.
inline THostileFile DngSubIfdsIntoEmptyRun(uint32_t count, uint32_t length)
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    const size_t subIfdField = 8 + 2 + 3 * 12 + 8;  // the field of the fourth entry
    ClassicDir(b, DngPreview(kLong, count, 0), 5, 0);
    const auto run = static_cast<uint32_t>(b.size());
    for (uint32_t k = 0; k < length; ++k) {
        Put(b, 0, 2);
        Put(b, b.size() + 4, 4);  // the next empty directory, right behind
    }
    ClassicDir(b, Reduced(), 3, 0);
    PutAt(b, subIfdField, b.size(), 4);
    for (uint32_t k = 0; k < count; ++k)
        Put(b, run, 4);
    return {"a DNG of " + std::to_string(count) + " SubIFDs values naming one run of " + std::to_string(length) +
                " empty directories",
            b};
}

// A BigTIFF DNG whose SubIFDs values name the directories of one long
// chain, each of them with a NewSubfileType whose values lie where no seek
// reaches (2^63): that value is read where the stream stands, behind the
// whole chain once its walk is known to the end, and reads 1 there.
inline THostileFile DngSubIfdsIntoChainReadAtPosition(uint32_t length)
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    const size_t subIfdField = 16 + 8 + 3 * 20 + 12;  // the field of the fourth entry
    BigDir(b, DngPreview(kLong8, length, 0), 5, 0);
    std::vector<uint64_t> offsets;
    size_t previousNext = 0;
    for (uint32_t k = 0; k < length; ++k) {
        offsets.push_back(b.size());
        if (k > 0)
            PutAt(b, previousNext, b.size(), 8);
        previousNext = BigDir(b,
                              {{Tag::NewSubfileType, kLong8, 2, 0x8000000000000000ull},
                               {Tag::ImageWidth, kLong, 1, 80},
                               {Tag::ImageLength, kLong, 1, 60}},
                              3, 0);
    }
    Put(b, 1, 8);  // what the NewSubfileType reads once a whole chain walk ended here
    PutAt(b, subIfdField, b.size(), 8);
    for (const uint64_t offset : offsets)
        Put(b, offset, 8);
    return {"a BigTIFF DNG of " + std::to_string(length) +
                " SubIFDs values into one chain whose NewSubfileType values no seek reaches",
            b};
}

// A DNG whose count SubIFDs values all name one reduced image of 65,535
// entries whose NewSubfileType, ImageWidth and ImageLength come last: each
// value's load looks through all its entries again.
inline THostileFile DngSubIfdsIntoWideDirectory(uint32_t count)
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    const size_t subIfdField = 8 + 2 + 3 * 12 + 8;  // the field of the fourth entry
    ClassicDir(b, DngPreview(kLong, count, 0), 5, 0);
    const auto wide = static_cast<uint32_t>(b.size());
    std::vector<TEntry> entries;
    for (uint32_t k = 0; k < 65532; ++k)
        entries.push_back({static_cast<uint16_t>(1000 + k % 60000), kShort, 1, k & 0xFFFF});
    entries.push_back({Tag::NewSubfileType, kLong, 1, 1});
    entries.push_back({Tag::ImageWidth, kLong, 1, 80});
    entries.push_back({Tag::ImageLength, kLong, 1, 60});
    ClassicDir(b, entries, 65535, 0);
    PutAt(b, subIfdField, b.size(), 4);
    for (uint32_t k = 0; k < count; ++k)
        Put(b, wide, 4);
    return {"a DNG of " + std::to_string(count) + " SubIFDs values naming one reduced image of 65,535 entries", b};
}

// A chain of count two-entry directories (ImageWidth 1, 2, ... and
// ImageLength 1), forward (each next offset
// further on) or backward (the chain starts at the last one and goes back).
inline THostileFile LongChain(uint32_t count, bool backward)
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    constexpr uint32_t kDirSize = 2 + 2 * 12 + 4;
    const auto at = [&](uint32_t k) { return 8 + k * kDirSize; };
    for (uint32_t k = 0; k < count; ++k) {
        const std::vector<TEntry> entries{{Tag::ImageWidth, kLong, 1, 1 + k}, {Tag::ImageLength, kLong, 1, 1}};
        if (backward)
            ClassicDir(b, entries, 2, k == 0 ? 0 : at(k - 1));
        else
            ClassicDir(b, entries, 2, k + 1 == count ? 0 : at(k + 1));
    }
    if (backward)
        PutAt(b, 4, at(count - 1), 4);
    return {"a chain of " + std::to_string(count) + (backward ? " directories, each naming the one before" :
                                                                " directories one after another"),
            b};
}

// Value offsets far beyond the end of a classic file, and a value count of
// 2^32 - 1 (-1 as the signed count it is read as).
inline THostileFile OffsetsBeyondEnd()
{
    using namespace Hostile;
    TBytes b = ClassicHeader();
    ClassicDir(b,
               {{Tag::ImageWidth, kLong, 1, 640},
                {Tag::ImageLength, kLong, 1, 480},
                {Tag::BitsPerSample, kShort, 3, 0xFFFFFFF0u},
                {Tag::XResolution, kRational, 1, 0xFFFFFFF8u},
                {Tag::YResolution, kRational, 0x7FFFFFFF, 0x80000000u},
                {Tag::SubIFDs, kLong, 0xFFFFFFFFu, 0xFFFFFF00u}},
               6, 0);
    return {"value offsets far beyond the end", b};
}

// A BigTIFF run of count empty directories whose next offsets cannot be
// sought to (2^63 and above), so each is read where the last read ended;
// the offsets rise, or fall so that no order tells they are all new.
inline THostileFile UnseekableEmptyRun(uint32_t count, bool falling)
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    for (uint32_t k = 0; k < count; ++k) {
        Put(b, 0, 8);
        Put(b, falling ? ~uint64_t{0} - k : 0x8000000000000000ull + k, 8);
    }
    BigDir(b, {{Tag::ImageWidth, kLong, 1, 640}, {Tag::ImageLength, kLong, 1, 480}}, 2, 0);
    return {"a BigTIFF run of " + std::to_string(count) + " empty directories at " + (falling ? "falling" : "rising") +
                " offsets no seek can reach",
            b};
}

// A BigTIFF run of empty directories in pairs, walked backward through the
// file: the first of each pair names an offset that no seek reaches, so the
// second is read right behind it, and names the pair before in the file.
// The positions read at fall, so each must be remembered to tell a cycle;
// the run ends in a 640 x 480 directory.
inline THostileFile UnseekableEmptyPairs(uint32_t pairs)
{
    using namespace Hostile;
    TBytes b = FallingUnseekableEmptyPairs(pairs);
    BigDir(b, {{Tag::ImageWidth, kLong, 1, 640}, {Tag::ImageLength, kLong, 1, 480}}, 2, 0);
    return {"a BigTIFF run of " + std::to_string(pairs) +
                " pairs of empty directories, each first naming an offset no seek reaches, walked backward",
            b};
}

// A BigTIFF run of four empty directories (136 bytes in all) whose next
// offsets are -16, -32, -16 and -48, negative as a seek sees them: each but
// the first is read right behind the one before, so -16 comes back while the
// walk reads elsewhere, and the run ends in the 10 x 20 directory at 80.
inline THostileFile UnseekableOffsetComesBack()
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    for (const int64_t next : {-16, -32, -16, -48}) {
        Put(b, 0, 8);
        Put(b, static_cast<uint64_t>(next), 8);
    }
    BigDir(b, {{Tag::ImageWidth, kShort, 1, 10}, {Tag::ImageLength, kShort, 1, 20}}, 2, 0);
    return {"a BigTIFF run of empty directories whose unseekable next offset -16 comes back elsewhere", b};
}

// A BigTIFF DNG whose main chain starts with a run of pairs of empty
// directories walked backward (so that the loop check fills its table with
// 2 x pairs positions), and whose count SubIFDs values all name one short
// run: an empty directory naming an earlier empty one, whose next offset no
// seek reaches, so that a reduced image right behind it is read. Every one
// of those walks falls back and starts a key set of its own.
inline THostileFile DngSubIfdsAfterAFullKeyTable(uint32_t pairs, uint32_t count)
{
    using namespace Hostile;
    TBytes b = FallingUnseekableEmptyPairs(pairs);
    const size_t subIfdField = b.size() + 8 + 3 * 20 + 12;  // the field of the fourth entry
    BigDir(b, DngPreview(kLong8, count, 0), 5, 0);
    const uint64_t second = b.size();
    Put(b, 0, 8);
    Put(b, 0x8000000000000000ull, 8);
    BigDir(b, Reduced(), 3, 0);
    const uint64_t first = b.size();
    Put(b, 0, 8);
    Put(b, second, 8);
    PutAt(b, subIfdField, b.size(), 8);
    for (uint32_t k = 0; k < count; ++k)
        Put(b, first, 8);
    return {"a BigTIFF DNG of " + std::to_string(count) + " SubIFDs values each naming a falling run of empty " +
                "directories, after a main chain that fills the loop check's table with " + std::to_string(2 * pairs) +
                " positions",
            b};
}

// A BigTIFF DNG whose count SubIFDs values all name the head of one chain
// of length directories at falling offsets, whose last directory leads back
// to the loopTo-th (from 0), followed by padding zero bytes. The head's
// NewSubfileType lies where no seek reaches, so every load walks the whole
// chain, its cycle search included, and reads it behind the chain's end
// (1, so no sub-directory is the main image). The walks together pass the
// sub-directory walks' allowance of steps, which the padding moves to
// another point of the walk that spends its end.
inline THostileFile DngSubIfdsIntoLoopingChain(uint32_t count, uint32_t length, uint32_t loopTo, uint32_t padding)
{
    using namespace Hostile;
    TBytes b = BigTiffHeader();
    // One LONG8 value is held in the entry itself; more lie behind it.
    constexpr uint64_t kValuesAt = 16 + 8 + 5 * 20 + 8;
    const uint64_t chainAt = kValuesAt + (count > 1 ? 8 * static_cast<uint64_t>(count) : 0);
    constexpr uint64_t kDirSize = 8 + 20 + 8;
    const auto offsetOf = [&](uint32_t k) { return chainAt + (length - 1 - k) * kDirSize; };
    BigDir(b, DngPreview(kLong8, count, count > 1 ? kValuesAt : offsetOf(0)), 5, 0);
    for (uint32_t k = 0; count > 1 && k < count; ++k)
        Put(b, offsetOf(0), 8);
    for (uint32_t k = length; k-- > 0;) {
        const TEntry entry = k == 0 ? TEntry{Tag::NewSubfileType, kLong, 3, 0x8000000000000000ull}
                                    : TEntry{Tag::ImageWidth, kLong, 1, 0};
        BigDir(b, {entry}, 1, k + 1 < length ? offsetOf(k + 1) : offsetOf(loopTo));
    }
    b.resize(b.size() + padding, 0);
    return {"a BigTIFF DNG of " + std::to_string(count) + " SubIFDs values naming a falling chain of " +
                std::to_string(length) + " directories whose last leads back to the " + std::to_string(loopTo) +
                "th, and " + std::to_string(padding) + " bytes of padding",
            b};
}

}  // namespace TestSupport
