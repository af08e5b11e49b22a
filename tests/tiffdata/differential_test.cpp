// The optimised directory reader against the plain one it replaced
// (tests/support/plainreader.h): generated files, each walked from
// several start offsets and for several directory positions by both readers
// over two streams with the same bytes, then every query asked of both. Any
// answer that differs, or a stream left at another position (a value read
// whose seek fails reads there, so the position is part of what the next
// read answers), fails with the input's seed and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/plainreader.h"
#include "tests/support/randombytes.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/byteorder.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;

namespace {

using TestSupport::Get;
using TestSupport::Hex;
using TestSupport::Put;
using TiffBuilder::TBytes;
using TestSupport::TRandom;
using TiffBuilder::TTiffBuilder;
using TiffData::TByteStream;
using TiffData::TDirectoryReader;
using TiffData::TMemoryStream;
using TiffData::TSeekOrigin;
using TestSupport::TPlainDirectoryReader;

constexpr int64_t kGiB4 = int64_t{1} << 32;
// The offsets the optimised loop check keeps in a set before it searches
// the chain for a cycle instead.
constexpr int32_t kSmallSetKeys = 384;


// A stream of Bytes at position 0 and again at each mirror position, zero
// everywhere else up to its claimed size: a file of many GiB without the
// memory, whose directories can be reached at offsets that differ from the
// real ones only above their low 32 bits.
class TSparseStream final : public TByteStream {
public:
    TSparseStream(std::span<const uint8_t> bytes, std::vector<int64_t> mirrors, int64_t size)
        : Bytes(bytes), Mirrors(std::move(mirrors)), Length(size)
    {
        Mirrors.insert(Mirrors.begin(), 0);
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        if (count <= 0 || Pos >= Length)
            return 0;
        const int64_t n = std::min(count, Length - Pos);
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, static_cast<size_t>(n));
        const auto size = static_cast<int64_t>(Bytes.size());
        for (const int64_t base : Mirrors) {
            const int64_t from = std::max(Pos, base);
            const int64_t to = std::min(Pos + n, base + size);
            if (from < to)
                std::memcpy(out + (from - Pos), Bytes.data() + (from - base), static_cast<size_t>(to - from));
        }
        Pos += n;
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t target = TiffData::SeekTarget(Pos, Length, offset, origin);
        if (target >= 0)
            Pos = target;
        return target;
    }
    int64_t Position() const override { return Pos; }
    int64_t Size() override { return Length; }

private:
    std::span<const uint8_t> Bytes;
    std::vector<int64_t> Mirrors;
    int64_t Length;
    int64_t Pos = 0;
};

// One generated input: the bytes, how they were made, and the stream that
// shows them (a memory stream unless Size says more).
struct TInput {
    uint64_t Seed = 0;
    std::string Recipe;
    TBytes Bytes;
    bool BigEndian = false;
    bool BigTiff = false;
    std::vector<int64_t> Mirrors;
    int64_t Size = -1;                // -1: a memory stream over Bytes
    std::vector<int64_t> DirOffsets;  // where directories were written
};

std::unique_ptr<TByteStream> OpenStream(const TInput& in)
{
    if (in.Size < 0)
        return std::make_unique<TMemoryStream>(in.Bytes);
    return std::make_unique<TSparseStream>(in.Bytes, in.Mirrors, in.Size);
}

// The tags that the analysis asks for, and 0, which the entries a stream
// does not deliver carry.
const std::vector<uint16_t> kAskedTags = {
    0,
    Tag::NewSubfileType,
    Tag::ImageWidth,
    Tag::ImageLength,
    Tag::BitsPerSample,
    Tag::Compression,
    Tag::Photometric,
    Tag::SamplesPerPixel,
    Tag::XResolution,
    Tag::YResolution,
    Tag::SubIFDs,
    Tag::DngVersion,
    Tag::HdPixelFormat,
    Tag::HdImageWidth,
    Tag::HdImageHeight,
    Tag::HdWidthResolution,
    Tag::HdHeightResolution,
    Tag::HdImageOffset,
    Tag::HdImageByteCount,
};

bool IsAsked(uint16_t tag) { return std::find(kAskedTags.begin(), kAskedTags.end(), tag) != kAskedTags.end(); }

// ---------------------------------------------------------------------------
// Generation.

// An entry's count: small ones mostly, and counts whose byte size is
// negative, wraps around 64 bits or lies far past any file.
uint64_t RandomCount(TRandom& rnd, bool bigTiff)
{
    switch (rnd.Below(14)) {
    case 0: return 0;
    case 1: return 0x7FFFFFFF;
    case 2: return bigTiff ? 0x2000000000000000ull : 0x80000000u;  // x 8 wraps to 0 / negative
    case 3: return bigTiff ? 0x4000000000000001ull : 0xFFFFFFFFu;
    case 4: return bigTiff ? uint64_t{1} << 40 : 0x40000001u;
    case 5: return bigTiff ? ~uint64_t{0} : 0x20000000u;
    case 6: return rnd.Below(300) + 1;
    default: return rnd.Below(9) + 1;
    }
}

// One entry as generated; its out-of-line values, if pooled, are appended
// behind the directories and its field patched to name them.
struct TEntryPlan {
    uint16_t Tag;
    uint16_t Type;
    uint64_t Count;
    uint64_t Field;
    bool Pooled;
    TBytes Data;
    int PointsAtDir;  // the field is that directory's offset, once laid out; -1: not
};

