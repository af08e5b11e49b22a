// The plain directory reader kept as the oracle for the optimised one:
// the code as it stood before the optimisation, with its names and its
// check of empty-directory runs changed (see reference_ifdreader.h).
#include "tests/support/reference_ifdreader.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "tiffdata/byteorder.h"
#include "tests/support/integermap.h"
#include "tiffdata/tags.h"

namespace TiffDataReference {

using TiffData::LoadLE16;
using TiffData::LoadLE32;
using TiffData::LoadLE64;
using TiffData::ReadU16;
using TiffData::ReadU32;
using TiffData::ReadU64;
using TiffData::StoreLE64;
using TiffData::Swap16;
using TiffData::Swap32;
using TiffData::Swap32Array;
using TiffData::Swap64;
using TiffData::TIEIntegerMap;
using TiffData::Code;
using TiffData::TFieldType;
using TiffData::TSeekOrigin;
using TiffData::TypeSize;

namespace {

// One entry in a layout-neutral form; entries past the delivered ones are zero.
struct TEntryView {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    // Signed on purpose: a classic count is read as a signed 32-bit number, so 0xFFFFFFFF arrives
    // here as -1 and the entry then has no value that a non-negative index can reach.
    int64_t ValueCount = 0;
    uint64_t ValueField = 0;
};

// Adds in unsigned arithmetic because offsets from a file can hold any 64-bit value: the sum wraps
// instead of being undefined signed overflow. 8 plus 0xFFFFFFFFFFFFFFFF gives 7.
int64_t WrapAdd(int64_t a, uint64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + b); }

// Drops the upper half and reads the rest as signed: 0x100000008 becomes 8, and 0x80000000 becomes
// negative, which ReadIFD uses to refuse a count.
int32_t Low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// Gives both entry layouts one shape. An index outside the kept entries, or a reader with nothing
// loaded, yields the all-zero entry, so the getters and ReadEntryValue need no range check of
// their own.
static TEntryView View(const TReferenceIFDReader& r, int32_t i)
{
    TEntryView v;
    if (r.Entries) {
        if (i >= 0 && static_cast<size_t>(i) < r.Entries->size()) {
            const TDirEntry& e = (*r.Entries)[static_cast<size_t>(i)];
            v = {e.Tag, e.FieldType, static_cast<int32_t>(e.ValueCount), e.ValueOrOffset};
        }
    } else if (r.BigEntries) {
        if (i >= 0 && static_cast<size_t>(i) < r.BigEntries->size()) {
            const TBigDirEntry& e = (*r.BigEntries)[static_cast<size_t>(i)];
            v = {e.Tag, e.FieldType, static_cast<int64_t>(e.ValueCount), e.ValueOrOffset};
        }
    }
    return v;
}

// EntryCount keeps its old value here, which is why FindTag tests the two optionals before it
// looks at the count.
void TReferenceIFDReader::FreeEntries()
{
    Entries.reset();
    BigEntries.reset();
}

void TReferenceIFDReader::LoadEntries(int32_t count, int64_t streamSize)
{
    // Never allocate more entries than the rest of the stream can deliver:
    // the others would be all zero, and View() answers for them.
    const int64_t entrySize = BigTiff ? kBigDirEntrySize : kDirEntrySize;
    // A position already past the end would give a negative remainder; it counts as nothing
    // available.
    const int64_t available = std::max<int64_t>(0, streamSize - Stream->Position());
    // Rounds up so that an entry cut off by the end of the stream is kept too. With 30 bytes left
    // and 12-byte entries, (30 + 11) / 12 keeps 3, the last with 6 bytes from the stream and 6
    // left at zero.
    const int64_t kept = std::min<int64_t>(count, (available + entrySize - 1) / entrySize);
    std::vector<uint8_t> bytes(static_cast<size_t>(kept * entrySize), 0);
    if (kept > 0)
        Stream->Read(bytes.data(), kept * entrySize);
    // The count the directory states, not the number kept; FindTag compares the two to know
    // whether entries are missing.
    EntryCount = count;
    const uint8_t* p = bytes.data();
    if (BigTiff) {
        BigEntries.emplace(static_cast<size_t>(kept));
        for (TBigDirEntry& e : *BigEntries) {
            // Fields are decoded as little-endian whatever the file's order; for a big-endian file
            // ReadIFD calls NormaliseBigEndian afterwards.
            e = {LoadLE16(p), LoadLE16(p + 2), LoadLE64(p + 4), LoadLE64(p + 12)};
            p += kBigDirEntrySize;
        }
    } else {
        Entries.emplace(static_cast<size_t>(kept));
        for (TDirEntry& e : *Entries) {
            e = {LoadLE16(p), LoadLE16(p + 2), LoadLE32(p + 4), LoadLE32(p + 8)};
            p += kDirEntrySize;
        }
    }
}

void TReferenceIFDReader::NormaliseBigEndian()
{
    if (Entries) {
        for (TDirEntry& e : *Entries) {
            e.Tag = Swap16(e.Tag);
            e.FieldType = Swap16(e.FieldType);
            e.ValueCount = static_cast<uint32_t>(Swap32(static_cast<int32_t>(e.ValueCount)));
            // The type and count must already be swapped here, since they decide whether the field
            // is an offset. Two SHORTs take 4 bytes and stay inline in file order; three take 6,
            // so the field is an offset and becomes a number. Inline values are swapped one by one
            // in ReadEntryValue.
            const int64_t bytes = TypeSize(e.FieldType) * static_cast<int64_t>(static_cast<int32_t>(e.ValueCount));
            if (bytes > 4)
                e.ValueOrOffset = static_cast<uint32_t>(Swap32(static_cast<int32_t>(e.ValueOrOffset)));
        }
    }
    if (BigEntries) {
        for (TBigDirEntry& e : *BigEntries) {
            e.Tag = Swap16(e.Tag);
            e.FieldType = Swap16(e.FieldType);
            e.ValueCount = Swap64(e.ValueCount);
            const auto bytes = static_cast<int64_t>(TypeSize(e.FieldType) * e.ValueCount);
            if (bytes > 8)
                e.ValueOrOffset = Swap64(e.ValueOrOffset);
        }
    }
}

bool TReferenceIFDReader::ReadIFD(int32_t Index, int64_t StartOffset, int32_t& DirCount)
{
    FreeEntries();
    DirCount = 0;
    const bool doSwap = !LittleEndian;
    const int64_t size = Stream->Size();
    const int64_t entrySize = BigTiff ? kBigDirEntrySize : kDirEntrySize;
    int64_t current = StartOffset;

    // The start offset goes in first, so a later link back to the first directory ends the chain
    // instead of counting it again.
    TIEIntegerMap visited(kVisitedBuckets);
    visited.Insert(Low32(static_cast<uint64_t>(StartOffset)));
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
            // A link of 0 ends the chain, and so does an empty directory that points at itself.
            if (next == current || next == 0)
                break;
            if (!emptySinceLast.insert(readAt).second) {
                // A cycle: it ends where the repeated directory's count was read.
                Stream->Seek(afterCount, TSeekOrigin::Begin);
                break;
            }
            // An empty directory is not counted in DirCount, and its link is followed as it
            // stands: the visited set and the range check below apply only to links of non-empty
            // directories.
            current = next;
            continue;
        }
        emptySinceLast.clear();

