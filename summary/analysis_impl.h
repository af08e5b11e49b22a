// The image analysis over a directory reader given as a template argument:
// the library runs it over its directory reader (analysis.cpp), the tests
// over the plain reader they keep as that reader's oracle, so that one
// analysis compares the two. A reader offers the operations used here
// (ReadIFD, LoadIFD, FindTag, GetEntry, the value reads, AllEntriesKept,
// VisitKeptEntries and KeptEntry, and its configuration fields); the
// library's also ValuePlace, Seekable, CountValues, StepBudget and Work for
// the DNG main-image selection, which a reader may make itself instead
// (SelectMainImageAsDefined).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>

#include "summary/analysis.h"
#include "summary/hdphoto.h"
#include "summary/names.h"
#include "summary/picmeta.h"
#include "tiffdata/byteorder.h"
#include "tiffdata/direntry.h"
#include "tiffdata/header.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Summary {

namespace Detail {

using TiffData::Code;
using TiffData::TFieldType;
namespace Tag = TiffData::Tag;

// The slot of a tag that the analysis looks for in a loaded directory, or -1.
constexpr int32_t LookedForSlot(uint16_t tag)
{
    switch (tag) {
    case Tag::NewSubfileType: return 0;
    case Tag::ImageWidth: return 1;
    case Tag::ImageLength: return 2;
    case Tag::BitsPerSample: return 3;
    case Tag::Compression: return 4;
    case Tag::Photometric: return 5;
    case Tag::SamplesPerPixel: return 6;
    case Tag::XResolution: return 7;
    case Tag::YResolution: return 8;
    case Tag::SubIFDs: return 9;
    case Tag::HdPixelFormat: return 10;
    case Tag::HdImageWidth: return 11;
    case Tag::HdImageHeight: return 12;
    case Tag::HdWidthResolution: return 13;
    case Tag::HdHeightResolution: return 14;
    case Tag::HdImageOffset: return 15;
    case Tag::HdImageByteCount: return 16;
    case Tag::DngVersion: return 17;
    default: return -1;
    }
}
inline constexpr size_t kLookedForSlots = 18;

// LookedForSlot of the tags from 254 to 330, where most of a directory's
// tags lie, as a table.
inline constexpr uint16_t kLowTags = 254;
inline constexpr auto kLowSlots = [] {
    std::array<int8_t, 330 - kLowTags + 1> slots{};
    for (size_t k = 0; k < slots.size(); ++k)
        slots[k] = static_cast<int8_t>(LookedForSlot(static_cast<uint16_t>(kLowTags + k)));
    return slots;
}();

constexpr int32_t LookedForSlotQuickly(uint16_t tag)
{
    const auto low = static_cast<size_t>(tag - kLowTags);
    return low < kLowSlots.size() ? kLowSlots[low] : LookedForSlot(tag);
}

// The loaded directory as the record is filled from it: the reader's
// entries and values, and its FindTag, but where the reader keeps every
// delivered entry, FindTag reads nothing and spends no step, so the entries
// of the tags looked for here are found ahead, in one look through the kept
// entries (the first of each tag, as FindTag finds it) instead of one look
// for each time a tag is asked. Made again for each directory loaded.
template <typename TReader>
class TTagLookup : public TiffData::TEntryQueries<TTagLookup<TReader>> {
    using TQueries = TiffData::TEntryQueries<TTagLookup<TReader>>;

public:
    explicit TTagLookup(TReader& reader) : Reader(reader)
    {
        Ahead = reader.AllEntriesKept();
        if (!Ahead)
            return;
        Places.fill(-1);
        reader.VisitKeptEntries([this](int32_t i, const auto& entry) {
            const int32_t slot = LookedForSlotQuickly(entry.Tag);
            if (slot >= 0 && Places[static_cast<size_t>(slot)] < 0)
                Places[static_cast<size_t>(slot)] = i;
        });
    }

    int32_t FindTag(uint16_t tag)
    {
        const int32_t slot = AheadSlot(tag);
        return slot >= 0 ? Places[static_cast<size_t>(slot)] : Reader.FindTag(tag);
    }
    TiffData::TEntry GetEntry(int32_t i) const { return Reader.GetEntry(i); }
    uint64_t ReadValue(const TiffData::TEntry& e, int64_t n) { return Reader.ReadValue(e, n); }