TEntryPlan RandomEntry(TRandom& rnd, const TInput& in, uint16_t tag, uint64_t fileSizeHint, int dirs)
{
    TEntryPlan e{};
    e.Tag = tag;
    e.PointsAtDir = -1;
    e.Type = rnd.Percent(90) ? static_cast<uint16_t>(rnd.Int(1, 18)) : rnd.Pick<uint16_t>({0, 19, 100, 65535});
    e.Count = RandomCount(rnd, in.BigTiff);
    const int64_t count = in.BigTiff ? static_cast<int64_t>(e.Count) : static_cast<int32_t>(static_cast<uint32_t>(e.Count));
    const auto bytes = static_cast<int64_t>(TiffData::TypeSize(e.Type) * static_cast<uint64_t>(count));
    const int64_t inlineSize = in.BigTiff ? 8 : 4;
    e.Field = rnd.Next();
    if (!in.BigTiff)
        e.Field &= 0xFFFFFFFFu;
    if (bytes <= inlineSize)
        return e;  // inline values, whatever the field's bits
    switch (rnd.Below(10)) {
    case 0: e.Field = fileSizeHint + rnd.Below(64); break;          // past the directories
    case 1: e.Field = in.BigTiff ? (uint64_t{1} << 63) | rnd.Below(4096) : 0xFFFFFFF0u; break;  // a seek that fails
    case 2: e.Field = rnd.Below(9); break;                          // into the header
    case 3: e.PointsAtDir = rnd.Int(0, dirs - 1); break;
    default: {
        e.Pooled = true;
        const auto n = static_cast<size_t>(std::min<int64_t>(bytes, 96) + rnd.Int(0, 3));
        e.Data.resize(n);
        for (uint8_t& b : e.Data)
            b = static_cast<uint8_t>(rnd.Percent(25) ? 0 : rnd.Next());
        break;
    }
    }
    return e;
}

// The entries of one non-empty directory; in a large one the asked tags
// may all stand past the entries that are kept in memory.
std::vector<TEntryPlan> RandomEntries(TRandom& rnd, const TInput& in, int n, uint64_t fileSizeHint, int dirs)
{
    const bool askedLate = n > TiffData::kMaxKeptEntries && rnd.Percent(60);
    std::vector<TEntryPlan> entries;
    for (int k = 0; k < n; ++k) {
        uint16_t tag = static_cast<uint16_t>(rnd.Next());
        if (askedLate && k < TiffData::kMaxKeptEntries) {
            while (IsAsked(tag))
                tag = static_cast<uint16_t>(tag + 1);
        } else if (rnd.Percent(askedLate ? 20 : 50)) {
            // Tag 0 in a large directory only where the stream delivers no more.
            do
                tag = rnd.Pick(kAskedTags);
            while (askedLate && tag == 0);
        }
        entries.push_back(RandomEntry(rnd, in, tag, fileSizeHint, dirs));
    }
    return entries;
}

enum class TEnd { Zero, Self, First, Middle, Earlier, TrailingEmpty, Below8, AtSize, PastSize, AllOnes, TopBit, HighAlias };

