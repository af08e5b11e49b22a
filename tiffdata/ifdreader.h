// The directory reader: walks a chain of image file directories (classic or
// BigTIFF), counts it, loads one directory and answers queries by tag.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tiffdata/byteorder.h"
#include "tiffdata/direntry.h"
#include "tiffdata/headerindex.h"
#include "tiffdata/loopcheck.h"
#include "tiffdata/stream.h"
#include "tiffdata/workcounter.h"

namespace TiffData {

// Entries kept in memory; the ones after them are read from the stream when
// asked for, so that memory stays small whatever a directory's count says.
inline constexpr int32_t kMaxKeptEntries = 256;
class TDirectoryReader : public TEntryQueries<TDirectoryReader> {
public:
    void FreeEntries();

    // Walks the chain from startOffset, loads the non-empty directory at
    // position index and writes the number of directories of the whole
    // chain into dirCount. True when a directory was loaded.
    bool ReadIFD(int32_t index, int64_t startOffset, int32_t& dirCount);
    // The same load as ReadIFD, but the walk stops at the directory that it
    // loads, so the rest of the chain is neither counted nor read. The
    // stream is then left where the load left it, not where the whole walk
    // would have; when nothing is loaded the walk went to its end all the
    // same and the stream stands as after ReadIFD. Only a read that cannot
    // seek sees the difference (it reads where the stream stands), so a
    // caller that makes one walks the chain to its end first.
    bool LoadIFD(int32_t index, int64_t startOffset);

    // Makes the header index keep every field, the first ones too (it
    // leaves them out so that small files allocate nothing): for the tests
    // that compare readers, whose files are small.
    void IndexEveryHeader() { Headers.KeepAll(); }

    // The index of the loaded directory's first entry with the tag, or -1.
    // Each run of entries that it reads from the stream takes a step of
    // StepBudget and of the work.
    int32_t FindTag(uint16_t tag);
    // The number of leading values of the tag's entry that are above 0.
    int32_t CountValues(uint16_t tag);

    // Where value n of an entry is read from (see TValuePlace).
    TValuePlace ValuePlace(const TEntry& e, int64_t n) const;
    // A directory offset that can be sought to (BaseOffset + offset is not negative).
    bool Seekable(int64_t offset) const;

    // Entry i of the loaded directory (all zero past the delivered ones), a
    // copy that can be read after the reader has moved on, and its value n
    // as raw bits; the other entry queries follow from these (TEntryQueries).
    TEntry GetEntry(int32_t i) const;
    uint64_t ReadValue(const TEntry& e, int64_t n)
    {
        if (!(n < e.ValueCount))
            return 0;
        const uint16_t size = TypeSize(e.FieldType);
        // Out of line as ValuePlace tells: from the value's offset, or where
        // the stream stands when that seek fails.
        if (static_cast<int64_t>(size * static_cast<uint64_t>(e.ValueCount)) > InlineSize())
            return ReadStoredValue(e, n, size);
        // Inline values: positions beyond the value field read as 0 (n below
        // 8 first, as n x size may wrap round).
        uint64_t raw = 0;
        if (n >= 0 && n < 8 && static_cast<uint64_t>(n) * size < 8) {
            const uint64_t at = static_cast<uint64_t>(n) * size;
            const uint64_t bytes = std::min<uint64_t>(size, 8 - at);
            raw = e.ValueField >> (8 * at);
            if (bytes < 8)
                raw &= (uint64_t{1} << (8 * bytes)) - 1;
        }
        return DecodeRaw(raw, e.FieldType, LittleEndian);
    }

    // What the last load left: a classic or a BigTIFF directory (or none),
    // the count it claims, and how many of its entries are kept in memory.
    bool HasClassicEntries() const { return Entries.has_value(); }
    bool HasBigEntries() const { return BigEntries.has_value(); }
    int32_t LoadedEntryCount() const { return EntryCount; }
    size_t KeptEntryCount() const { return Entries ? Entries->size() : BigEntries ? BigEntries->size() : 0; }
    // Whether a directory is loaded whose delivered entries are all kept:
    // FindTag then reads nothing and spends no step, answering from the
    // kept entries alone, which visit(index, entry) is called with in turn
    // (a TDirEntry or a TBigDirEntry, as GetEntry takes it).
    bool AllEntriesKept() const
    {
        return (Entries || BigEntries) && EntryCount > 0 && static_cast<int64_t>(KeptEntryCount()) >= StreamedEnd;
    }
    // Kept entry i (below KeptEntryCount), as GetEntry gives it.
    TEntry KeptEntry(int32_t i) const
    {
        const auto at = static_cast<size_t>(i);
        return Entries ? Neutral((*Entries)[at]) : Neutral((*BigEntries)[at]);
    }
    template <typename TVisit>
    void VisitKeptEntries(TVisit visit) const
    {
        const auto each = [&](const auto& entries) {
            for (size_t i = 0; i < entries.size(); ++i)
                visit(static_cast<int32_t>(i), entries[i]);
        };
        if (Entries)
            each(*Entries);
        else if (BigEntries)
            each(*BigEntries);
    }

