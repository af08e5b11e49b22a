// Crafted files whose counts and offsets claim far more than they hold, or
// whose structure would cost time out of proportion to their size if read
// naively: for the tests that bound the memory and time of one analysis.
// Little-endian throughout; entries are written as they stand in the file,
// counts and value fields verbatim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace TestSupport {

using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;

namespace Tag = TiffData::Tag;

struct THostileFile {
    std::string Name;  // says what is odd about it
    TBytes Bytes;
};

namespace Hostile {

constexpr uint16_t kShort = TiffData::Code(TiffData::TFieldType::Short);
constexpr uint16_t kLong = TiffData::Code(TiffData::TFieldType::Long);
constexpr uint16_t kRational = TiffData::Code(TiffData::TFieldType::Rational);
constexpr uint16_t kByte = TiffData::Code(TiffData::TFieldType::Byte);
constexpr uint16_t kLong8 = TiffData::Code(TiffData::TFieldType::Long8);

// An entry as it stands in the file: its count and value field verbatim.
struct TEntry {
    uint16_t Tag;
    uint16_t Type;
    uint64_t Count;
    uint64_t Field;
};

// A directory of the given entries, made as AddIfd or AddSubIfd makes it.
inline int Dir(TTiffBuilder& b, const std::vector<TEntry>& entries, bool inChain = true)
{
    const int d = inChain ? b.AddIfd() : b.AddSubIfd();
    for (const TEntry& e : entries)
        b.Raw(d, e.Tag, e.Type, e.Count, e.Field);
    return d;
}

// The image of 640 x 480 that a run of odd directories leads to.
inline const std::vector<TEntry> kImage{{Tag::ImageWidth, kLong, 1, 640}, {Tag::ImageLength, kLong, 1, 480}};

// The entries of a DNG's first directory that is a preview (NewSubfileType
// 1) with a DNGVersion of 1.4.0.0, whose SubIFDs entry has the given type,
// count and value field.
inline std::vector<TEntry> DngPreviewEntries(uint16_t subIfdType, uint64_t subIfdCount, uint64_t subIfdField)
{
    return {{Tag::NewSubfileType, kLong, 1, 1},
            {Tag::ImageWidth, kLong, 1, 160},
            {Tag::ImageLength, kLong, 1, 120},
            {Tag::SubIFDs, subIfdType, subIfdCount, subIfdField},
            {Tag::DngVersion, kByte, 4, 0x00000401}};
}

// The DNG marks of a first directory made before, whose SubIFDs entry names
// target (a directory, or a block of its values).
inline void DngPreview(TTiffBuilder& b, int dir, uint16_t subIfdType, uint64_t subIfdCount, int target)
{
    for (const TEntry& e : DngPreviewEntries(subIfdType, subIfdCount, 0)) {
        if (e.Tag == Tag::SubIFDs)
            b.Pointer(dir, e.Tag, e.Type, e.Count, target);
        else
            b.Raw(dir, e.Tag, e.Type, e.Count, e.Field);
    }
}

// A reduced image, NewSubfileType 1, so the main-image search goes on past
// it; reached only through SubIFDs.
inline const std::vector<TEntry> kReducedImage{
    {Tag::NewSubfileType, kLong, 1, 1}, {Tag::ImageWidth, kLong, 1, 80}, {Tag::ImageLength, kLong, 1, 60}};
inline int Reduced(TTiffBuilder& b) { return Dir(b, kReducedImage, false); }

// A block of count values, all naming target.
inline int OffsetsOf(TTiffBuilder& b, int target, uint32_t count)
{
    const int block = b.AddBlock();
    b.BlockOffsets(block, std::vector<int>(count, target));
    return block;
}

// A run of pairs of empty directories walked backward through the file,
// right behind a BigTIFF header: the first of each pair names an offset
// that no seek reaches, so the second is read right behind it, and names
// the pair before in the file. The header names the last pair; the
// directory returned, the end of the walk, names what comes next.
inline int FallingUnseekableEmptyPairs(TTiffBuilder& b, uint32_t pairs)
{
    std::vector<int> firsts;
    int end = -1;
    for (uint32_t k = 0; k < pairs; ++k) {
        firsts.push_back(b.AddIfd());
        b.NextOffset(firsts.back(), ~uint64_t{0} - k);
        const int second = b.AddIfd();
        if (k == 0)
            end = second;
        else
            b.NextDir(second, firsts[k - 1]);
    }
    b.FirstOffset(b.OffsetOf(firsts.back()));
    return end;
}

}  // namespace Hostile