// A chain of directories in a random order with a random end, written by
// the builder; then the value fields patched to their out-of-line data.
TInput RandomChain(uint64_t seed, bool huge)
{
    TRandom rnd(seed);
    TInput in;
    in.Seed = seed;
    in.BigTiff = huge ? rnd.Percent(85) : rnd.Percent(50);
    in.BigEndian = rnd.Percent(50);
    std::ostringstream recipe;
    recipe << (in.BigTiff ? "BigTIFF" : "classic") << (in.BigEndian ? " MM" : " II");

    int dirs = 0;
    const uint64_t shape = rnd.Below(100);
    if (shape < 55)
        dirs = rnd.Int(1, 6);
    else if (shape < 85)
        dirs = rnd.Int(7, 40);
    else
        dirs = rnd.Int(385, 900);  // past the loop check's small set
    const int emptyPercent = rnd.Pick<int>({0, 0, 15, 50, 90});
    std::vector<int> entryCounts(static_cast<size_t>(dirs));  // 0: an empty directory
    for (int d = 0; d < dirs; ++d) {
        const bool empty = d > 0 && rnd.Percent(emptyPercent);
        int n = rnd.Int(1, 6);
        if (dirs < 50 && rnd.Percent(6))
            n = rnd.Pick<int>({255, 256, 257, 300, 700});  // more than the kept entries
        entryCounts[static_cast<size_t>(d)] = empty ? 0 : n;
    }
    // A long run of empty directories somewhere.
    if (rnd.Percent(12)) {
        const int at = rnd.Int(0, dirs);
        const int run = rnd.Pick<int>({3, 40, 390, 700});
        entryCounts.insert(entryCounts.begin() + at, static_cast<size_t>(run), 0);
        dirs += run;
        recipe << ", a run of " << run << " empty directories at " << at;
    }
    recipe << ", " << dirs << " directories (" << emptyPercent << "% empty)";

    TTiffBuilder b(in.BigEndian, in.BigTiff);
    for (int d = 0; d < dirs; ++d)
        b.AddIfd();
    // Offsets past the end only need to be past it: every directory with
    // its entries comes before the values appended below.
    uint64_t sizeHint = 16;
    for (const int n : entryCounts)
        sizeHint += static_cast<uint64_t>(n) * (in.BigTiff ? 20 : 12) + 16;
    std::vector<std::vector<TEntryPlan>> plans(static_cast<size_t>(dirs));
    for (int d = 0; d < dirs; ++d) {
        plans[static_cast<size_t>(d)] = RandomEntries(rnd, in, entryCounts[static_cast<size_t>(d)], sizeHint, dirs);
        for (const TEntryPlan& e : plans[static_cast<size_t>(d)])
            b.Raw(d, e.Tag, e.Type, e.Count, e.Field);
    }
    // The builder lays directories out one after another behind the header;
    // entries given verbatim have no values elsewhere.
    int64_t at = in.BigTiff ? 16 : 8;
    for (int d = 0; d < dirs; ++d) {
        in.DirOffsets.push_back(at);
        at += in.BigTiff ? 16 + 20 * entryCounts[static_cast<size_t>(d)] : 6 + 12 * entryCounts[static_cast<size_t>(d)];
    }
    if (static_cast<uint64_t>(in.DirOffsets.back()) != b.OffsetOf(dirs - 1))
        throw std::logic_error("directory layout");

    // The walk order, and which directories are left out of it.
    std::vector<int> order(static_cast<size_t>(dirs));
    for (int d = 0; d < dirs; ++d)
        order[static_cast<size_t>(d)] = d;
    const uint64_t orderKind = rnd.Below(4);
    if (orderKind == 1) {
        std::reverse(order.begin(), order.end());
        recipe << ", backward";
    } else if (orderKind == 2) {
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[rnd.Index(i)]);
        recipe << ", shuffled";
    } else if (orderKind == 3 && dirs > 4) {
        // Forward with a few swapped neighbours: offsets that mostly rise.
        for (int k = 0; k < 3; ++k) {
            const auto i = static_cast<size_t>(rnd.Int(0, dirs - 2));
            std::swap(order[i], order[i + 1]);
        }
        recipe << ", mostly forward";
    } else {
        recipe << ", forward";
    }
    if (dirs > 3 && rnd.Percent(20)) {
        const int left = rnd.Int(1, std::max(1, dirs / 4));
        order.resize(order.size() - static_cast<size_t>(left));
        recipe << ", " << left << " left out of the chain";
    }
    for (size_t i = 0; i + 1 < order.size(); ++i)
        b.NextDir(order[i], order[i + 1]);

    // Empty BigTIFF directories whose next offset cannot be sought to: the
    // walk reads on behind them, at the next directory in the file.
    if (in.BigTiff && !huge && emptyPercent > 0 && rnd.Percent(25)) {
        const uint64_t same = (uint64_t{1} << 63) | rnd.Below(1 << 20);
        const bool allSame = rnd.Percent(50);
        int n = 0;
        for (const int d : order) {
            if (entryCounts[static_cast<size_t>(d)] == 0 && d != order.back() && rnd.Percent(70)) {
                b.NextOffset(d, allSame ? same : (uint64_t{1} << 63) | rnd.Next());
                ++n;
            }
        }
        recipe << ", " << n << " empty directories with a next offset past 2^63" << (allSame ? " (all the same)" : "");
    }

    // Count overrides: negative BigTIFF counts, low 32 bits zero, counts past the end.
    // Not over a huge stream: a walk that then runs into other bytes could
    // make the plain reader allocate what the stream claims to hold.
    for (int k = 0; k < 2 && !huge && rnd.Percent(25); ++k) {
        const int d = rnd.Pick(order);
        if (entryCounts[static_cast<size_t>(d)] == 0)
            continue;
        uint64_t raw = 0;
        if (in.BigTiff) {
            raw = rnd.Pick<uint64_t>({0x80000000ull, 0xFFFFFFFFull, 0x1FFFFFFFFull, uint64_t{3} << 32,
                                      (uint64_t{1} << 63) | 2, 0x80000000ull | rnd.Below(1000)});
        } else {
            raw = rnd.Pick<uint64_t>({0xFFFF, 0x8000, 0x0FFF, 400});
        }
        b.EntryCount(d, raw);
        recipe << ", count of directory " << d << " = 0x" << std::hex << raw << std::dec;
    }

    // The end of the chain.
    const int last = order.back();
    const auto position = [&](int d) { return static_cast<size_t>(std::find(order.begin(), order.end(), d) - order.begin()); };
    // Over a huge stream a walk must not read on where a seek failed: the
    // bytes there could claim millions of entries, which both readers
    // would then scan for every query.
    auto end = static_cast<TEnd>(rnd.Below(12));
    if (huge && (rnd.Percent(50) || end == TEnd::AllOnes || end == TEnd::TopBit ||
                 (!in.BigTiff && (end == TEnd::AtSize || end == TEnd::PastSize))))
        end = TEnd::HighAlias;
    size_t trailing = order.size();
    while (trailing > 0 && entryCounts[static_cast<size_t>(order[trailing - 1])] == 0)
        --trailing;
    uint64_t endRaw = 0;
    bool endIsDir = false;
    int endDir = 0;
    switch (end) {
    case TEnd::Zero: recipe << ", ends with 0"; break;
    case TEnd::Self: endIsDir = true; endDir = last; recipe << ", last points to itself"; break;
    case TEnd::First: endIsDir = true; endDir = order.front(); recipe << ", last points to the first"; break;
    case TEnd::Middle: endIsDir = true; endDir = order[order.size() / 2]; recipe << ", last points to the middle"; break;
    case TEnd::Earlier:
        endIsDir = true;
        endDir = order[rnd.Index(order.size())];
        recipe << ", last points to position " << position(endDir);
        break;
    case TEnd::TrailingEmpty:
        endIsDir = true;
        endDir = trailing < order.size() ? order[trailing + rnd.Index(order.size() - trailing)] : order[0];
        recipe << ", last points to position " << position(endDir) << " (trailing empties from " << trailing << ")";
        break;
    case TEnd::Below8: endRaw = rnd.Below(7) + 1; recipe << ", last next " << endRaw; break;
    case TEnd::AtSize: endRaw = 0; recipe << ", last next = file size"; break;
    case TEnd::PastSize: endRaw = 0; recipe << ", last next past the end"; break;
    case TEnd::AllOnes: endRaw = in.BigTiff ? ~uint64_t{0} : 0xFFFFFFFFu; recipe << ", last next all ones"; break;
    case TEnd::TopBit:
        endRaw = in.BigTiff ? (uint64_t{1} << 63) | static_cast<uint64_t>(in.DirOffsets[0]) : 0x80000000u | 8u;
        recipe << ", last next with the top bit set";
        break;
    case TEnd::HighAlias: {
        if (!huge || !in.BigTiff) {
            endIsDir = true;
            endDir = order.front();
            recipe << ", last points to the first";
            break;
        }
        // Only the low 32 bits name a directory: the first one, or any.
        const uint64_t k = rnd.Below(3) + 1;
        endDir = rnd.Percent(50) ? order.front() : rnd.Int(0, dirs - 1);
        endRaw = static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(endDir)]) + (k << 32);
        recipe << ", last next = directory " << endDir << " + " << k << " << 32";
        break;
    }
    }
    if (endIsDir)
        b.NextDir(last, endDir);
    else
        b.NextOffset(last, endRaw);
    if (rnd.Percent(15)) {
        b.FirstOffset(static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(order[order.size() / 2])]));
        recipe << ", header names the middle one";
    } else if (order.front() != 0) {
        b.FirstOffset(static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(order.front())]));
    }

    in.Bytes = b.Build();

    // Out-of-line values behind everything, and the fields that name them.
    const int countWidth = in.BigTiff ? 8 : 2;
    const int64_t entrySize = in.BigTiff ? 20 : 12;
    const int fieldWidth = in.BigTiff ? 8 : 4;
    for (int d = 0; d < dirs; ++d) {
        const auto& entries = plans[static_cast<size_t>(d)];
        for (size_t k = 0; k < entries.size(); ++k) {
            if (!entries[k].Pooled && entries[k].PointsAtDir < 0)
                continue;
            const uint64_t fieldAt = static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(d)]) +
                                     static_cast<uint64_t>(countWidth) + k * static_cast<uint64_t>(entrySize) +
                                     static_cast<uint64_t>(entrySize - fieldWidth);
            if (entries[k].PointsAtDir >= 0) {
                Put(in.Bytes, fieldAt, static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(entries[k].PointsAtDir)]),
                    fieldWidth, in.BigEndian);
                continue;
            }
            Put(in.Bytes, fieldAt, in.Bytes.size(), fieldWidth, in.BigEndian);
            in.Bytes.insert(in.Bytes.end(), entries[k].Data.begin(), entries[k].Data.end());
        }
    }
    // The file ends inside the entries of a directory, most often a large one.
    if (!huge && rnd.Percent(12)) {
        int d = rnd.Int(0, dirs - 1);
        for (int k = 0; k < dirs; ++k) {
            if (entryCounts[static_cast<size_t>(k)] > entryCounts[static_cast<size_t>(d)] && rnd.Percent(70))
                d = k;
        }
        const int n = entryCounts[static_cast<size_t>(d)];
        const auto cut = static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(d)]) + static_cast<uint64_t>(countWidth) +
                         static_cast<uint64_t>(rnd.Int(0, n)) * static_cast<uint64_t>(entrySize) +
                         rnd.Below(static_cast<uint64_t>(entrySize));
        if (cut < in.Bytes.size()) {
            in.Bytes.resize(static_cast<size_t>(cut));
            recipe << ", cut to " << cut << " bytes inside the entries of directory " << d;
        }
    }
    if (huge) {
        const int64_t copies = rnd.Int(1, 3);
        for (int64_t k = 1; k <= copies; ++k)
            in.Mirrors.push_back(k * kGiB4);
        in.Size = copies * kGiB4 + static_cast<int64_t>(in.Bytes.size()) + (rnd.Percent(50) ? rnd.Between(0, 1 << 20) : 0);
        recipe << ", over a sparse stream of " << in.Size << " bytes with copies at every 4 GiB";
    }
    // A next offset at or just past the end, known only now.
    if (end == TEnd::AtSize || end == TEnd::PastSize) {
        const auto size = static_cast<uint64_t>(in.Size < 0 ? static_cast<int64_t>(in.Bytes.size()) : in.Size);
        endRaw = size + (end == TEnd::PastSize ? rnd.Below(100) + 1 : 0);
        const auto nextAt = static_cast<uint64_t>(in.DirOffsets[static_cast<size_t>(last)]) +
                            static_cast<uint64_t>(countWidth) +
                            static_cast<uint64_t>(entryCounts[static_cast<size_t>(last)]) * static_cast<uint64_t>(entrySize);
        Put(in.Bytes, nextAt, endRaw, in.BigTiff ? 8 : 4, in.BigEndian);
    }
    in.Recipe = recipe.str();
    return in;
}

