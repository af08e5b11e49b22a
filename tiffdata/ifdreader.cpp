#include "tiffdata/ifdreader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

#include "tiffdata/byteorder.h"
#include "tiffdata/loopcheck.h"
#include "tiffdata/tags.h"

namespace TiffData {

namespace {

int64_t WrapAdd(int64_t a, uint64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + b); }

int32_t Low32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Reads count bytes; those the stream does not deliver are 0.
void ReadOrZero(TByteStream& stream, uint8_t* bytes, int64_t count)
{
    const int64_t got = std::clamp<int64_t>(stream.Read(bytes, count), 0, count);
    std::memset(bytes + got, 0, static_cast<size_t>(count - got));
}

// The index of the first of the entries with the tag, or -1.
template <typename T>
int32_t FirstWithTag(const std::vector<T>& entries, uint16_t tag)
{
    const auto found = std::find_if(entries.begin(), entries.end(), [tag](const T& e) { return e.Tag == tag; });
    return found == entries.end() ? -1 : static_cast<int32_t>(found - entries.begin());
}

// Puts the stream back where it was on every way out of a scope that reads
// ahead or again, so that what follows reads as if nothing had happened: a
// value or walk that cannot seek reads where the stream stands, and would
// read other bytes after a look-ahead left it elsewhere.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TByteStream& stream) : Stream(stream), Position(stream.Position()) {}
    ~TPositionKeeper() { Stream.Seek(Position, TSeekOrigin::Begin); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TByteStream& Stream;
    int64_t Position;
};

}  // namespace

TEntry TDirectoryReader::Decode(const uint8_t* p) const
{
    if (BigTiff) {
        TBigDirEntry e = LoadBigDirEntry(p);
        if (!LittleEndian)
            SwapEntry(e);
        return Neutral(e);
    }
    TDirEntry e = LoadDirEntry(p);
    if (!LittleEndian)
        SwapEntry(e);
    return Neutral(e);
}

void TDirectoryReader::FreeEntries()
{
    // The arrays' storage is kept for the next load: a DNG's walks through
    // its sub-directories then allocate once.
    if (Entries) {
        SpareEntries = std::move(*Entries);
        Entries.reset();
    }
    if (BigEntries) {
        SpareBigEntries = std::move(*BigEntries);
        BigEntries.reset();
    }
    StreamedEnd = 0;
}

namespace {

// Reads the first kept entries into an emptied array whose storage grows
// geometrically, so that a run of loads allocates at most twice the largest;
// a big-endian directory's entries are turned as they come in.
template <typename T, typename TLoad>
void ReadKept(TByteStream& stream, std::vector<T>& entries, int64_t kept, int64_t entrySize, bool littleEndian,
              TLoad load)
{
    const auto n = static_cast<size_t>(kept);
    entries.clear();
    if (entries.capacity() < n)
        entries.reserve(std::min(std::max(n, 2 * entries.capacity()), static_cast<size_t>(kMaxKeptEntries)));
    constexpr int64_t kChunk = 64;
    uint8_t bytes[kChunk * kBigDirEntrySize];
    for (int64_t first = 0; first < kept; first += kChunk) {
        const int64_t count = std::min(kChunk, kept - first);
        ReadOrZero(stream, bytes, count * entrySize);
        for (int64_t k = 0; k < count; ++k) {
            T e = load(bytes + k * entrySize);
            if (!littleEndian)
                SwapEntry(e);
            entries.push_back(e);
        }
    }
}

}  // namespace