    // Configuration, set by the owner before the first ReadIFD.
    bool LittleEndian = true;
    TByteStream* Stream = nullptr;
    int64_t BaseOffset = 0;
    bool BigTiff = false;
    // Steps that this reader's walks and tag lookups may still take: one
    // for each directory a walk turns to (empty ones included) and one for
    // each run of 64 entries that FindTag reads from the stream (those past
    // the kept ones); negative: no limit. A walk that runs out ends there,
    // as at a loop; a lookup that runs out finds nothing more. The analysis
    // limits its steps into a DNG's sub-directories with it, which may pass
    // the same directories and entries once per SubIFDs value.
    int64_t StepBudget = -1;
    // The steps that all of this reader's walks, searches and reads may
    // take together: every loop of theirs takes one before it goes on and
    // ends, as at the end of its data, once none is left. The first walk
    // starts it at TWorkCounter::kLimit unless the owner started it before,
    // and from then on a stream near its ceiling on reads allows no step.
    TWorkCounter Work;

private:
    // Only the first entries that the stream delivered are kept (at most
    // kMaxKeptEntries); the other delivered ones are read from the stream
    // when asked for, and the ones past them, up to EntryCount, read as
    // all-zero entries.
    std::optional<std::vector<TDirEntry>> Entries;
    std::optional<std::vector<TBigDirEntry>> BigEntries;
    int32_t EntryCount = 0;

    enum class TStep { Next, Stop };
    struct TStepResult {
        TStep Kind = TStep::Stop;
        uint64_t Next = 0;
    };

    TStepResult Step(int64_t current, bool load, int64_t streamSize);
    // A directory's count or next offset, read where the stream stands, or
    // known from an earlier read there; the stream is left behind it.
    uint64_t ReadField(THeaderIndex::TField field)
    {
        if (Headers.Keeping())
            return ReadIndexedField(field);
        Headers.Pass();
        return ReadFieldFromStream(field);
    }
    uint64_t ReadIndexedField(THeaderIndex::TField field);
    uint64_t ReadFieldFromStream(THeaderIndex::TField field);
    // Takes a step of StepBudget, where it is set, and of the work: false,
    // and nothing taken, when either has none left (the work has none once
    // the stream is near its ceiling).
    bool TakeStep()
    {
        if (StepBudget == 0 || !Work.Take())
            return false;
        if (StepBudget > 0)
            --StepBudget;
        return true;
    }
    uint64_t ReadStoredValue(const TEntry& e, int64_t n, uint16_t size);
    bool Walk(int32_t index, int64_t startOffset, int32_t& dirCount, bool stopAtLoad);
    void LoadEntries(int32_t count, int64_t streamSize);
    TEntry StreamedEntry(int32_t i) const;
    TEntry Decode(const uint8_t* p) const;
    int64_t EntrySize() const { return BigTiff ? kBigDirEntrySize : kDirEntrySize; }
    // The bytes of a value field, which hold a value that fits in them.
    int32_t InlineSize() const { return BigTiff ? 8 : 4; }

    // Storage of freed entry arrays, reused by the next load, and of the
    // loop checks' key sets, reused by the next walk: however many walks an
    // analysis makes, it allocates them once.
    std::vector<TDirEntry> SpareEntries;
    std::vector<TBigDirEntry> SpareBigEntries;
    TKeySlots ChainSlots;
    TKeySlots EmptySlots;
    THeaderIndex Headers;
    // Entries from the kept ones up to StreamedEnd lie in the stream from
    // EntriesOffset on.
    int64_t EntriesOffset = 0;
    int32_t StreamedEnd = 0;
};

}  // namespace TiffData