// Flips, overwrites and truncations, aimed at the directories' counts,
// entries and next offsets half of the time.
void Mutate(TRandom& rnd, TInput& in)
{
    in.Recipe += TestSupport::Mutate(rnd, in.Bytes, in.DirOffsets, in.BigTiff ? 48 : 30);
}

// ---------------------------------------------------------------------------
// Comparison.

struct TConfig {
    bool LittleEndian = true;
    bool BigTiff = false;
    int64_t BaseOffset = 0;
};

std::string Describe(const TConfig& c)
{
    std::ostringstream s;
    s << "LittleEndian=" << c.LittleEndian << " BigTiff=" << c.BigTiff << " BaseOffset=" << c.BaseOffset;
    return s.str();
}

// What a run exercised, so that a generator that drifts into trivial inputs fails.
struct TCoverage {
    int64_t Inputs = 0;
    int64_t Walks = 0;
    int64_t Loads = 0;
    int64_t LongChains = 0;        // DirCount above the loop check's small set
    int64_t StreamedFinds = 0;     // a tag found past the kept entries
    int64_t FailedValueSeeks = 0;  // value reads whose seek failed
    int64_t ShortLargeLoads = 0;   // more entries delivered than kept, fewer than counted
    int64_t Mismatches = 0;
};

// Both readers over two streams with the same bytes; the first answer in
// which they differ is kept with the operations that led to it.
class TSideBySide {
public:
    // The optimised reader reads optimisedInput's bytes when given: only to
    // show that a difference is noticed.
    TSideBySide(const TInput& in, const TConfig& c, TCoverage& coverage, const TInput* optimisedInput = nullptr)
        : Input(in), Config(c), Coverage(coverage), RefStream(OpenStream(in)),
          NewStream(OpenStream(optimisedInput != nullptr ? *optimisedInput : in))
    {
        Ref.Stream = RefStream.get();
        New.Stream = NewStream.get();
        Ref.LittleEndian = New.LittleEndian = c.LittleEndian;
        Ref.BigTiff = New.BigTiff = c.BigTiff;
        Ref.BaseOffset = New.BaseOffset = c.BaseOffset;
    }

    const std::string& Mismatch() const { return Failure; }
    const TPlainDirectoryReader& Reference() const { return Ref; }

    // Where both streams stand before the next operation: a walk from an
    // offset that cannot be sought to reads its first directory there.
    void SeekBoth(int64_t at)
    {
        Trace << "Seek(" << at << "); ";
        RefStream->Seek(at, TSeekOrigin::Begin);
        NewStream->Seek(at, TSeekOrigin::Begin);
    }

