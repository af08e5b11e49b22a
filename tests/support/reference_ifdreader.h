// The plain directory reader, kept as the oracle for the optimised reader
// in tiffdata/ifdreader.h: the straightforward walk that came before it,
// unchanged but for its names and for what its check of runs of empty
// directories remembers (where each was read, as the optimised reader
// does). It walks the whole chain with a visited set
// of 262,144 buckets per walk, keeps every delivered entry in memory and
// normalises a big-endian directory once after loading. The differential
// tests hold the optimised reader to exactly its answers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tiffdata/stream.h"

namespace TiffDataReference {

using TiffData::TByteStream;

// A classic entry after loading. ValueOrOffset holds the field's 4 bytes as
// they stand in memory (byte k is bits 8k..8k+7); inline values stay in file
// order, an offset is a number in machine order.
struct TDirEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    uint32_t ValueCount = 0;  // signed 32-bit when read as a count
    uint32_t ValueOrOffset = 0;
};

struct TBigDirEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    uint64_t ValueCount = 0;
    uint64_t ValueOrOffset = 0;
};

inline constexpr int64_t kDirEntrySize = 12;
inline constexpr int64_t kBigDirEntrySize = 20;
inline constexpr int32_t kVisitedBuckets = 262144;

class TReferenceIFDReader {
public:
    TReferenceIFDReader() = default;
    virtual ~TReferenceIFDReader() = default;

    void FreeEntries();

    // Walks the chain from StartOffset, loads the non-empty directory at
    // position Index and writes the number of directories of the whole
    // chain into DirCount. True when a directory was loaded.
    bool ReadIFD(int32_t Index, int64_t StartOffset, int32_t& DirCount);

    int32_t FindTag(uint16_t tag) const;
    int64_t GetEntryCount(int32_t i) const;
    uint16_t GetEntryType(int32_t i) const;
    uint64_t GetEntryValueField(int32_t i) const;
    int64_t GetEntryByteSize(int32_t i) const;
    uint64_t ReadEntryValue(int32_t i, int64_t n);
    int64_t ReadInteger(uint16_t tag, int64_t n, int64_t def);
    double ReadFloat(uint16_t tag, int32_t n, double def);
    int32_t CountValues(uint16_t tag);

    // Configuration, set by the owner before the first ReadIFD.
    bool LittleEndian = true;
    TByteStream* Stream = nullptr;
    // Only the entries that the stream delivered are kept; the ones past
    // them, up to EntryCount, read as all-zero entries.
    std::optional<std::vector<TDirEntry>> Entries;
    std::optional<std::vector<TBigDirEntry>> BigEntries;
    int32_t EntryCount = 0;
    int64_t BaseOffset = 0;
    bool BigTiff = false;
    int32_t InlineSize = 4;

private:
    void LoadEntries(int32_t count, int64_t streamSize);
    void NormaliseBigEndian();
};

}  // namespace TiffDataReference