        // DirCount is still the position of this directory, as it is raised only further down.
        // Both branches move past the entries, so that the link can be read next; the walk goes on
        // after loading because DirCount has to cover the rest of the chain.
        if (DirCount == Index)
            LoadEntries(count, size);
        else
            Stream->Seek(count * entrySize, TSeekOrigin::Current);
        // No link can follow here, and the walk ends before the directory is counted. A single
        // directory whose entries run to the end of the stream can thus be loaded with DirCount 0
        // and a result of true.
        if (Stream->Position() >= size)
            break;

        const uint64_t next = BigTiff ? ReadU64(*Stream, doSwap) : ReadU32(*Stream, doSwap);
        current = visited.Insert(Low32(next)) ? static_cast<int64_t>(next) : 0;
        // With BaseOffset 0 and a size of 100, links from 8 to 99 are followed. A 64-bit link with
        // its top bit set turns negative in the cast and fails the lower bound.
        if (current < BaseOffset + 8 || current >= size)
            current = 0;
        ++DirCount;
        if (current == 0)
            break;
    }

    if (!Entries && !BigEntries)
        return false;
    // Must run exactly once for each load, since a second pass would swap the fields back.
    if (!LittleEndian)
        NormaliseBigEndian();
    return true;
}

int32_t TReferenceIFDReader::FindTag(uint16_t tag) const
{
    if ((!Entries && !BigEntries) || EntryCount <= 0)
        return -1;
    const size_t kept = Entries ? Entries->size() : BigEntries->size();
    // A linear search that does not rely on sorted tags; of duplicate tags the first one wins.
    for (size_t i = 0; i < kept; ++i) {
        const uint16_t t = Entries ? (*Entries)[i].Tag : (*BigEntries)[i].Tag;
        if (t == tag)
            return static_cast<int32_t>(i);
    }
    // The entries the stream did not deliver all carry tag 0.
    if (tag == 0 && static_cast<int64_t>(kept) < EntryCount)
        return static_cast<int32_t>(kept);
    return -1;
}

int64_t TReferenceIFDReader::GetEntryCount(int32_t i) const { return View(*this, i).ValueCount; }

uint16_t TReferenceIFDReader::GetEntryType(int32_t i) const { return View(*this, i).FieldType; }