    // ReadIFD on both; the reference's DirCount, or -1 once they differ.
    int32_t Walk(int32_t index, int64_t start)
    {
        if (!Failure.empty())
            return -1;
        Trace << "ReadIFD(" << index << ", " << start << "); ";
        int32_t refCount = -5;
        int32_t newCount = -5;
        const bool refLoaded = Ref.ReadIFD(index, start, refCount);
        const bool newLoaded = New.ReadIFD(index, start, newCount);
        ++Coverage.Walks;
        Same("ReadIFD result", refLoaded, newLoaded);
        Same("DirCount", refCount, newCount);
        Same("Entries present", Ref.Entries.has_value(), New.HasClassicEntries());
        Same("BigEntries present", Ref.BigEntries.has_value(), New.HasBigEntries());
        if (refLoaded)
            Same("EntryCount", Ref.EntryCount, New.LoadedEntryCount());
        Positions();
        if (refLoaded) {
            ++Coverage.Loads;
            const size_t delivered = Ref.Entries ? Ref.Entries->size() : Ref.BigEntries->size();
            if (delivered > static_cast<size_t>(TiffData::kMaxKeptEntries) && static_cast<int64_t>(delivered) < Ref.EntryCount)
                ++Coverage.ShortLargeLoads;
        }
        if (refCount > kSmallSetKeys)
            ++Coverage.LongChains;
        return Failure.empty() ? refCount : -1;
    }

    // Every query for the asked tags and the loaded directory's own.
    void Queries()
    {
        std::vector<uint16_t> tags = kAskedTags;
        const size_t delivered = Ref.Entries ? Ref.Entries->size() : Ref.BigEntries ? Ref.BigEntries->size() : 0;
        std::set<uint16_t> seen(tags.begin(), tags.end());
        for (size_t i = 0; i < delivered && tags.size() < 40; i += 1 + i / 8) {
            const uint16_t tag = Ref.Entries ? (*Ref.Entries)[i].Tag : (*Ref.BigEntries)[i].Tag;
            if (seen.insert(tag).second)
                tags.push_back(tag);
        }
        for (const uint16_t tag : tags) {
            if (!Failure.empty())
                return;
            const int32_t i = Ref.FindTag(tag);
            Trace << "tag " << tag << ": ";
            Same("FindTag", i, New.FindTag(tag));
            Positions();
            if (i >= TiffData::kMaxKeptEntries)
                ++Coverage.StreamedFinds;
            if (i >= 0)
                Entry(i);
            for (const int64_t n : ValueIndices(i)) {
                Same("ReadInteger(n=" + std::to_string(n) + ")", Ref.ReadInteger(tag, n, -7), New.ReadInteger(tag, n, -7));
                Positions();
                if (n <= std::numeric_limits<int32_t>::max()) {
                    const auto n32 = static_cast<int32_t>(n);
                    Same("ReadFloat(n=" + std::to_string(n) + ")", std::bit_cast<uint64_t>(Ref.ReadFloat(tag, n32, -7.5)),
                         std::bit_cast<uint64_t>(New.ReadFloat(tag, n32, -7.5)));
                    Positions();
                }
            }
            Same("CountValues", Ref.CountValues(tag), New.CountValues(tag));
            Positions();
        }
        // Entries by index around the end of the kept ones.
        for (const int32_t i : {0, 1, 255, 256, 257, 300, Ref.EntryCount - 1}) {
            if (Failure.empty() && (Ref.Entries || Ref.BigEntries) && i >= 0 && i < Ref.EntryCount) {
                Trace << "entry " << i << ": ";
                Entry(i);
            }
        }
    }

private:
    std::vector<int64_t> ValueIndices(int32_t i) const
    {
        std::vector<int64_t> n = {0, 1, 2, 15, int64_t{1} << 40, std::numeric_limits<int64_t>::max()};
        if (i >= 0) {
            const int64_t count = Ref.GetEntryCount(i);
            if (count > 0) {
                n.push_back(count - 1);
                n.push_back(count / 2);
            }
            n.push_back(std::numeric_limits<int32_t>::max());
            n.push_back(int64_t{1} << 61);  // times 8 wraps to 0
        }
        return n;
    }

    void Entry(int32_t i)
    {
        Same("GetEntryType", Ref.GetEntryType(i), New.GetEntryType(i));
        Same("GetEntryCount", Ref.GetEntryCount(i), New.GetEntryCount(i));
        Same("GetEntryValueField", Ref.GetEntryValueField(i), New.GetEntryValueField(i));
        Same("GetEntryByteSize", Ref.GetEntryByteSize(i), New.GetEntryByteSize(i));
        Positions();
        for (const int64_t n : ValueIndices(i)) {
            Same("ValuePlace(" + std::to_string(i) + ", " + std::to_string(n) + ")",
                 static_cast<int>(Ref.ValuePlace(Ref.GetEntry(i), n)), static_cast<int>(New.ValuePlace(New.GetEntry(i), n)));
            Same("ReadEntryValue(" + std::to_string(i) + ", " + std::to_string(n) + ")", Ref.ReadEntryValue(i, n),
                 New.ReadEntryValue(i, n));
            if (Ref.GetEntryByteSize(i) > (Config.BigTiff ? 8 : 4) && n < Ref.GetEntryCount(i) &&
                static_cast<int64_t>(static_cast<uint64_t>(Config.BaseOffset) + Ref.GetEntryValueField(i) +
                                     static_cast<uint64_t>(n) * TiffData::TypeSize(Ref.GetEntryType(i))) < 0)
                ++Coverage.FailedValueSeeks;
            Positions();
        }
    }

    void Positions() { Same("stream position", RefStream->Position(), NewStream->Position()); }

    template <typename T>
    void Same(const std::string& what, T reference, T optimised)
    {
        if (!Failure.empty() || reference == optimised)
            return;
        ++Coverage.Mismatches;
        std::ostringstream s;
        s << what << ": reference " << +reference << ", optimised " << +optimised << "\n  seed " << Input.Seed << ": "
          << Input.Recipe << "\n  reader " << Describe(Config) << "\n  operations: " << Trace.str() << "\n  "
          << Input.Bytes.size() << " bytes: " << (Input.Bytes.size() <= 4096 ? Hex(Input.Bytes) : "(regenerate from the seed)");
        Failure = s.str();
    }