    // As the reader's, from the entries found ahead where there are.
    int64_t ReadInteger(uint16_t tag, int64_t n, int64_t def)
    {
        const int32_t slot = AheadSlot(tag);
        if (slot < 0)
            return TQueries::ReadInteger(tag, n, def);
        const auto at = static_cast<size_t>(slot);
        return Places[at] < 0 ? def : this->ReadIntegerValue(Reader.KeptEntry(Places[at]), n);
    }
    double ReadFloat(uint16_t tag, int32_t n, double def)
    {
        const int32_t slot = AheadSlot(tag);
        if (slot < 0)
            return TQueries::ReadFloat(tag, n, def);
        const auto at = static_cast<size_t>(slot);
        return Places[at] < 0 ? def : this->ReadFloatValue(Reader.KeptEntry(Places[at]), n);
    }

private:
    // The tag's slot where it was looked for ahead, else -1.
    int32_t AheadSlot(uint16_t tag) const { return Ahead ? LookedForSlotQuickly(tag) : -1; }

    TReader& Reader;
    bool Ahead = false;
    std::array<int32_t, kLookedForSlots> Places{};
};

struct TVariant {
    bool IsDng = false;
    bool IsHdPhoto = false;
};

// HD Photo is little-endian only.
template <typename TLookup>
TVariant DetectVariant(bool littleEndian, TLookup& reader)
{
    TVariant v;
    const int32_t i = reader.FindTag(Tag::DngVersion);
    if (i >= 0 && reader.GetEntryType(i) == Code(TFieldType::Byte) && reader.GetEntryCount(i) == 4) {
        v.IsDng = true;
        return v;
    }
    if (!littleEndian)
        return v;
    for (const uint16_t tag :
         {Tag::HdImageWidth, Tag::HdImageHeight, Tag::HdPixelFormat, Tag::HdImageOffset, Tag::HdImageByteCount}) {
        if (reader.FindTag(tag) < 0)
            return v;
    }
    v.IsHdPhoto = true;
    return v;
}

inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

inline int32_t RoundedDpi(double value) { return Low32(static_cast<int64_t>(RoundHalfEven(value))); }

template <typename TReader>
int32_t NewSubfileType(TReader& reader)
{
    return Low32(reader.ReadInteger(Tag::NewSubfileType, 0, -1));
}

// SamplesPerPixel, or where a directory has none, the number of its
// BitsPerSample values where that is one that a SHORT SamplesPerPixel could
// give beside them (2 to 65,535): Canon's CR2 first directory lists 8, 8, 8
// with no SamplesPerPixel, and its pixels are 24 bits. Else 1.
template <typename TLookup>
int32_t SamplesPerPixel(TLookup& reader)
{
    if (reader.FindTag(Tag::SamplesPerPixel) >= 0)
        return Low32(reader.ReadInteger(Tag::SamplesPerPixel, 0, 1));
    const int32_t bits = reader.FindTag(Tag::BitsPerSample);
    const int64_t count = bits < 0 ? 0 : reader.GetEntryCount(bits);
    return count >= 2 && count <= 65535 ? static_cast<int32_t>(count) : 1;
}

// The tags that the record is filled from, each read at value index 0.
inline constexpr std::array<uint16_t, 8> kFilledTags = {Tag::ImageWidth,  Tag::ImageLength,   Tag::XResolution,
                                                        Tag::YResolution, Tag::BitsPerSample, Tag::SamplesPerPixel,
                                                        Tag::Photometric, Tag::Compression};

// Loads DNG sub-directories without walking the rest of their chains; before
// a read that does not seek first, the walk is made again to its end, so
// that every value is what walking whole chains gives (docs/design.md,
// "Loading a DNG's sub-directories").
template <typename TReader>
class TSubDirectoryLoader {
public:
    explicit TSubDirectoryLoader(TReader& reader) : Reader(reader), Stream(*reader.Stream) {}

    void Load(int64_t offset)
    {
        if (!Reader.Seekable(offset))
            Settle();
        Before = Stream.Position();
        Offset = offset;
        // Nothing loaded: the walk went to the end of the chain anyway.
        Unsettled = Reader.LoadIFD(0, offset);
    }

