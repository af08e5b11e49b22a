// The plain directory reader kept as the oracle for the optimised one (see
// plainreader.h).
#include "tests/support/plainreader.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "tiffdata/byteorder.h"
#include "tiffdata/tags.h"

namespace TestSupport {

using TiffData::Code;
using TiffData::LoadBigDirEntry;
using TiffData::LoadDirEntry;
using TiffData::Neutral;
using TiffData::ReadU16;
using TiffData::ReadU32;
using TiffData::ReadU64;
using TiffData::StoreLE64;
using TiffData::SwapEntry;
using TiffData::TBigDirEntry;
using TiffData::TDirEntry;
using TiffData::TEntry;
using TiffData::TFieldType;
using TiffData::TSeekOrigin;
using TiffData::TValuePlace;
using TiffData::TypeSize;

namespace {

int64_t WrapAdd(int64_t a, uint64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + b); }

int32_t Low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

void TPlainDirectoryReader::FreeEntries()
{
    Entries.reset();
    BigEntries.reset();
}

void TPlainDirectoryReader::LoadEntries(int32_t count, int64_t streamSize)
{
    // Never allocate more entries than the rest of the stream can deliver:
    // the others would be all zero, and View() answers for them.
    const int64_t entrySize = BigTiff ? TiffData::kBigDirEntrySize : TiffData::kDirEntrySize;
    const int64_t available = std::max<int64_t>(0, streamSize - Stream->Position());
    const int64_t kept = std::min<int64_t>(count, (available + entrySize - 1) / entrySize);
    std::vector<uint8_t> bytes(static_cast<size_t>(kept * entrySize), 0);
    if (kept > 0)
        Stream->Read(bytes.data(), kept * entrySize);
    EntryCount = count;
    const uint8_t* p = bytes.data();
    if (BigTiff) {
        BigEntries.emplace(static_cast<size_t>(kept));
        for (TBigDirEntry& e : *BigEntries) {
            e = LoadBigDirEntry(p);
            p += TiffData::kBigDirEntrySize;
        }
    } else {
        Entries.emplace(static_cast<size_t>(kept));
        for (TDirEntry& e : *Entries) {
            e = LoadDirEntry(p);
            p += TiffData::kDirEntrySize;
        }
    }
}

void TPlainDirectoryReader::NormaliseBigEndian()
{
    if (Entries) {
        for (TDirEntry& e : *Entries)
            SwapEntry(e);
    }
    if (BigEntries) {
        for (TBigDirEntry& e : *BigEntries)
            SwapEntry(e);
    }
}

bool TPlainDirectoryReader::ReadIFD(int32_t index, int64_t startOffset, int32_t& dirCount)
{
    FreeEntries();
    dirCount = 0;
    const bool doSwap = !LittleEndian;
    const int64_t size = Stream->Size();
    const int64_t entrySize = BigTiff ? TiffData::kBigDirEntrySize : TiffData::kDirEntrySize;
    int64_t current = startOffset;

    // The low 32 bits of every offset followed, the library reader's key.
    std::unordered_set<int32_t> visited{Low32(static_cast<uint64_t>(startOffset))};
    // Empty directories stay out of the visited set; a cycle made only of
    // them is caught by remembering where the ones met since the last
    // non-empty one were read: the stream position, which is where the
    // stream stood when the seek to the offset failed.
    std::unordered_set<int64_t> emptySinceLast;

    for (;;) {
        Stream->Seek(WrapAdd(BaseOffset, static_cast<uint64_t>(current)), TSeekOrigin::Begin);
        const int64_t readAt = Stream->Position();
        const int32_t count = BigTiff ? Low32(ReadU64(*Stream, doSwap)) : ReadU16(*Stream, doSwap);
        if (count < 0)
            break;  // a BigTIFF count no entry array can have
        if (count == 0) {
            const int64_t afterCount = Stream->Position();
            const auto next = static_cast<int64_t>(BigTiff ? ReadU64(*Stream, doSwap) : ReadU32(*Stream, doSwap));
            if (next == current || next == 0)
                break;
            if (!emptySinceLast.insert(readAt).second) {
                // A cycle: it ends where the repeated directory's count was read.
                Stream->Seek(afterCount, TSeekOrigin::Begin);
                break;
            }
            current = next;
            continue;
        }
        emptySinceLast.clear();

        if (dirCount == index)
            LoadEntries(count, size);
        else
            Stream->Seek(count * entrySize, TSeekOrigin::Current);
        if (Stream->Position() >= size)
            break;

        const uint64_t next = BigTiff ? ReadU64(*Stream, doSwap) : ReadU32(*Stream, doSwap);
        current = visited.insert(Low32(next)).second ? static_cast<int64_t>(next) : 0;
        if (current < BaseOffset + 8 || current >= size)
            current = 0;
        ++dirCount;
        if (current == 0)
            break;
    }

    if (!Entries && !BigEntries)
        return false;
    if (!LittleEndian)
        NormaliseBigEndian();
    return true;
}

int32_t TPlainDirectoryReader::FindTag(uint16_t tag) const
{
    if (!Entries && !BigEntries)
        return -1;
    // Entry by entry up to the count; the ones the stream did not deliver
    // are all zero, so the first of them is the first with tag 0.
    const auto delivered = static_cast<int32_t>(Entries ? Entries->size() : BigEntries->size());
    for (int32_t i = 0; i < EntryCount; ++i) {
        if (i == delivered)
            return tag == 0 ? i : -1;
        if (GetEntry(i).Tag == tag)
            return i;
    }
    return -1;
}

bool TPlainDirectoryReader::LoadIFD(int32_t index, int64_t startOffset)
{
    int32_t dirCount = 0;
    return ReadIFD(index, startOffset, dirCount);
}

TEntry TPlainDirectoryReader::GetEntry(int32_t i) const
{
    if (i < 0)
        return {};
    const auto at = static_cast<size_t>(i);
    if (Entries && at < Entries->size())
        return Neutral((*Entries)[at]);
    if (BigEntries && at < BigEntries->size())
        return Neutral((*BigEntries)[at]);
    return {};
}

bool TPlainDirectoryReader::Seekable(int64_t offset) const
{
    return WrapAdd(BaseOffset, static_cast<uint64_t>(offset)) >= 0;
}

TValuePlace TPlainDirectoryReader::ValuePlace(const TEntry& e, int64_t n) const
{
    const uint64_t size = TypeSize(e.FieldType);
    if (n >= e.ValueCount || static_cast<int64_t>(size * static_cast<uint64_t>(e.ValueCount)) <= InlineSize())
        return TValuePlace::Inline;
    return Seekable(static_cast<int64_t>(e.ValueField + static_cast<uint64_t>(n) * size)) ? TValuePlace::Offset
                                                                                          : TValuePlace::AtPosition;
}

uint64_t TPlainDirectoryReader::ReadValue(const TEntry& e, int64_t n)
{
    if (n >= e.ValueCount)
        return 0;
    const uint64_t size = TypeSize(e.FieldType);
    const uint64_t first = static_cast<uint64_t>(n) * size;
    uint8_t bytes[8] = {};
    if (ValuePlace(e, n) == TValuePlace::Inline) {
        // The value field in file order, zero after it: value n of an inline
        // entry lies within its first 64 bytes.
        uint8_t field[64] = {};
        StoreLE64(field, e.ValueField);
        if (n >= 0 && n < 8)
            std::memcpy(bytes, field + first, static_cast<size_t>(size));
    } else {
        Stream->Seek(WrapAdd(BaseOffset, e.ValueField + first), TSeekOrigin::Begin);
        Stream->Read(bytes, static_cast<int64_t>(size));
    }
    return TiffData::DecodeValue(bytes, e.FieldType, LittleEndian);
}

int32_t TPlainDirectoryReader::CountValues(uint16_t tag)
{
    int32_t k = 0;
    while (k < INT32_MAX && ReadInteger(tag, k, 0) > 0)
        ++k;
    return k;
}

}  // namespace TestSupport