    const TInput& Input;
    TConfig Config;
    TCoverage& Coverage;
    std::unique_ptr<TByteStream> RefStream;
    std::unique_ptr<TByteStream> NewStream;
    TPlainDirectoryReader Ref;
    TDirectoryReader New;
    std::ostringstream Trace;
    std::string Failure;
};

int64_t HeaderStart(const TInput& in)
{
    const bool be = in.Bytes.size() >= 2 && in.Bytes[0] == 'M';
    return static_cast<int64_t>(in.BigTiff ? Get(in.Bytes, 8, 8, be) : Get(in.Bytes, 4, 4, be));
}

// The whole battery on one input: for each configuration and start offset,
// walks for positions 0, 1, 2, the last and -1, each followed by the queries.
// The walks for positions 0, 1, 2, the last and -1 from one start offset,
// each followed by the queries; preSeek >= 0 first puts both streams there.
// The mismatch, if any. afterFirstWalk may look at the reference reader
// after the first walk (its queries leave the stream alone).
std::string Battery(const TInput& in, const TConfig& c, int64_t start, int64_t preSeek, TCoverage& coverage,
                    const std::function<void(int32_t, const TPlainDirectoryReader&)>& afterFirstWalk = {})
{
    TSideBySide both(in, c, coverage);
    if (preSeek >= 0)
        both.SeekBoth(preSeek);
    const int32_t count = both.Walk(0, start);
    if (afterFirstWalk)
        afterFirstWalk(count, both.Reference());
    both.Queries();
    std::vector<int32_t> indices = {1, 2, count - 1, -1};
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (const int32_t index : indices) {
        if (index == 0)
            continue;
        both.Walk(index, start);
        both.Queries();
    }
    return both.Mismatch();
}

// A generated input under its own configuration and, at times, another
// one, from the header's start offset and at times another.
std::string Compare(const TInput& in, TRandom& rnd, TCoverage& coverage, bool vary)
{
    ++coverage.Inputs;
    std::vector<TConfig> configs = {{!in.BigEndian, in.BigTiff, 0}};
    if (vary && rnd.Percent(45)) {
        TConfig c = configs[0];
        switch (rnd.Below(5)) {
        case 0: c.BaseOffset = rnd.Pick<int64_t>({3, 16, -4, -16, int64_t{1} << 62}); break;
        case 1:
            // No seek to a directory or a value can succeed: every read is
            // made where the one before it ended.
            c.BaseOffset = rnd.Pick<int64_t>({-(int64_t{1} << 40), std::numeric_limits<int64_t>::min() + 8});
            break;
        case 2: c.BigTiff = !c.BigTiff; break;
        case 3: c.LittleEndian = !c.LittleEndian; break;
        default:
            c.BigTiff = !c.BigTiff;
            c.LittleEndian = !c.LittleEndian;
            break;
        }
        configs.push_back(c);
    }
    std::vector<int64_t> starts = {HeaderStart(in)};
    if (rnd.Percent(30)) {
        const int64_t dir = in.DirOffsets.empty() ? 8 : rnd.Pick(in.DirOffsets);
        if (!vary)  // a huge stream: only where directories stand
            starts.push_back(rnd.Pick<int64_t>({dir, dir + kGiB4}));
        else
            starts.push_back(rnd.Pick<int64_t>({0, 8, dir, -1, -8, static_cast<int64_t>(in.Bytes.size()), dir + kGiB4,
                                                std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}));
    }
    for (const TConfig& c : configs) {
        for (const int64_t start : starts) {
            int64_t preSeek = -1;
            if (!in.DirOffsets.empty() && (start < 0 || c.BaseOffset < 0) && rnd.Percent(80))
                preSeek = rnd.Pick(in.DirOffsets) + rnd.Pick<int64_t>({0, 0, 2, 8});
            std::string mismatch = Battery(in, c, start, preSeek, coverage);
            if (!mismatch.empty())
                return mismatch;
        }
    }
    return {};
}

// Generated inputs from consecutive seeds; the first few mismatches are
// reported in full, each with the seed that makes its input again.
void RunSeeds(uint64_t first, int n, bool huge, int mutatePercent, TCoverage& coverage)
{
    int reported = 0;
    for (int k = 0; k < n; ++k) {
        const uint64_t seed = first + static_cast<uint64_t>(k);
        TInput in = RandomChain(seed, huge);
        TRandom rnd(seed ^ 0x5DEECE66Dull);
        if (rnd.Percent(mutatePercent))
            Mutate(rnd, in);
        const std::string mismatch = Compare(in, rnd, coverage, !huge);
        if (!mismatch.empty() && reported++ < 5)
            ADD_FAILURE() << mismatch;
    }
}

TEST(ReaderDifferential, GeneratedChainsGiveTheSameAnswers)
{
    TCoverage coverage;
    RunSeeds(1000, 500, false, 0, coverage);
    EXPECT_EQ(coverage.Mismatches, 0);
    // The inputs reach what the optimisation changed.
    EXPECT_GT(coverage.Loads, coverage.Walks / 4);
    EXPECT_GT(coverage.LongChains, 20);
    EXPECT_GT(coverage.StreamedFinds, 20);
    EXPECT_GT(coverage.ShortLargeLoads, 10);
    EXPECT_GT(coverage.FailedValueSeeks, 20);
}

TEST(ReaderDifferential, MutatedChainsGiveTheSameAnswers)
{
    TCoverage coverage;
    RunSeeds(500000, 400, false, 100, coverage);
    EXPECT_EQ(coverage.Mismatches, 0);
    EXPECT_GT(coverage.Loads, coverage.Walks / 5);
}

TEST(ReaderDifferential, StreamsOverFourGibGiveTheSameAnswers)
{
    TCoverage coverage;
    RunSeeds(900000, 120, true, 0, coverage);
    EXPECT_EQ(coverage.Mismatches, 0);
    EXPECT_GT(coverage.Loads, coverage.Walks / 4);
    EXPECT_GT(coverage.LongChains, 10);
}