void TDirectoryReader::LoadEntries(int32_t count, int64_t streamSize)
{
    const int64_t entrySize = EntrySize();
    const int64_t start = Stream->Position();
    const int64_t available = std::max<int64_t>(0, streamSize - start);
    // Entries past the ones the stream delivers are all zero and take no memory.
    const int64_t delivered = std::min<int64_t>(count, (available + entrySize - 1) / entrySize);
    const int64_t kept = std::min<int64_t>(delivered, kMaxKeptEntries);
    EntryCount = count;
    EntriesOffset = start;
    StreamedEnd = static_cast<int32_t>(delivered);
    if (BigTiff) {
        BigEntries.emplace(std::move(SpareBigEntries));
        ReadKept(*Stream, *BigEntries, kept, entrySize, LittleEndian, LoadBigDirEntry);
    } else {
        Entries.emplace(std::move(SpareEntries));
        ReadKept(*Stream, *Entries, kept, entrySize, LittleEndian, LoadDirEntry);
    }
    // The stream stands where reading every delivered entry would leave it,
    // so keeping fewer of them is not seen: a value read next whose seek
    // fails reads from here, and would otherwise give other bytes (another
    // Width or NewSubfileType, say) than a reader that keeps every entry.
    if (delivered > kept)
        Stream->Seek(start + std::min(delivered * entrySize, available), TSeekOrigin::Begin);
}

bool TDirectoryReader::Seekable(int64_t offset) const
{
    return WrapAdd(BaseOffset, static_cast<uint64_t>(offset)) >= 0;
}

TDirectoryReader::TStepResult TDirectoryReader::Step(int64_t current, bool load, int64_t streamSize)
{
    const auto readCount = [&] { return Low32(ReadField(THeaderIndex::TField::Count)); };
    const auto readNext = [&] { return ReadField(THeaderIndex::TField::Next); };

    // The empty directories met on the way to the next non-empty one, keyed
    // by the stream position each was read at: one met again ends the walk,
    // as a cycle (why that is exact: docs/design.md, "Empty directories in
    // a walk").
    const int64_t startPosition = Stream->Position();
    const int64_t firstEmpty = current;
    const auto replay = [&](TOffsetSet& keys, int64_t n) {
        const TPositionKeeper keeper(*Stream);
        Stream->Seek(startPosition, TSeekOrigin::Begin);
        int64_t e = firstEmpty;
        for (int64_t i = 0; i < n && Work.Take(); ++i) {
            Stream->Seek(WrapAdd(BaseOffset, static_cast<uint64_t>(e)), TSeekOrigin::Begin);
            keys.Insert(static_cast<uint64_t>(Stream->Position()));
            readCount();
            e = static_cast<int64_t>(readNext());
        }
    };
    const auto succ = [&](uint64_t element, uint64_t& next) {
        const TPositionKeeper keeper(*Stream);
        const auto e = static_cast<int64_t>(element);
        if (!Seekable(e))
            return TNext::Unknown;
        Stream->Seek(WrapAdd(BaseOffset, element), TSeekOrigin::Begin);
        readCount();
        const auto n = static_cast<int64_t>(readNext());
        if (n == e || n == 0)
            return TNext::End;
        if (!Seekable(n))
            return TNext::Unknown;
        Stream->Seek(WrapAdd(BaseOffset, static_cast<uint64_t>(n)), TSeekOrigin::Begin);
        if (readCount() != 0)
            return TNext::End;
        next = static_cast<uint64_t>(n);
        return TNext::Element;
    };
    TRepeatCheck empties(EmptySlots, true, replay, succ, Work);

    for (;;) {
        if (!TakeStep())
            return {};
        Stream->Seek(WrapAdd(BaseOffset, static_cast<uint64_t>(current)), TSeekOrigin::Begin);
        const auto readAt = static_cast<uint64_t>(Stream->Position());
        const int32_t count = readCount();
        if (count < 0)
            return {};  // a BigTIFF count no entry array can have
        if (count == 0) {
            const int64_t afterCount = Stream->Position();
            const auto next = static_cast<int64_t>(readNext());
            if (next == current || next == 0)
                return {};
            if (empties.Repeats(readAt, static_cast<uint64_t>(current))) {
                Stream->Seek(afterCount, TSeekOrigin::Begin);  // a cycle ends where its repeat's count was read
                return {};
            }
            current = next;
            continue;
        }

        if (load)
            LoadEntries(count, streamSize);
        else
            Stream->Seek(count * EntrySize(), TSeekOrigin::Current);
        if (Stream->Position() >= streamSize)
            return {};  // no room for a next offset: this directory is not counted
        return {TStep::Next, readNext()};
    }
}