    // Called before tag is read at value index 0 of the loaded directory.
    void BeforeRead(uint16_t tag)
    {
        const int32_t i = Reader.FindTag(tag);
        if (!Unsettled || i < 0)
            return;
        switch (Reader.ValuePlace(Reader.GetEntry(i), 0)) {
        case TiffData::TValuePlace::Inline:
            break;
        case TiffData::TValuePlace::Offset:
            Unsettled = false;  // the read seeks: from then on the stream stands where it would anyway
            break;
        case TiffData::TValuePlace::AtPosition:
            Settle();
            break;
        }
    }

private:
    void Settle()
    {
        if (!Unsettled)
            return;
        Unsettled = false;
        Stream.Seek(Before, TiffData::TSeekOrigin::Begin);
        int32_t scratch = 0;
        Reader.ReadIFD(0, Offset, scratch);
    }

    TReader& Reader;
    TiffData::TByteStream& Stream;
    int64_t Before = 0;
    int64_t Offset = 0;
    bool Unsettled = false;
};

// The SubIFDs offsets of a DNG's first directory, taken in turn: its
// leading positive values, each as reading them all before the first load
// reads it, so that only the SubIFDs entry is kept (docs/design.md, "The
// SubIFDs offsets"). Every value read takes a step of the reader's work.
template <typename TReader>
class TSubIfdOffsets {
public:
    TSubIfdOffsets(TReader& reader, const TiffData::TEntry& entry)
        : Reader(reader), Stream(*reader.Stream), Entry(entry)
    {
        using TiffData::TValuePlace;
        // Places run upward from the first value's by its size, 2^34 bytes
        // at the most: where neither the first nor the last wraps past 2^63
        // into a place where the stream stands, none between does. Values
        // at fixed places read the same whatever the stream's position, and
        // the offsets taken are positive, so with a base offset of 0 every
        // load from one seeks first: nothing reads where reading them all
        // would have left the stream, and each is read once, in its turn.
        const int64_t last = std::min<int64_t>(entry.ValueCount, INT32_MAX) - 1;
        FixedPlaces = reader.BaseOffset == 0 &&
                      (last < 0 || (reader.ValuePlace(entry, 0) != TValuePlace::AtPosition &&
                                    reader.ValuePlace(entry, last) != TValuePlace::AtPosition));
        if (FixedPlaces)
            return;
        // Values read where the stream stands: counted and read again as
        // the definition has it, each offset then read where that reading
        // read it.
        Count = reader.CountValues(TiffData::Tag::SubIFDs);
        OffsetsAt = Stream.Position();
        // Reading them all again leaves the stream behind the last one read;
        // where that one lies at a place of its own, reading it alone leaves
        // the stream there too, and the others need not be read again.
        if (Count > 0 && reader.ValuePlace(entry, Count - 1) == TValuePlace::Offset) {
            reader.ReadIntegerValue(entry, Count - 1);
            return;
        }
        for (int32_t k = 0; k < Count && reader.Work.Take(); ++k)
            reader.ReadIntegerValue(entry, k);
    }

    // Offset k, asked for in turn from 0; false past the last one.
    bool Get(int32_t k, int64_t& offset)
    {
        if (k >= Count)
            return false;
        if (k >= AheadFirst + AheadCount && !Fill(k))
            return false;
        offset = Ahead[static_cast<size_t>(k - AheadFirst)];
        return true;
    }

    // Where there are no offsets, puts the stream where counting them
    // leaves it, as the reads that follow see it: at fixed places, only
    // the first value was read.
    void StandAsCounted()
    {
        if (FixedPlaces)
            Reader.ReadIntegerValue(Entry, 0);
    }

private:
    static constexpr int32_t kAhead = 256;

    // Reads the offsets from k on into Ahead: where they are read from a
    // place of their own, as many as fit (no other read moves those
    // places), so that a long list comes in with few jumps of the stream;
    // else one. At fixed places the first value that is not positive ends
    // the list. False when offset k is past the last one.
    bool Fill(int32_t k)
    {
        const int64_t resume = Stream.Position();
        if (!FixedPlaces)
            Stream.Seek(OffsetsAt, TiffData::TSeekOrigin::Begin);
        AheadFirst = k;
        AheadCount = 0;
        while (AheadCount < kAhead && k + AheadCount < Count &&
               (AheadCount == 0 || FixedPlaces ||
                Reader.ValuePlace(Entry, k + AheadCount) == TiffData::TValuePlace::Offset)) {
            const int64_t value = Reader.Work.Take() ? Reader.ReadIntegerValue(Entry, k + AheadCount) : 0;
            if (FixedPlaces && value <= 0) {
                Count = k + AheadCount;
                break;
            }
            Ahead[static_cast<size_t>(AheadCount)] = value;
            ++AheadCount;
        }
        if (!FixedPlaces)
            OffsetsAt = Stream.Position();
        Stream.Seek(resume, TiffData::TSeekOrigin::Begin);
        return AheadCount > 0;
    }