// One directory that really holds 65,535 entries (768 KiB).
inline THostileFile AllEntriesPresent()
{
    using namespace Hostile;
    TTiffBuilder b;
    std::vector<TEntry> entries = kImage;
    for (uint32_t k = 2; k < 65535; ++k)
        entries.push_back({static_cast<uint16_t>(1000 + k), kShort, 1, k});
    Dir(b, entries);
    return {"a directory of 65,535 entries", b.Build()};
}

// Counts that claim more entries than the file has.
inline THostileFile ClassicCountPastEnd()
{
    using namespace Hostile;
    TTiffBuilder b;
    b.EntryCount(Dir(b, kImage), 65535);
    return {"a classic count of 65,535 over 2 entries", b.Build()};
}

inline THostileFile BigTiffCountHuge()
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    b.EntryCount(Dir(b, kImage), 0x7FFFFFFF);
    return {"a BigTIFF count of 2^31 - 1 over 2 entries", b.Build()};
}

// Value counts of 2^64 - 1 (BigTIFF) on the tags the analysis reads, their
// values at offsets in the file, beyond it and where no seek can go.
inline THostileFile BigTiffValueCountsHuge()
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    const uint64_t all = ~uint64_t{0};
    Dir(b, {{Tag::ImageWidth, kLong8, all, 16},
            {Tag::ImageLength, kLong8, all, 1ull << 62},
            {Tag::BitsPerSample, kShort, all, 8},
            {Tag::SamplesPerPixel, kShort, all, 0x8000000000000010ull},
            {Tag::XResolution, kRational, all, 1ull << 40},
            {Tag::YResolution, kRational, all, 24}});
    return {"BigTIFF value counts of 2^64 - 1 at offsets inside, far beyond and below zero", b.Build()};
}

// A DNG whose SubIFDs claim 2^59 - 1 LONG8 values, as many as keep their
// byte size positive (larger counts wrap round to values held inline); the
// file holds 1,000.
inline THostileFile DngSubIfdCountHuge()
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    const int dng = b.AddIfd();
    const int sub = Reduced(b);
    DngPreview(b, dng, kLong8, (uint64_t{1} << 59) - 1, OffsetsOf(b, sub, 1000));
    return {"a DNG whose SubIFDs count is 2^59 - 1 (1,000 values present)", b.Build()};
}

// A DNG whose SubIFDs holds count values, all naming one reduced image:
// every one of them is loaded in turn.
inline THostileFile DngManySubIfds(uint32_t count)
{
    using namespace Hostile;
    TTiffBuilder b;
    const int dng = b.AddIfd();
    const int sub = Reduced(b);
    DngPreview(b, dng, kLong, count, OffsetsOf(b, sub, count));
    return {"a DNG of " + std::to_string(count) + " SubIFDs values naming one reduced image", b.Build()};
}

// A DNG whose SubIFDs values are the directories of one long chain, in
// chain order: the k-th names the chain from its k-th directory on, so
// walking each to its end would cost the square of the chain's length.
inline THostileFile DngSubIfdsIntoLongChain(uint32_t length)
{
    using namespace Hostile;
    TTiffBuilder b;
    const int dng = b.AddIfd();
    std::vector<int> chain;
    for (uint32_t k = 0; k < length; ++k) {
        chain.push_back(Reduced(b));
        if (k > 0)
            b.NextDir(chain[k - 1], chain[k]);
    }
    const int values = b.AddBlock();
    b.BlockOffsets(values, chain);
    DngPreview(b, dng, kLong, length, values);
    return {"a DNG of " + std::to_string(length) + " SubIFDs values, each the start of the rest of one chain",
            b.Build()};
}

// A DNG whose count SubIFDs values all name the start of one run of
// length empty directories that ends in a reduced image: each value's walk
// passes the whole run again.
inline THostileFile DngSubIfdsIntoEmptyRun(uint32_t count, uint32_t length)
{
    using namespace Hostile;
    TTiffBuilder b;
    const int dng = b.AddIfd();
    std::vector<int> run;
    for (uint32_t k = 0; k < length; ++k)
        run.push_back(b.AddSubIfd());
    const int reduced = Reduced(b);
    for (uint32_t k = 0; k < length; ++k)
        b.NextDir(run[k], k + 1 < length ? run[k + 1] : reduced);  // right behind
    DngPreview(b, dng, kLong, count, OffsetsOf(b, run.empty() ? reduced : run[0], count));
    return {"a DNG of " + std::to_string(count) + " SubIFDs values naming one run of " + std::to_string(length) +
                " empty directories",
            b.Build()};
}

