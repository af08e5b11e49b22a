/*
 * Records directories, entries and blocks in memory, then serialises them as a classic TIFF or
 * BigTIFF file in two passes. The adding methods encode plain values into a shared pool at once,
 * in the byte order set at that moment, while references to directories stay as indices until the
 * build. A build first computes each directory's offset from the sizes alone, then writes the
 * header and the directories and checks that every one starts where the first pass put it.
 * BigEndian and BigTiff therefore have to keep their values from the first entry to the build.
 */
#include "tools/tiffbuilder/tiffbuilder.h"

#include <cstring>
#include <stdexcept>

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace TiffBuilder {

// The returned index numbers directories and blocks alike, in creation order, which is also their
// order in the file.
int TTiffBuilder::AddIfd()
{
    Dirs.push_back(TDir{});
    return static_cast<int>(Dirs.size()) - 1;
}

int TTiffBuilder::AddSubIfd()
{
    const int d = AddIfd();
    Dirs[static_cast<size_t>(d)].InChain = false;
    return d;
}

int TTiffBuilder::AddBlock(const TBytes& bytes)
{
    const int d = AddSubIfd();
    // The two indices differ: after two directories, the first block is number 2 for the caller
    // but has Block 0.
    Dirs[static_cast<size_t>(d)].Block = static_cast<int32_t>(Blocks.size());
    Blocks.push_back(TBlock{bytes, {}});
    return d;
}

// Targets are only stored here, so they may name directories whose position still changes. An
// index that does not exist surfaces as an exception from the build.
void TTiffBuilder::BlockOffsets(int block, const std::vector<int>& targets)
{
    const TDir& d = Dirs.at(static_cast<size_t>(block));
    if (d.Block < 0)
        throw std::logic_error("offsets appended to a directory");
    std::vector<int>& own = Blocks[static_cast<size_t>(d.Block)].Targets;
    own.insert(own.end(), targets.begin(), targets.end());
}

// Writes the low width bytes of value and drops higher ones. 0x0102 in 2 bytes becomes 01 02 in
// big-endian order and 02 01 in little-endian order.
void TTiffBuilder::Put(TBytes& out, uint64_t value, int width) const
{
    for (int k = 0; k < width; ++k) {
        const int shift = BigEndian ? 8 * (width - 1 - k) : 8 * k;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Callers take this position before they append, as the start of their values. The limit exists
// because entries keep 32-bit positions into both pools.
uint32_t TTiffBuilder::PoolEnd() const
{
    if (ValuePool.size() > UINT32_MAX || TargetPool.size() > UINT32_MAX)
        throw std::length_error("more than 4 GiB of values");
    return static_cast<uint32_t>(ValuePool.size());
}

// Takes everything from valuesAt to the pool's end as this entry's values, so nothing else may be
// appended in between. Count is in units of the type, the size in bytes: three SHORTs give count 3
// and size 6.
void TTiffBuilder::Add(int dir, uint16_t tag, uint16_t type, uint64_t count, uint32_t valuesAt)
{
    Add(dir, TEntry{.Tag = tag, .Type = type, .Count = count, .ValuesAt = valuesAt, .ValuesSize = PoolEnd() - valuesAt});
}

void TTiffBuilder::AddTargets(int dir, uint16_t tag, uint16_t type, uint64_t count, std::span<const int> targets)
{
    // Called for its size check alone; the position used is the target pool's.
    PoolEnd();
    const auto at = static_cast<uint32_t>(TargetPool.size());
    TargetPool.insert(TargetPool.end(), targets.begin(), targets.end());
    // ValuesSize is set although no bytes are in the value pool, since DirSize needs it to decide
    // whether the offsets fit the field.
    Add(dir, TEntry{.Tag = tag,
                    .Type = type,
                    .Count = count,
                    .ValuesSize = static_cast<uint32_t>(targets.size() * FieldSize()),
                    .TargetsAt = at,
                    .TargetsSize = static_cast<uint32_t>(targets.size())});
}

void TTiffBuilder::Add(int dir, TEntry entry)
{
    // The lookup comes before the push, so a bad directory index throws without leaving an
    // unlinked entry behind.
    TDir& d = Dirs.at(static_cast<size_t>(dir));
    if (Entries.size() >= INT32_MAX)
        throw std::length_error("too many entries");
    const auto index = static_cast<int32_t>(Entries.size());
    Entries.push_back(entry);
    // Appending through LastEntry keeps insertion order without walking the list, even when calls
    // for several directories alternate.
    if (d.LastEntry < 0)
        d.FirstEntry = index;
    else
        Entries[static_cast<size_t>(d.LastEntry)].NextEntry = index;
    d.LastEntry = index;
    ++d.EntryTotal;
}

void TTiffBuilder::Bytes(int dir, uint16_t tag, const TBytes& values, uint16_t type)
{
    const uint32_t at = PoolEnd();
    ValuePool.insert(ValuePool.end(), values.begin(), values.end());
    Add(dir, tag, type, values.size(), at);
}

void TTiffBuilder::Ascii(int dir, uint16_t tag, const std::string& text)
{
    TBytes v(text.begin(), text.end());
    // The terminating NUL is part of the count: "abc" has count 4 and still fits a classic value
    // field, "abcd" has count 5 and goes out of line.
    v.push_back(0);
    Bytes(dir, tag, v, Code(TFieldType::Ascii));
}

void TTiffBuilder::Short(int dir, uint16_t tag, std::initializer_list<uint16_t> values)
{
    const uint32_t at = PoolEnd();
    for (const uint16_t v : values)
        Put(ValuePool, v, 2);
    Add(dir, tag, Code(TFieldType::Short), values.size(), at);
}

void TTiffBuilder::Long(int dir, uint16_t tag, std::initializer_list<uint32_t> values, uint16_t type)
{
    const uint32_t at = PoolEnd();
    for (const uint32_t v : values)
        Put(ValuePool, v, 4);
    Add(dir, tag, type, values.size(), at);
}

void TTiffBuilder::Long8(int dir, uint16_t tag, std::initializer_list<uint64_t> values, uint16_t type)
{
    const uint32_t at = PoolEnd();
    for (const uint64_t v : values)
        Put(ValuePool, v, 8);
    Add(dir, tag, type, values.size(), at);
}

// The count is in pairs of 8 bytes each, so a single rational lies out of line in a classic file
// but inside the field in BigTIFF.
void TTiffBuilder::Rational(int dir, uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values,
                            uint16_t type)
{
    const uint32_t at = PoolEnd();
    for (const auto& [num, den] : values) {
        Put(ValuePool, num, 4);
        Put(ValuePool, den, 4);
    }
    Add(dir, tag, type, values.size(), at);
}

void TTiffBuilder::Float(int dir, uint16_t tag, float value)
{
    // The bit pattern passes as an integer so that Put can order its bytes like those of any LONG.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    Long(dir, tag, {bits}, Code(TFieldType::Float));
}

void TTiffBuilder::Double(int dir, uint16_t tag, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    Long8(dir, tag, {bits}, Code(TFieldType::Double));
}

void TTiffBuilder::Raw(int dir, uint16_t tag, uint16_t type, uint64_t count, uint64_t field)
{
    Add(dir, TEntry{.Tag = tag, .Type = type, .Count = count, .Field = field, .Verbatim = true});
}

void TTiffBuilder::SubIfds(int dir, std::initializer_list<int> subDirs)
{
    AddTargets(dir, Tag::SubIFDs, Code(BigTiff ? TFieldType::Long8 : TFieldType::Long), subDirs.size(),
               std::span<const int>(subDirs.begin(), subDirs.size()));
}

void TTiffBuilder::Pointer(int dir, uint16_t tag, uint16_t type, uint64_t count, int target)
{
    // Resolved as a SubIFDs value is, into the value field itself.
    AddTargets(dir, tag, type, count, std::span<const int>(&target, 1));
}

void TTiffBuilder::RgbPage(int dir, const TRgbPage& page)
{
    Long(dir, Tag::ImageWidth, {page.Width});
    Long(dir, Tag::ImageLength, {page.Height});
    Short(dir, Tag::BitsPerSample, {8, 8, 8});
    Short(dir, Tag::Compression, {page.Compression});
    Short(dir, Tag::Photometric, {2});
    Short(dir, Tag::SamplesPerPixel, {3});
    Rational(dir, Tag::XResolution, {page.XResolution});
    Rational(dir, Tag::YResolution, {page.YResolution});
}

// The target is resolved at build time, so it may be set before the directory's offset is settled.
// When NextOffset is also set for dir, the raw value wins.
void TTiffBuilder::NextDir(int dir, int next) { Dirs.at(static_cast<size_t>(dir)).Next = next; }
void TTiffBuilder::NextOffset(int dir, uint64_t raw) { Dirs.at(static_cast<size_t>(dir)).NextRaw = raw; }
void TTiffBuilder::EntryCount(int dir, uint64_t raw) { Dirs.at(static_cast<size_t>(dir)).CountRaw = raw; }

// Must agree byte for byte with what WriteDir emits. A classic directory holding just RgbPage's
// eight entries takes 2 + 96 + 4 = 102 bytes, plus 6 for BitsPerSample and 8 for each resolution,
// 124 in all; in BigTIFF all values fit their fields and it takes 176.
uint64_t TTiffBuilder::DirSize(const TDir& d) const
{
    if (d.Block >= 0) {
        const TBlock& block = Blocks[static_cast<size_t>(d.Block)];
        // Blocks are not padded, so one of odd length puts whatever follows at an odd offset.
        return block.Bytes.size() + block.Targets.size() * FieldSize();
    }
    const uint64_t entry = BigTiff ? 20 : 12;
    const uint64_t word = BigTiff ? 8 : 2;
    // Uses the entries really added, not the EntryCount override, so a forged count moves nothing.
    uint64_t size = word + d.EntryTotal * entry + (BigTiff ? 8 : 4);
    // The list ends within Entries.size() steps: an entry names only one
    // added after it.
    for (int32_t at = d.FirstEntry; at >= 0; at = Entries[static_cast<size_t>(at)].NextEntry) {
        const TEntry& e = Entries[static_cast<size_t>(at)];
        // Rounds out-of-line values up to an even size, 5 bytes to 6; verbatim entries never have
        // any.
        if (!e.Verbatim && e.ValuesSize > FieldSize())
            size += (uint64_t{e.ValuesSize} + 1) & ~uint64_t{1};
    }
    return size;
}

std::vector<uint64_t> TTiffBuilder::Layout() const
{
    std::vector<uint64_t> offsets;
    offsets.reserve(Dirs.size());
    uint64_t at = Start();
    for (const TDir& d : Dirs) {
        offsets.push_back(at);
        at += DirSize(d);
    }
    return offsets;
}

// Recomputes the whole layout on each call. The result holds only until an earlier directory or
// block grows or the start moves.
uint64_t TTiffBuilder::OffsetOf(int dir) const { return Layout().at(static_cast<size_t>(dir)); }

TBytes TTiffBuilder::Build() const
{
    TBytes out;
    // Passing one buffer twice is how Write knows to fill the gap up to the origin.
    Write(out, out);
    return out;
}

TTiffBuilder::TParts TTiffBuilder::BuildParts() const
{
    TParts parts;
    Write(parts.Header, parts.Directories);
    return parts;
}

void TTiffBuilder::Write(TBytes& header, TBytes& directories) const
{
    const std::vector<uint64_t> offsets = Layout();
    // Each directory of the main chain names the next one, the last none.
    std::vector<uint64_t> chainNext(Dirs.size(), 0);
    std::optional<size_t> first;
    std::optional<size_t> previous;
    // Directories outside the chain are stepped over: with 0 and 2 in the chain and 1 a
    // sub-directory, 0 points to 2 and 2 keeps the terminating zero.
    for (size_t i = 0; i < Dirs.size(); ++i) {
        if (!Dirs[i].InChain)
            continue;
        if (previous)
            chainNext[*previous] = offsets[i];
        else
            first = i;
        previous = i;
    }

    header.push_back(BigEndian ? 'M' : 'I');
    header.push_back(BigEndian ? 'M' : 'I');
    Put(header, VersionOverride.value_or(BigTiff ? 43 : 42), 2);
    const uint64_t firstOffset = FirstOffsetOverride.value_or(first ? offsets[*first] : 0);
    if (BigTiff) {
        // BigTIFF states its offset size, 8, then a zero word, before the 8-byte first offset;
        // that makes 16 bytes, as HeaderSize expects.
        Put(header, 8, 2);
        Put(header, 0, 2);
        Put(header, firstOffset, 8);
    } else {
        Put(header, firstOffset, 4);
        if (Cr2) {
            header.push_back('C');
            header.push_back('R');
            header.insert(header.end(), {2, 0, 0, 0, 0, 0});
        }
    }

    if (Start() < header.size())
        throw std::logic_error("the origin lies inside the header");
    if (&directories == &header)
        directories.resize(static_cast<size_t>(Start()), 0);
    // With a shared buffer this is the origin, with separate parts it is 0; subtracting it below
    // makes the position check work for both.
    const size_t base = directories.size();
    const uint64_t end = Dirs.empty() ? Start() : offsets.back() + DirSize(Dirs.back());
    directories.reserve(base + static_cast<size_t>(end - Start()));
    for (size_t i = 0; i < Dirs.size(); ++i) {
        if (Start() + (directories.size() - base) != offsets[i])
            throw std::logic_error("layout mismatch");
        WriteDir(directories, i, offsets, chainNext[i]);
    }
}

void TTiffBuilder::WriteDir(TBytes& out, size_t dir, const std::vector<uint64_t>& offsets, uint64_t chainNext) const
{
    const TDir& d = Dirs[dir];
    const int width = static_cast<int>(FieldSize());
    if (d.Block >= 0) {
        const TBlock& block = Blocks[static_cast<size_t>(d.Block)];
        out.insert(out.end(), block.Bytes.begin(), block.Bytes.end());
        for (const int target : block.Targets)
            Put(out, offsets.at(static_cast<size_t>(target)), width);
        return;
    }
    Put(out, d.CountRaw.value_or(d.EntryTotal), BigTiff ? 8 : 2);
    // Out-of-line values begin right behind the next-directory offset. For a classic directory at
    // 8 with eight entries that is 8 + 2 + 96 + 4 = 110.
    uint64_t data = offsets[dir] + (BigTiff ? 8 : 2) + d.EntryTotal * (BigTiff ? 20 : 12) + (BigTiff ? 8 : 4);
    std::vector<TBytes> outOfLine;
    for (int32_t at = d.FirstEntry; at >= 0; at = Entries[static_cast<size_t>(at)].NextEntry) {
        const TEntry& e = Entries[static_cast<size_t>(at)];
        Put(out, e.Tag, 2);
        Put(out, e.Type, 2);
        Put(out, e.Count, BigTiff ? 8 : 4);
        if (e.Verbatim) {
            Put(out, e.Field, width);
            continue;
        }
        TBytes values;
        // An entry with an empty target list takes the other branch with size 0 and ends up with a
        // zeroed field.
        if (e.TargetsSize != 0) {
            for (uint32_t k = 0; k < e.TargetsSize; ++k)
                Put(values, offsets.at(static_cast<size_t>(TargetPool[e.TargetsAt + k])), width);
        } else {
            const uint8_t* from = ValuePool.data() + size_t{e.ValuesAt};
            values.assign(from, from + size_t{e.ValuesSize});
        }
        if (values.size() > FieldSize()) {
            Put(out, data, width);
            // The size has to be read before the move below empties values.
            data += (values.size() + 1) & ~uint64_t{1};
            outOfLine.push_back(std::move(values));
        } else {
            // Short values sit at the start of the field whatever the byte order: a single
            // big-endian SHORT 3 in a classic file gives 00 03 00 00.
            values.resize(static_cast<size_t>(FieldSize()), 0);
            out.insert(out.end(), values.begin(), values.end());
        }
    }
    uint64_t next = chainNext;
    if (d.NextRaw)
        next = *d.NextRaw;
    else if (d.Next)
        next = offsets.at(static_cast<size_t>(*d.Next));
    Put(out, next, BigTiff ? 8 : 4);
    // Same order and same padding as when the offsets were handed out above; otherwise the fields
    // would point at the wrong bytes.
    for (const TBytes& values : outOfLine) {
        out.insert(out.end(), values.begin(), values.end());
        if (values.size() % 2 != 0)
            out.push_back(0);
    }
}

}  // namespace TiffBuilder