    TReader& Reader;
    TiffData::TByteStream& Stream;
    TiffData::TEntry Entry;
    bool FixedPlaces = true;
    // The number of offsets; at fixed places not known until the first
    // value that is not positive is read (at most INT32_MAX, as counting
    // them gives).
    int32_t Count = INT32_MAX;
    int64_t OffsetsAt = 0;
    std::array<int64_t, kAhead> Ahead{};
    int32_t AheadFirst = 0;
    int32_t AheadCount = 0;
};

// The steps (StepBudget) that the walks into a DNG's sub-directories take
// together: a file that spends them gets the values of a sub-directory that
// cannot be loaded.
inline constexpr int64_t kSubDirectorySteps = 65536;

// Loads the full-size image of a DNG whose first directory is a preview.
template <typename TReader>
void SelectDngMainImage(TReader& reader)
{
    if (NewSubfileType(reader) <= 0)
        return;
    const int32_t i = reader.FindTag(Tag::SubIFDs);
    if (i < 0)
        return;
    TSubIfdOffsets<TReader> offsets(reader, reader.GetEntry(i));
    int64_t offset = 0;
    if (!offsets.Get(0, offset)) {
        offsets.StandAsCounted();
        return;
    }
    // Each offset's walk may pass directories that others passed before
    // (runs of empty directories, or whole chains where the stream's
    // position after them is read, cycle searches included), and look
    // through the same long directory's entries again. Together they take
    // at most kSubDirectorySteps directory turns and runs of 64 entries: a
    // well-formed DNG's walks take one turn each, and read fewer entries
    // than are kept in memory.
    reader.StepBudget = kSubDirectorySteps;
    TSubDirectoryLoader<TReader> loader(reader);
    int32_t k = 0;
    do {
        loader.Load(offset);
        loader.BeforeRead(Tag::NewSubfileType);
        const int32_t type = NewSubfileType(reader);
        if (type == -1 || type == 0)
            break;
    } while (offsets.Get(++k, offset));
    for (const uint16_t tag : kFilledTags)
        loader.BeforeRead(tag);
}

template <typename TLookup>
void FillFromTags(TLookup& reader, bool isDng, TPicmeta& info)
{
    info.Width = Low32(reader.ReadInteger(Tag::ImageWidth, 0, 0));
    info.Height = Low32(reader.ReadInteger(Tag::ImageLength, 0, 0));
    info.DpiX = RoundedDpi(reader.ReadFloat(Tag::XResolution, 0, 0.0));
    info.DpiY = RoundedDpi(reader.ReadFloat(Tag::YResolution, 0, 0.0));
    info.BitsPerSample = Low32(reader.ReadInteger(Tag::BitsPerSample, 0, 1));
    info.SamplesPerPixel = SamplesPerPixel(reader);
    info.BitDepth = static_cast<int32_t>(static_cast<uint32_t>(info.BitsPerSample) * static_cast<uint32_t>(info.SamplesPerPixel));
    info.Photometric = Low32(reader.ReadInteger(Tag::Photometric, 0, -1));
    info.Compression = CompressionName(Low32(reader.ReadInteger(Tag::Compression, 0, -1)), info.Photometric,
                                       info.BitsPerSample, isDng);
    if (const char16_t* color = ColorName(info.Photometric, info.BitDepth))
        info.Color = color;
}

// A resolution of an HD Photo directory: FLOAT or DOUBLE by its bits, any
// other type as a fraction. Not finite, or 2^31 and beyond, gives 0. The
// bits are classified before any floating-point operation touches them, so
// a signalling NaN in the file cannot trap.
template <typename TLookup>
int32_t HdPhotoDpi(TLookup& reader, uint16_t tag)
{
    const int32_t i = reader.FindTag(tag);
    if (i < 0)
        return 0;
    double value = 0.0;
    const uint16_t type = reader.GetEntryType(i);
    if (type == Code(TFieldType::Float)) {
        const auto bits = static_cast<uint32_t>(reader.ReadEntryValue(i, 0));
        if ((bits & 0x7F800000u) == 0x7F800000u)
            return 0;
        value = std::bit_cast<float>(bits);
    } else if (type == Code(TFieldType::Double)) {
        const uint64_t bits = reader.ReadEntryValue(i, 0);
        if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
            return 0;
        value = std::bit_cast<double>(bits);
    } else {
        value = reader.ReadFloat(tag, 0, 0.0);
    }
    if (!(std::fabs(value) < 2147483648.0))
        return 0;
    return RoundedDpi(value);
}

// An HD Photo directory without ImageWidth/ImageLength, described from its own tags.
template <typename TLookup>
void FillFromHdPhotoTags(TLookup& reader, TPicmeta& info)
{
    info.Width = Low32(reader.ReadInteger(Tag::HdImageWidth, 0, 0));
    info.Height = Low32(reader.ReadInteger(Tag::HdImageHeight, 0, 0));
    info.DpiX = HdPhotoDpi(reader, Tag::HdWidthResolution);
    info.DpiY = HdPhotoDpi(reader, Tag::HdHeightResolution);
    info.BitsPerSample = Low32(reader.ReadInteger(Tag::BitsPerSample, 0, 1));
    info.SamplesPerPixel = SamplesPerPixel(reader);
    info.Photometric = Low32(reader.ReadInteger(Tag::Photometric, 0, -1));

    info.BitDepth = 0;
    const int32_t i = reader.FindTag(Tag::HdPixelFormat);
    if (i >= 0 && reader.GetEntryType(i) == Code(TFieldType::Byte) && reader.GetEntryCount(i) == 16) {
        std::array<uint8_t, 16> guid{};
        for (int32_t k = 0; k < 16; ++k)
            guid[static_cast<size_t>(k)] = static_cast<uint8_t>(reader.ReadEntryValue(i, k));
        if (const auto format = FindHdPhotoFormat(guid)) {
            info.BitDepth = format->BitsPerPixel;
            if (format->Color != nullptr)
                info.Color = format->Color;
        }
    }

    if (reader.FindTag(Tag::Compression) < 0)
        info.Compression = "JPEG XR";
    else
        info.Compression = CompressionName(Low32(reader.ReadInteger(Tag::Compression, 0, -1)), info.Photometric,
                                           info.BitsPerSample, false);
}

template <typename TReader>
bool Analyze(TiffData::TByteStream& stream, TPicmeta& info)
{
    const TiffData::THeader header = TiffData::ReadHeader(stream);
    if (!header.Tiff)
        return false;
    if (const char16_t* name = ContainerName(header.Version))
        info.Format = name;
    if (header.Cr2)
        info.Format = u"CR2";

    TReader reader;
    TiffData::ConfigureReader(reader, stream, header);
    if (!reader.ReadIFD(0, header.FirstOffset, info.Frames))
        return false;

    // The variant is known before the size tags are looked for: HD Photo
    // keeps its size in tags of its own.
    TTagLookup first(reader);
    const TVariant variant = header.Cr2 ? TVariant{} : DetectVariant(header.LittleEndian, first);
    const bool hasSize = first.FindTag(Tag::ImageWidth) >= 0 && first.FindTag(Tag::ImageLength) >= 0;
    if (!hasSize && !variant.IsHdPhoto)
        return false;

    if (variant.IsDng) {
        info.Format = u"DNG";
        // A reader that is the tests' oracle selects as the definition does.
        if constexpr (requires { reader.SelectMainImageAsDefined(); })
            reader.SelectMainImageAsDefined();
        else
            SelectDngMainImage(reader);
        TTagLookup chosen(reader);
        FillFromTags(chosen, true, info);
        return true;
    }
    if (variant.IsHdPhoto)
        info.Format = u"HDP";
    if (hasSize)
        FillFromTags(first, false, info);
    else
        FillFromHdPhotoTags(first, info);
    return true;
}

}  // namespace Detail

// The stream is positioned at the start of the file. The result equals
// info.Valid. A failed allocation passes on (std::bad_alloc): it says
// nothing about the file, so that its caller must not keep the record as
// the file's; any other failure makes the file no image.
template <typename TReader>
bool AnalyzeImageWith(TiffData::TByteStream& stream, TPicmeta& info)
{
    info.Valid = false;
    if (stream.Size() < 8)
        return false;
    try {
        info.Valid = Detail::Analyze<TReader>(stream, info);
    } catch (const std::bad_alloc&) {
        info.Valid = false;
        throw;
    } catch (...) {
        info.Valid = false;
    }
    return info.Valid;
}

}  // namespace Summary
