// The plain directory reader, kept as the oracle for the optimised reader
// in tiffdata/ifdreader.h: the straightforward walk that came before it,
// with the reader operations the analysis uses written the same plain way.
// It walks the whole chain with a visited set of 262,144 buckets per walk
// (a load included: LoadIFD is ReadIFD without the count), keeps every
// delivered entry in memory, normalises a big-endian directory once after
// loading and knows no step limit. Its check of runs of empty directories
// remembers where each was read, as the optimised reader's does. The entry
// layouts and the decoding of entries and values are the ones of
// tiffdata/direntry.h. The differential tests hold the optimised reader to
// exactly its answers, alone and under the analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tiffdata/direntry.h"
#include "tiffdata/stream.h"

namespace TestSupport {

inline constexpr int32_t kVisitedBuckets = 262144;

class TPlainDirectoryReader {
public:
    void FreeEntries();

    // Walks the chain from startOffset, loads the non-empty directory at
    // position index and writes the number of directories of the whole
    // chain into dirCount. True when a directory was loaded.
    bool ReadIFD(int32_t index, int64_t startOffset, int32_t& dirCount);
    // The same walk, the count left out: the stream stands where the whole
    // walk leaves it.
    bool LoadIFD(int32_t index, int64_t startOffset);

    int32_t FindTag(uint16_t tag) const;
    int64_t GetEntryCount(int32_t i) const;
    uint16_t GetEntryType(int32_t i) const;
    uint64_t GetEntryValueField(int32_t i) const;
    int64_t GetEntryByteSize(int32_t i) const;
    uint64_t ReadEntryValue(int32_t i, int64_t n);
    int64_t ReadInteger(uint16_t tag, int64_t n, int64_t def);
    double ReadFloat(uint16_t tag, int32_t n, double def);
    int32_t CountValues(uint16_t tag);

    TiffData::TValuePlace ValuePlace(const TiffData::TEntry& e, int64_t n) const;
    bool Seekable(int64_t offset) const;
    // Entry i of the loaded directory; all zero past the delivered ones.
    TiffData::TEntry GetEntry(int32_t i) const;
    uint64_t ReadValue(const TiffData::TEntry& e, int64_t n);
    int64_t ReadIntegerValue(const TiffData::TEntry& e, int64_t n);
    double ReadFloatValue(const TiffData::TEntry& e, int32_t n);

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
    int32_t InlineSize = 4;
    // Set by the analysis as on the optimised reader, and not looked at:
    // these walks and lookups have no limit. Inputs on which the optimised
    // reader's limit ends a walk are not compared (fuzz/oraclescope.h).
    int64_t StepBudget = -1;

private:
    void LoadEntries(int32_t count, int64_t streamSize);
    void NormaliseBigEndian();
};

}  // namespace TestSupport