// The comparison itself notices a difference: the optimised reader over
// other bytes than the plain one.
TEST(ReaderDifferential, ADifferenceIsReported)
{
    TTiffBuilder b;
    const int d = b.AddIfd();
    b.Short(d, Tag::ImageWidth, {640});
    TInput in;
    in.Bytes = b.Build();
    TInput other = in;
    other.Bytes[8 + 2 + 8] = 0x81;  // ImageWidth 641
    TCoverage coverage;
    TSideBySide both(in, {true, false, 0}, coverage, &other);
    both.Walk(0, 8);
    both.Queries();
    EXPECT_NE(both.Mismatch().find("GetEntryValueField: reference 640, optimised 641"), std::string::npos)
        << both.Mismatch();
}

// ---------------------------------------------------------------------------
// Shapes that reach each way the optimised walk and entry storage work,
// with what the reference must find there; the optimised reader is then
// compared with it as for the generated inputs.

struct TShape {
    std::string Name;
    TInput Input;
    TConfig Config;
    int64_t Start = 0;
    int64_t PreSeek = -1;
    int32_t DirCount = 0;                              // of ReadIFD(0, Start)
    std::vector<std::pair<uint16_t, int32_t>> Finds;  // FindTag after it
    bool Loaded = true;                                // what ReadIFD(0, Start) returns
};

TInput Built(const TTiffBuilder& b)
{
    TInput in;
    in.Bytes = b.Build();
    in.BigEndian = b.BigEndian;
    in.BigTiff = b.BigTiff;
    return in;
}

TConfig ConfigOf(const TInput& in) { return {!in.BigEndian, in.BigTiff, 0}; }

// n directories of one entry each (ImageWidth = its number), made in file
// order and chained in the order given, the last pointing at lastNext
// (an index into order, or -1 for 0).
TShape Chain(std::string name, bool bigEndian, bool bigTiff, const std::vector<int>& order, int lastNext)
{
    TTiffBuilder b(bigEndian, bigTiff);
    for (size_t d = 0; d < order.size(); ++d) {
        b.AddIfd();
        b.Short(static_cast<int>(d), Tag::ImageWidth, {static_cast<uint16_t>(d)});
    }
    for (size_t i = 0; i + 1 < order.size(); ++i)
        b.NextDir(order[i], order[i + 1]);
    if (lastNext >= 0)
        b.NextDir(order.back(), order[static_cast<size_t>(lastNext)]);
    else
        b.NextOffset(order.back(), 0);
    b.FirstOffset(b.OffsetOf(order.front()));
    TShape s;
    s.Name = std::move(name);
    s.Input = Built(b);
    s.Config = ConfigOf(s.Input);
    s.Start = static_cast<int64_t>(b.OffsetOf(order.front()));
    s.DirCount = static_cast<int32_t>(order.size());
    s.Finds = {{Tag::ImageWidth, 0}};
    return s;
}

std::vector<int> Sequence(int n, bool backward)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = backward ? n - 1 - i : i;
    return v;
}