uint64_t TDirectoryReader::ReadFieldFromStream(THeaderIndex::TField field)
{
    const bool doSwap = !LittleEndian;
    if (BigTiff)
        return ReadU64(*Stream, doSwap);
    return field == THeaderIndex::TField::Count ? ReadU16(*Stream, doSwap) : ReadU32(*Stream, doSwap);
}

uint64_t TDirectoryReader::ReadIndexedField(THeaderIndex::TField field)
{
    const int64_t at = Stream->Position();
    if (THeaderIndex::TKnown known; Headers.Find(at, field, known)) {
        Stream->Seek(at + known.Length, TSeekOrigin::Begin);
        return known.Value;
    }
    const uint64_t value = ReadFieldFromStream(field);
    Headers.Add(at, field, {value, Stream->Position() - at});
    return value;
}

bool TDirectoryReader::ReadIFD(int32_t index, int64_t startOffset, int32_t& dirCount)
{
    return Walk(index, startOffset, dirCount, false);
}

bool TDirectoryReader::LoadIFD(int32_t index, int64_t startOffset)
{
    int32_t dirCount = 0;
    return Walk(index, startOffset, dirCount, true);
}

bool TDirectoryReader::Walk(int32_t index, int64_t startOffset, int32_t& dirCount, bool stopAtLoad)
{
    FreeEntries();
    dirCount = 0;
    const int64_t size = Stream->Size();
    if (!Work.IsStarted())
        Work.Start(TWorkCounter::kLimit);
    Work.StopNearCeilingOf(*Stream);

    // Loop protection: a next offset whose low 32 bits were met before (the
    // start offset's included) ends the walk; the offsets are computed again
    // where every one in range can be sought to (docs/design.md, "The
    // chain's next offsets").
    const auto startKey = static_cast<uint32_t>(startOffset);
    const bool computable = BaseOffset >= 0 && BaseOffset <= std::numeric_limits<int64_t>::max() - size;
    const bool searchable = computable && size <= (int64_t{1} << 32);
    const auto inRange = [&](uint64_t next) {
        const auto offset = static_cast<int64_t>(next);
        return offset >= BaseOffset + 8 && offset < size;
    };
    const auto succ = [&](uint64_t element, uint64_t& next) {
        const TPositionKeeper keeper(*Stream);
        const TStepResult step = Step(static_cast<int64_t>(element), false, size);
        if (step.Kind != TStep::Next || !inRange(step.Next))
            return TNext::End;
        next = step.Next;
        return TNext::Element;
    };
    uint64_t firstNext = 0;
    const auto replay = [&](TOffsetSet& keys, int64_t n) {
        uint64_t element = firstNext;
        for (int64_t i = 0; i < n && Work.Take(); ++i) {
            keys.Insert(static_cast<uint32_t>(element));
            if (i + 1 < n && succ(element, element) != TNext::Element)
                break;
        }
    };
    TRepeatCheck visited(ChainSlots, searchable, replay, succ, Work);
    if (!computable)
        visited.StoreAll();

    int64_t current = startOffset;
    while (Work.Take()) {
        const TStepResult step = Step(current, dirCount == index, size);
        if (step.Kind == TStep::Stop || (stopAtLoad && dirCount == index))
            break;
        // An offset out of range ends the walk whether it was met before or
        // not, so the loop check is asked only about the others.
        if (dirCount == 0)
            firstNext = step.Next;
        const auto key = static_cast<uint32_t>(step.Next);
        const bool ends = !inRange(step.Next) || key == startKey || visited.Repeats(key, step.Next);
        current = ends ? 0 : static_cast<int64_t>(step.Next);
        ++dirCount;
        if (current == 0 || dirCount == INT32_MAX)
            break;
    }
    return Entries.has_value() || BigEntries.has_value();
}