// A BigTIFF DNG whose SubIFDs values name the directories of one long
// chain, each of them with a NewSubfileType whose values lie where no seek
// reaches (2^63): that value is read where the stream stands, behind the
// whole chain once its walk is known to the end, and reads 1 there.
inline THostileFile DngSubIfdsIntoChainReadAtPosition(uint32_t length)
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    const int dng = b.AddIfd();
    std::vector<int> chain;
    for (uint32_t k = 0; k < length; ++k) {
        chain.push_back(Dir(b,
                            {{Tag::NewSubfileType, kLong8, 2, 0x8000000000000000ull},
                             {Tag::ImageWidth, kLong, 1, 80},
                             {Tag::ImageLength, kLong, 1, 60}},
                            false));
        if (k > 0)
            b.NextDir(chain[k - 1], chain[k]);
    }
    b.AddBlock({1, 0, 0, 0, 0, 0, 0, 0});  // what the NewSubfileType reads once a whole chain walk ended here
    const int values = b.AddBlock();
    b.BlockOffsets(values, chain);
    DngPreview(b, dng, kLong8, length, values);
    return {"a BigTIFF DNG of " + std::to_string(length) +
                " SubIFDs values into one chain whose NewSubfileType values no seek reaches",
            b.Build()};
}

// A DNG whose count SubIFDs values all name one reduced image of 65,535
// entries whose NewSubfileType, ImageWidth and ImageLength come last: each
// value's load looks through all its entries again.
inline THostileFile DngSubIfdsIntoWideDirectory(uint32_t count)
{
    using namespace Hostile;
    TTiffBuilder b;
    const int dng = b.AddIfd();
    std::vector<TEntry> entries;
    for (uint32_t k = 0; k < 65532; ++k)
        entries.push_back({static_cast<uint16_t>(1000 + k % 60000), kShort, 1, k & 0xFFFF});
    entries.push_back({Tag::NewSubfileType, kLong, 1, 1});
    entries.push_back({Tag::ImageWidth, kLong, 1, 80});
    entries.push_back({Tag::ImageLength, kLong, 1, 60});
    const int wide = Dir(b, entries, false);
    DngPreview(b, dng, kLong, count, OffsetsOf(b, wide, count));
    return {"a DNG of " + std::to_string(count) + " SubIFDs values naming one reduced image of 65,535 entries",
            b.Build()};
}

// A chain of count two-entry directories (ImageWidth 1, 2, ... and
// ImageLength 1), forward (each next offset
// further on) or backward (the chain starts at the last one and goes back).
inline THostileFile LongChain(uint32_t count, bool backward)
{
    using namespace Hostile;
    TTiffBuilder b;
    for (uint32_t k = 0; k < count; ++k) {
        const int d = Dir(b, {{Tag::ImageWidth, kLong, 1, 1 + k}, {Tag::ImageLength, kLong, 1, 1}});
        if (backward && k == 0)
            b.NextOffset(d, 0);
        else if (backward)
            b.NextDir(d, d - 1);
    }
    if (backward && count > 0)
        b.FirstOffset(b.OffsetOf(static_cast<int>(count) - 1));
    return {"a chain of " + std::to_string(count) + (backward ? " directories, each naming the one before" :
                                                                " directories one after another"),
            b.Build()};
}

// Value offsets far beyond the end of a classic file, and a value count of
// 2^32 - 1 (-1 as the signed count it is read as).
inline THostileFile OffsetsBeyondEnd()
{
    using namespace Hostile;
    TTiffBuilder b;
    Dir(b, {{Tag::ImageWidth, kLong, 1, 640},
            {Tag::ImageLength, kLong, 1, 480},
            {Tag::BitsPerSample, kShort, 3, 0xFFFFFFF0u},
            {Tag::XResolution, kRational, 1, 0xFFFFFFF8u},
            {Tag::YResolution, kRational, 0x7FFFFFFF, 0x80000000u},
            {Tag::SubIFDs, kLong, 0xFFFFFFFFu, 0xFFFFFF00u}});
    return {"value offsets far beyond the end", b.Build()};
}