uint64_t TReferenceIFDReader::GetEntryValueField(int32_t i) const { return View(*this, i).ValueField; }

int64_t TReferenceIFDReader::GetEntryByteSize(int32_t i) const
{
    const TEntryView v = View(*this, i);
    // Multiplied as unsigned so that a huge count wraps. A negative count gives a size of zero or
    // less, which ReadEntryValue treats as inline.
    return static_cast<int64_t>(TypeSize(v.FieldType) * static_cast<uint64_t>(v.ValueCount));
}

uint64_t TReferenceIFDReader::ReadEntryValue(int32_t i, int64_t n)
{
    uint8_t buf[8] = {};
    const TEntryView v = View(*this, i);
    if (!(n < v.ValueCount))
        return 0;
    const uint16_t size = TypeSize(v.FieldType);
    const auto scaled = static_cast<uint64_t>(n) * size;
    // InlineSize has to agree with the limits of 4 and 8 bytes in NormaliseBigEndian, or an offset
    // would be taken for a value.
    if (GetEntryByteSize(i) > InlineSize) {
        Stream->Seek(WrapAdd(BaseOffset, v.ValueField + scaled), TSeekOrigin::Begin);
        Stream->Read(buf, size);
    } else {
        // Inline values: positions beyond the value field read as 0.
        uint8_t field[8];
        // Puts the field back into the byte order it had in the file, so inline values can be
        // picked by position: the SHORT with n = 1 is bytes 2 and 3.
        StoreLE64(field, v.ValueField);
        if (n >= 0 && n < 8) {
            for (uint64_t j = 0; j < size; ++j) {
                const uint64_t p = scaled + j;
                buf[j] = p < 8 ? field[p] : 0;
            }
        }
    }
    if (!LittleEndian) {
        switch (static_cast<TFieldType>(v.FieldType)) {
        case TFieldType::Short:
        case TFieldType::SShort:
            return Swap16(LoadLE16(buf));
        case TFieldType::Long:
        case TFieldType::SLong:
        case TFieldType::Float:
        case TFieldType::Ifd:
            return static_cast<uint64_t>(static_cast<int64_t>(Swap32(static_cast<int32_t>(LoadLE32(buf)))));
        case TFieldType::Rational:
        case TFieldType::SRational: {
            uint32_t halves[2] = {LoadLE32(buf), LoadLE32(buf + 4)};
            // Each half is swapped on its own, which keeps the numerator in the low half where
            // ReadFloat expects it; swapping all 64 bits would exchange it with the denominator.
            Swap32Array(halves, 2);
            return static_cast<uint64_t>(halves[0]) | (static_cast<uint64_t>(halves[1]) << 32);
        }
        case TFieldType::Double:
        case TFieldType::Long8:
        case TFieldType::SLong8:
        case TFieldType::Ifd8:
            return Swap64(LoadLE64(buf));
        default:
            break;
        }
    }
    return LoadLE64(buf);
}

// The default stands in only for a missing tag; an index at or past the entry's count gives 0.
int64_t TReferenceIFDReader::ReadInteger(uint16_t tag, int64_t n, int64_t def)
{
    const int32_t i = FindTag(tag);
    if (i < 0)
        return def;
    // A RATIONAL is divided and cut towards zero, so 7/2 gives 3.
    if (GetEntryType(i) == Code(TFieldType::Rational))
        return static_cast<int64_t>(std::trunc(ReadFloat(tag, static_cast<int32_t>(n), 0.0)));
    return static_cast<int64_t>(ReadEntryValue(i, n));
}

double TReferenceIFDReader::ReadFloat(uint16_t tag, int32_t n, double def)
{
    const int32_t i = FindTag(tag);
    if (i < 0)
        return def;
    const uint64_t raw = ReadEntryValue(i, n);
    if (GetEntryType(i) == Code(TFieldType::Rational)) {
        // RATIONAL halves are unsigned in TIFF 6.0.
        const auto num = static_cast<uint32_t>(raw);
        const auto den = static_cast<uint32_t>(raw >> 32);
        // A zero denominator counts as 1, so 5/0 gives 5.
        return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
    }
    // Other types pass through here as well: a SHORT of 300 leaves the upper half zero, so it
    // becomes 300/1.
    const auto num = static_cast<int32_t>(static_cast<uint32_t>(raw));
    const auto den = static_cast<int32_t>(static_cast<uint32_t>(raw >> 32));
    return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
}

// Counts the leading values above zero: 8, 8, 8 gives 3, but 8, 0, 8 gives 1. Reading past the
// last value yields 0, which ends the loop, and so does a missing tag.
int32_t TReferenceIFDReader::CountValues(uint16_t tag)
{
    int32_t k = 0;
    while (k < INT32_MAX && ReadInteger(tag, k, 0) > 0)
        ++k;
    return k;
}

}  // namespace TiffDataReference
