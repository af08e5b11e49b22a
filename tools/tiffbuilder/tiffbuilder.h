// Writes TIFF and BigTIFF files of any shape, in either byte order: the
// tests' crafted files, the fuzzers' seeds, the benchmark's corpora and the
// bundled samples.
// Directories (and blocks of bytes) are laid out one after another behind
// the header in the order they were made, each directory followed by its
// out-of-line values; offsets are resolved when the file is built.
// Everything can be overridden to craft broken files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tiffdata/tags.h"

namespace TiffBuilder {

using TBytes = std::vector<uint8_t>;

// A plain RGB page: three samples of 8 bits each.
struct TRgbPage {
    uint32_t Width = 640;
    uint32_t Height = 480;
    uint16_t Compression = 1;  // none
    std::pair<uint32_t, uint32_t> XResolution{300, 1};
    std::pair<uint32_t, uint32_t> YResolution{300, 1};
};

class TTiffBuilder {
public:
    TTiffBuilder(bool bigEndian = false, bool bigTiff = false) : BigEndian(bigEndian), BigTiff(bigTiff) {}

    // A new directory; by default it joins the main chain in creation order.
    int AddIfd();
    // A directory that is reached only through SubIFDs (not in the main chain).
    int AddSubIfd();
    // A block: bytes laid out in their place among the directories, in no
    // chain, for values that entries name from afar and for padding.
    // OffsetOf, Pointer, NextDir's next and BlockOffsets take its index as a
    // directory's.
    int AddBlock(const TBytes& bytes = {});
    // Appends the offsets of the given directories or blocks to a block's
    // bytes: LONG, or LONG8 in BigTIFF.
    void BlockOffsets(int block, const std::vector<int>& targets);

    // Entries. Values are written in the file's byte order.
    void Bytes(int dir, uint16_t tag, const TBytes& values, uint16_t type = TiffData::Code(TiffData::TFieldType::Byte));
    void Ascii(int dir, uint16_t tag, const std::string& text);
    void Short(int dir, uint16_t tag, std::initializer_list<uint16_t> values);
    void Long(int dir, uint16_t tag, std::initializer_list<uint32_t> values,
              uint16_t type = TiffData::Code(TiffData::TFieldType::Long));
    void Long8(int dir, uint16_t tag, std::initializer_list<uint64_t> values,
               uint16_t type = TiffData::Code(TiffData::TFieldType::Long8));
    void Rational(int dir, uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values,
                  uint16_t type = TiffData::Code(TiffData::TFieldType::Rational));
    void Float(int dir, uint16_t tag, float value);
    void Double(int dir, uint16_t tag, double value);
    // An entry whose count and value field are given verbatim (the field as a
    // number, written in the file's byte order over the field's 4 or 8 bytes).
    void Raw(int dir, uint16_t tag, uint16_t type, uint64_t count, uint64_t field);
    // SubIFDs pointing at the given directories; LONG, or LONG8 in BigTIFF.
    void SubIfds(int dir, std::initializer_list<int> subDirs);
    // An entry whose type and count are given verbatim and whose value field
    // holds the offset of a directory or block.
    void Pointer(int dir, uint16_t tag, uint16_t type, uint64_t count, int target);
    // A page's entries in this order: ImageWidth and ImageLength (LONG),
    // BitsPerSample 8, 8, 8, Compression, Photometric RGB, SamplesPerPixel 3,
    // XResolution and YResolution.
    void RgbPage(int dir, const TRgbPage& page = {});

    // Chain overrides.
    void NextDir(int dir, int next);         // dir's next offset is next's offset
    void NextOffset(int dir, uint64_t raw);  // dir's next offset verbatim
    void EntryCount(int dir, uint64_t raw);  // the count field verbatim (entries stay as added)

    // Header overrides.
    void Version(uint16_t version) { VersionOverride = version; }
    void FirstOffset(uint64_t raw) { FirstOffsetOverride = raw; }
    // Bytes 8-9 of a classic header (the place of a CR2 marker); the first
    // directory then starts at 16.
    void Cr2Marker() { Cr2 = true; }
    // The first directory at this offset instead of right behind the header;
    // the bytes between are zero.
    void Origin(uint64_t at) { OriginOverride = at; }

    TBytes Build() const;
    // The header and the directories apart, without the zero bytes between:
    // for a file too large to build whole, whose gap a sparse stream fills.
    struct TParts {
        TBytes Header;
        TBytes Directories;  // from the origin on
    };
    TParts BuildParts() const;
    // Offset of a directory or block in the built file.
    uint64_t OffsetOf(int dir) const;

    bool BigEndian;
    bool BigTiff;

private:
    // An entry. Its encoded values lie in ValuePool; where they are the
    // offsets of directories, these are named in TargetPool.
    struct TEntry {
        int32_t NextEntry = -1;  // the directory's next entry, added after this one; -1 for none
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint64_t Count = 0;
        uint64_t Field = 0;  // the value field, where given verbatim
        uint32_t ValuesAt = 0;
        uint32_t ValuesSize = 0;  // out of line when longer than the field
        uint32_t TargetsAt = 0;
        uint32_t TargetsSize = 0;
        bool Verbatim = false;
    };
    // A directory, its entries a list through Entries, or a block. Kept
    // small and without storage of its own: some files hold a million.
    struct TDir {
        bool InChain = true;
        int32_t Block = -1;  // in Blocks
        int32_t FirstEntry = -1;
        int32_t LastEntry = -1;
        uint32_t EntryTotal = 0;
        std::optional<int> Next;
        std::optional<uint64_t> NextRaw;
        std::optional<uint64_t> CountRaw;
    };
    // A block's bytes, then the offsets of its targets.
    struct TBlock {
        TBytes Bytes;
        std::vector<int> Targets;
    };

    void Put(TBytes& out, uint64_t value, int width) const;
    uint32_t PoolEnd() const;
    // Adds an entry whose values are the pool's bytes from valuesAt on.
    void Add(int dir, uint16_t tag, uint16_t type, uint64_t count, uint32_t valuesAt);
    // Adds an entry whose values are the offsets of these directories.
    void AddTargets(int dir, uint16_t tag, uint16_t type, uint64_t count, std::span<const int> targets);
    void Add(int dir, TEntry entry);
    uint64_t FieldSize() const { return BigTiff ? 8 : 4; }
    uint64_t DirSize(const TDir& d) const;
    std::vector<uint64_t> Layout() const;
    uint64_t HeaderSize() const { return BigTiff ? 16 : (Cr2 ? 16 : 8); }
    uint64_t Start() const { return OriginOverride.value_or(HeaderSize()); }
    // The header into header, then the directories into directories, which
    // may be the same bytes: the directories then follow at the origin.
    void Write(TBytes& header, TBytes& directories) const;
    void WriteDir(TBytes& out, size_t dir, const std::vector<uint64_t>& offsets, uint64_t chainNext) const;

    std::vector<TDir> Dirs;
    std::vector<TEntry> Entries;
    std::vector<TBlock> Blocks;
    TBytes ValuePool;
    std::vector<int> TargetPool;
    std::optional<uint16_t> VersionOverride;
    std::optional<uint64_t> FirstOffsetOverride;
    std::optional<uint64_t> OriginOverride;
    bool Cr2 = false;
};

}  // namespace TiffBuilder
