// The plain directory reader, kept as the oracle for the optimised reader
// in tiffdata/ifdreader.h: the straightforward walk that came before it,
// with the reader operations the analysis uses written the same plain way.
// It walks the whole chain with a set of every offset visited (a load
// included: LoadIFD is ReadIFD without the count), keeps every delivered
// entry in memory, normalises a big-endian directory once after loading and
// knows no step limit; it looks up each tag when it is asked, and selects a
// DNG's main image as that selection is defined. Its check of runs of empty directories
// remembers where each was read, as the optimised reader's does. The entry
// layouts, the decoding of entries and values and the queries built on
// FindTag, GetEntry and ReadValue (TEntryQueries) are the ones of
// tiffdata/direntry.h. The differential tests hold the optimised reader to
// exactly its answers, alone and under the analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tiffdata/direntry.h"
#include "tiffdata/stream.h"

namespace TestSupport {

class TPlainDirectoryReader : public TiffData::TEntryQueries<TPlainDirectoryReader> {
public:
    void FreeEntries();

    // Walks the chain from startOffset, loads the non-empty directory at
    // position index and writes the number of directories of the whole
    // chain into dirCount. True when a directory was loaded.
    bool ReadIFD(int32_t index, int64_t startOffset, int32_t& dirCount);
    // The same walk, the count left out: the stream stands where the whole
    // walk leaves it.
    bool LoadIFD(int32_t index, int64_t startOffset);

    // The queries of TDirectoryReader, with the same answers.
    int32_t FindTag(uint16_t tag) const;
    TiffData::TEntry GetEntry(int32_t i) const;
    uint64_t ReadValue(const TiffData::TEntry& e, int64_t n);
    TiffData::TValuePlace ValuePlace(const TiffData::TEntry& e, int64_t n) const;
    bool Seekable(int64_t offset) const;
    int32_t CountValues(uint16_t tag);
    // The DNG main-image selection over this reader, as the analysis asks
    // it of a reader that has one (tests/support/plainanalysis.cpp).
    void SelectMainImageAsDefined();
    // Never: every lookup is this reader's own FindTag, so that the
    // analysis's lookups ahead over the library's reader are held to it.
    bool AllEntriesKept() const { return false; }
    template <typename TVisit>
    void VisitKeptEntries(TVisit) const
    {
    }
    TiffData::TEntry KeptEntry(int32_t i) const { return GetEntry(i); }

    // Configuration, set by the owner before the first ReadIFD.
    bool LittleEndian = true;
    TiffData::TByteStream* Stream = nullptr;
    // Only the entries that the stream delivered are kept; the ones past
    // them, up to EntryCount, read as all-zero entries.
    std::optional<std::vector<TiffData::TDirEntry>> Entries;
    std::optional<std::vector<TiffData::TBigDirEntry>> BigEntries;
    int32_t EntryCount = 0;
    int64_t BaseOffset = 0;
    bool BigTiff = false;

private:
    int32_t InlineSize() const { return BigTiff ? 8 : 4; }
    void LoadEntries(int32_t count, int64_t streamSize);
    void NormaliseBigEndian();
};

}  // namespace TestSupport