TEntry TDirectoryReader::StreamedEntry(int32_t i) const
{
    const TPositionKeeper keeper(*Stream);
    uint8_t bytes[kBigDirEntrySize] = {};
    Stream->Seek(EntriesOffset + i * EntrySize(), TSeekOrigin::Begin);
    Stream->Read(bytes, EntrySize());
    return Decode(bytes);
}

TEntry TDirectoryReader::GetEntry(int32_t i) const
{
    size_t kept = 0;
    if (Entries) {
        kept = Entries->size();
        if (i >= 0 && static_cast<size_t>(i) < kept)
            return Neutral((*Entries)[static_cast<size_t>(i)]);
    } else if (BigEntries) {
        kept = BigEntries->size();
        if (i >= 0 && static_cast<size_t>(i) < kept)
            return Neutral((*BigEntries)[static_cast<size_t>(i)]);
    } else {
        return {};
    }
    if (i >= 0 && static_cast<size_t>(i) >= kept && i < StreamedEnd)
        return StreamedEntry(i);
    return {};
}

int32_t TDirectoryReader::FindTag(uint16_t tag)
{
    if ((!Entries && !BigEntries) || EntryCount <= 0)
        return -1;
    const size_t kept = Entries ? Entries->size() : BigEntries->size();
    if (const int32_t i = Entries ? FirstWithTag(*Entries, tag) : FirstWithTag(*BigEntries, tag); i >= 0)
        return i;
    const auto delivered = std::max<int64_t>(static_cast<int64_t>(kept), StreamedEnd);
    if (static_cast<int64_t>(kept) < delivered) {
        // The delivered entries that are not kept, read in chunks; only the tag is needed.
        const TPositionKeeper keeper(*Stream);
        const int64_t entrySize = EntrySize();
        constexpr int64_t kChunk = 64;
        uint8_t bytes[kChunk * kBigDirEntrySize];
        Stream->Seek(EntriesOffset + static_cast<int64_t>(kept) * entrySize, TSeekOrigin::Begin);
        for (auto first = static_cast<int64_t>(kept); first < delivered; first += kChunk) {
            if (!TakeStep())
                return -1;
            const int64_t n = std::min(kChunk, delivered - first);
            ReadOrZero(*Stream, bytes, n * entrySize);
            for (int64_t k = 0; k < n; ++k) {
                const uint16_t raw = LoadLE16(bytes + k * entrySize);
                if ((LittleEndian ? raw : Swap16(raw)) == tag)
                    return static_cast<int32_t>(first + k);
            }
        }
    }
    // The entries the stream did not deliver all carry tag 0.
    if (tag == 0 && delivered < EntryCount)
        return static_cast<int32_t>(delivered);
    return -1;
}

TValuePlace TDirectoryReader::ValuePlace(const TEntry& v, int64_t n) const
{
    if (!(n < v.ValueCount))
        return TValuePlace::Inline;
    const uint16_t size = TypeSize(v.FieldType);
    const auto byteSize = static_cast<int64_t>(size * static_cast<uint64_t>(v.ValueCount));
    if (byteSize <= InlineSize())
        return TValuePlace::Inline;
    const int64_t at = WrapAdd(BaseOffset, v.ValueField + static_cast<uint64_t>(n) * size);
    return at >= 0 ? TValuePlace::Offset : TValuePlace::AtPosition;
}

uint64_t TDirectoryReader::ReadStoredValue(const TEntry& e, int64_t n, uint16_t size)
{
    uint8_t buf[8] = {};
    Stream->Seek(WrapAdd(BaseOffset, e.ValueField + static_cast<uint64_t>(n) * size), TSeekOrigin::Begin);
    Stream->Read(buf, size);
    return DecodeValue(buf, e.FieldType, LittleEndian);
}

int32_t TDirectoryReader::CountValues(uint16_t tag)
{
    const int32_t i = FindTag(tag);
    if (i < 0)
        return 0;
    const TEntry e = GetEntry(i);
    int32_t k = 0;
    while (k < INT32_MAX && Work.Take() && ReadIntegerValue(e, k) > 0)
        ++k;
    return k;
}

}  // namespace TiffData