std::vector<TShape> Shapes()
{
    std::vector<TShape> shapes;
    // Offsets that rise past the small set, then a loop back to the middle.
    shapes.push_back(Chain("rising_900_loop_to_middle", false, false, Sequence(900, false), 450));
    // Offsets that fall from the start: the set fills, then the cycle search.
    shapes.push_back(Chain("falling_900_loop_to_first", true, true, Sequence(900, true), 0));
    {
        std::vector<int> order = Sequence(500, false);
        TRandom rnd(7);
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[rnd.Index(i)]);
        shapes.push_back(Chain("shuffled_500_loop_to_self", false, true, order, 499));
        shapes.push_back(Chain("shuffled_500_loop_to_position_3", true, false, order, 3));
    }
    {
        // One directory, then 700 empty ones walked backward through the
        // file, the last pointing at the 300th: a cycle of empties only.
        TTiffBuilder b;
        const int first = b.AddIfd();
        b.Short(first, Tag::ImageWidth, {1});
        for (int k = 0; k < 700; ++k)
            b.AddIfd();
        b.NextDir(first, 700);
        for (int k = 700; k > 1; --k)
            b.NextDir(k, k - 1);
        b.NextDir(1, 400);
        TShape s{"empty_700_cycle_backward", Built(b), {}, 8, -1, 1, {{Tag::ImageWidth, 0}}};
        s.Config = ConfigOf(s.Input);
        shapes.push_back(s);
    }
    for (const bool same : {false, true}) {
        // Empty BigTIFF directories whose next offsets lie past 2^63: each
        // seek fails and the walk reads on at the next empty directory in
        // the file, then at a non-empty one. Falling next offsets are read
        // at rising positions; equal ones end the walk at the second empty
        // directory, whose next offset is its own as the walk sees it.
        TTiffBuilder b(false, true);
        const int first = b.AddIfd();
        b.Short(first, Tag::ImageWidth, {1});
        for (int k = 0; k < 500; ++k)
            b.NextOffset(b.AddIfd(), (uint64_t{1} << 63) + (same ? 5 : static_cast<uint64_t>(1000 - k)));
        const int last = b.AddIfd();
        b.Short(last, Tag::ImageWidth, {2});
        b.NextOffset(last, 0);
        TShape s{same ? "empty_500_unseekable_equal_next" : "empty_500_unseekable_falling_next", Built(b), {}, 16, -1,
                 same ? 1 : 2, {{Tag::ImageWidth, 0}}};
        s.Config = ConfigOf(s.Input);
        shapes.push_back(s);
    }
    for (const bool visited : {true, false}) {
        // BigTIFF over a stream of 8 GiB holding the file again at 4 GiB:
        // the next offset is a directory's own plus 2^32. One met before
        // ends the walk; an unvisited one is walked into, in the copy.
        TTiffBuilder b(true, true);
        for (int k = 0; k < 3; ++k) {
            b.AddIfd();
            b.Short(k, Tag::ImageWidth, {static_cast<uint16_t>(k)});
        }
        b.NextDir(0, 1);
        b.NextOffset(1, b.OffsetOf(visited ? 0 : 2) + (uint64_t{1} << 32));
        b.NextOffset(2, 0);
        TShape s{visited ? "bigtiff_next_equal_to_a_visited_one_in_low_32_bits" : "bigtiff_next_past_4gib_walked_into",
                 Built(b), {}, 16, -1, visited ? 2 : 3, {{Tag::ImageWidth, 0}}};
        s.Input.Mirrors = {kGiB4};
        s.Input.Size = 2 * kGiB4;
        s.Config = ConfigOf(s.Input);
        shapes.push_back(s);
    }
    {
        // 600 entries, ImageWidth at 400 and ImageLength at 500, the file
        // ending 5 bytes into entry 450: 451 entries delivered, none of
        // them tag 0; the directory runs past the end and is not counted.
        TTiffBuilder b(true, false);
        const int d = b.AddIfd();
        for (int k = 0; k < 600; ++k)
            b.Short(d, static_cast<uint16_t>(k == 400 ? Tag::ImageWidth : k == 500 ? Tag::ImageLength : 1000 + k), {static_cast<uint16_t>(k)});
        TShape s{"entries_600_cut_inside_entry_450", Built(b), {}, 8, -1, 0, {{Tag::ImageWidth, 400}, {Tag::ImageLength, -1}, {0, 451}, {1449, 449}, {1451, -1}}};
        s.Input.Bytes.resize(8 + 2 + 450 * 12 + 5);
        s.Config = ConfigOf(s.Input);
        shapes.push_back(s);
    }
    {
        // A start offset that cannot be sought to: the walk reads the
        // directory where the stream stands.
        TTiffBuilder b;
        for (int k = 0; k < 3; ++k) {
            b.AddIfd();
            b.Short(k, Tag::ImageWidth, {static_cast<uint16_t>(k)});
            b.Short(k, Tag::ImageLength, {static_cast<uint16_t>(10 + k)});
        }
        TShape s{"start_offset_unseekable_reads_where_the_stream_stands", Built(b), {}, -1, 0, 2, {{Tag::ImageWidth, 0}}};
        s.PreSeek = static_cast<int64_t>(b.OffsetOf(1));
        s.Config = ConfigOf(s.Input);
        shapes.push_back(s);
    }
    {
        // BigTIFF over a stream of 8 GiB holding the file again at 4 GiB:
        // 400 directories walked backward through the file, so that the
        // loop check's set fills, the last one's next offset being a
        // visited directory's plus 2^32: the same in its low 32 bits.
        TTiffBuilder b(false, true);
        for (int k = 0; k < 400; ++k) {
            b.AddIfd();
            b.Short(k, Tag::ImageWidth, {static_cast<uint16_t>(k)});
            if (k > 0)
                b.NextDir(k, k - 1);
        }
        b.NextOffset(0, b.OffsetOf(200) + (uint64_t{1} << 32));
        b.FirstOffset(b.OffsetOf(399));
        TShape s{"falling_400_over_8gib_next_aliases_a_visited_one", Built(b), {}, 0, -1, 400, {{Tag::ImageWidth, 0}}};
        s.Start = static_cast<int64_t>(b.OffsetOf(399));
        s.Config = ConfigOf(s.Input);
        s.Input.Mirrors = {kGiB4};
        s.Input.Size = 2 * kGiB4;
        shapes.push_back(s);
    }
    {
        // Empty BigTIFF directories met from a start offset that cannot be
        // sought to, so the first is read where the stream stands and the
        // others where the one before ended: next offsets X, Y < X, X. The
        // fourth empty directory's offset X is one met before, but it is
        // read elsewhere: no cycle, and the directory after them is loaded.
        TTiffBuilder b(false, true);
        const int first = b.AddIfd();
        b.Short(first, Tag::ImageWidth, {1});
        const uint64_t x = 0xD000000000000000ull;
        const uint64_t y = 0xC800000000000000ull;
        const int e1 = b.AddIfd();
        b.NextOffset(e1, x);
        b.NextOffset(b.AddIfd(), y);
        b.NextOffset(b.AddIfd(), x);
        b.NextOffset(b.AddIfd(), 0xE000000000000000ull);
        const int after = b.AddIfd();
        b.Short(after, Tag::ImageWidth, {2});
        b.NextOffset(after, 0);
        TShape s{"empty_run_from_an_unseekable_start_offset_comes_back", Built(b), {}, -(int64_t{1} << 62), -1, 1,
                 {{256, 0}}};
        s.PreSeek = static_cast<int64_t>(b.OffsetOf(e1));
        s.Config = ConfigOf(s.Input);
        shapes.push_back(s);
    }
    {
        // A base far below the file: every seek to a directory fails and
        // the walk reads the directories in file order, their next offsets
        // (a shuffled chain) falling at the fifth; the seventh names the
        // start offset.
        TShape s = Chain("every_seek_fails_walk_reads_on_in_file_order", false, false, {0, 2, 4, 1, 3, 5, 6}, 0);
        s.Config.BaseOffset = std::numeric_limits<int64_t>::min() + 8;
        s.PreSeek = s.Start;
        s.Finds = {};
        shapes.push_back(s);
    }
    return shapes;
}

class ReaderShapes : public ::testing::TestWithParam<TShape> {};

TEST_P(ReaderShapes, BothReadersFindWhatTheLayoutSays)
{
    const TShape& s = GetParam();
    TCoverage coverage;
    const std::string mismatch =
        Battery(s.Input, s.Config, s.Start, s.PreSeek, coverage, [&](int32_t count, const TPlainDirectoryReader& ref) {
            EXPECT_EQ(count, s.DirCount);
            EXPECT_EQ(ref.Entries || ref.BigEntries, s.Loaded);
            for (const auto& [tag, index] : s.Finds)
                EXPECT_EQ(ref.FindTag(tag), index) << "tag " << tag;
        });
    EXPECT_EQ(mismatch, "");
}

INSTANTIATE_TEST_SUITE_P(Differential, ReaderShapes, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<TShape>& p) { return p.param.Name; });

}  // namespace