// A BigTIFF run of count empty directories whose next offsets cannot be
// sought to (2^63 and above), so each is read where the last read ended;
// the offsets rise, or fall so that no order tells they are all new.
inline THostileFile UnseekableEmptyRun(uint32_t count, bool falling)
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    for (uint32_t k = 0; k < count; ++k)
        b.NextOffset(b.AddIfd(), falling ? ~uint64_t{0} - k : 0x8000000000000000ull + k);
    Dir(b, kImage);
    return {"a BigTIFF run of " + std::to_string(count) + " empty directories at " + (falling ? "falling" : "rising") +
                " offsets no seek can reach",
            b.Build()};
}

// A BigTIFF run of empty directories in pairs, walked backward through the
// file: the first of each pair names an offset that no seek reaches, so the
// second is read right behind it, and names the pair before in the file.
// The positions read at fall, so each must be remembered to tell a cycle;
// the run ends in a 640 x 480 directory.
inline THostileFile UnseekableEmptyPairs(uint32_t pairs)
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    const int end = FallingUnseekableEmptyPairs(b, pairs);
    b.NextDir(end, Dir(b, kImage));
    return {"a BigTIFF run of " + std::to_string(pairs) +
                " pairs of empty directories, each first naming an offset no seek reaches, walked backward",
            b.Build()};
}

// A BigTIFF run of four empty directories (136 bytes in all) whose next
// offsets are -16, -32, -16 and -48, negative as a seek sees them: each but
// the first is read right behind the one before, so -16 comes back while the
// walk reads elsewhere, and the run ends in the 10 x 20 directory at 80.
inline THostileFile UnseekableOffsetComesBack()
{
    using namespace Hostile;
    TTiffBuilder b(false, true);
    for (const int64_t next : {-16, -32, -16, -48})
        b.NextOffset(b.AddIfd(), static_cast<uint64_t>(next));
    Dir(b, {{Tag::ImageWidth, kShort, 1, 10}, {Tag::ImageLength, kShort, 1, 20}});
    return {"a BigTIFF run of empty directories whose unseekable next offset -16 comes back elsewhere", b.Build()};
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
    TTiffBuilder b(false, true);
    const int end = FallingUnseekableEmptyPairs(b, pairs);
    const int dng = b.AddIfd();
    b.NextDir(end, dng);
    const int second = b.AddSubIfd();
    b.NextOffset(second, 0x8000000000000000ull);
    Reduced(b);
    const int first = b.AddSubIfd();
    b.NextDir(first, second);
    DngPreview(b, dng, kLong8, count, OffsetsOf(b, first, count));
    return {"a BigTIFF DNG of " + std::to_string(count) + " SubIFDs values each naming a falling run of empty " +
                "directories, after a main chain that fills the loop check's table with " + std::to_string(2 * pairs) +
                " positions",
            b.Build()};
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
    TTiffBuilder b(false, true);
    const int dng = b.AddIfd();
    // One LONG8 value is held in the entry itself; more lie behind it.
    const int values = count > 1 ? b.AddBlock() : -1;
    std::vector<int> chain(length);
    for (uint32_t k = length; k-- > 0;) {
        const TEntry entry = k == 0 ? TEntry{Tag::NewSubfileType, kLong, 3, 0x8000000000000000ull}
                                    : TEntry{Tag::ImageWidth, kLong, 1, 0};
        chain[k] = Dir(b, {entry}, false);
    }
    for (uint32_t k = 0; k < length; ++k)
        b.NextDir(chain[k], chain[k + 1 < length ? k + 1 : loopTo]);
    b.AddBlock(TBytes(padding, 0));
    if (values >= 0)
        b.BlockOffsets(values, std::vector<int>(count, chain[0]));
    DngPreview(b, dng, kLong8, count, values >= 0 ? values : chain[0]);
    return {"a BigTIFF DNG of " + std::to_string(count) + " SubIFDs values naming a falling chain of " +
                std::to_string(length) + " directories whose last leads back to the " + std::to_string(loopTo) +
                "th, and " + std::to_string(padding) + " bytes of padding",
            b.Build()};
}

}  // namespace TestSupport
