#include "tools/tiffbuilder/tiffbuilder.h"

#include <cstring>
#include <stdexcept>

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace TestSupport {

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
    TDir& block = Dirs[static_cast<size_t>(d)];
    block.Block = true;
    block.BlockBytes = bytes;
    return d;
}

void TTiffBuilder::BlockOffsets(int block, const std::vector<int>& targets)
{
    TDir& d = Dirs.at(static_cast<size_t>(block));
    if (!d.Block)
        throw std::logic_error("offsets appended to a directory");
    d.BlockTargets.insert(d.BlockTargets.end(), targets.begin(), targets.end());
}

void TTiffBuilder::Put(TBytes& out, uint64_t value, int width) const
{
    for (int k = 0; k < width; ++k) {
        const int shift = BigEndian ? 8 * (width - 1 - k) : 8 * k;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void TTiffBuilder::Add(int dir, TEntry entry) { Dirs.at(static_cast<size_t>(dir)).Entries.push_back(std::move(entry)); }

void TTiffBuilder::Bytes(int dir, uint16_t tag, const TBytes& values, uint16_t type)
{
    Add(dir, TEntry{tag, type, values.size(), values, {}, {}});
}

void TTiffBuilder::Ascii(int dir, uint16_t tag, const std::string& text)
{
    TBytes v(text.begin(), text.end());
    v.push_back(0);
    Bytes(dir, tag, v, Code(TFieldType::Ascii));
}

void TTiffBuilder::Short(int dir, uint16_t tag, std::initializer_list<uint16_t> values)
{
    TEntry e{tag, Code(TFieldType::Short), values.size(), {}, {}, {}};
    for (const uint16_t v : values)
        Put(e.Values, v, 2);
    Add(dir, std::move(e));
}

void TTiffBuilder::Long(int dir, uint16_t tag, std::initializer_list<uint32_t> values, uint16_t type)
{
    TEntry e{tag, type, values.size(), {}, {}, {}};
    for (const uint32_t v : values)
        Put(e.Values, v, 4);
    Add(dir, std::move(e));
}

void TTiffBuilder::Long8(int dir, uint16_t tag, std::initializer_list<uint64_t> values, uint16_t type)
{
    TEntry e{tag, type, values.size(), {}, {}, {}};
    for (const uint64_t v : values)
        Put(e.Values, v, 8);
    Add(dir, std::move(e));
}

void TTiffBuilder::Rational(int dir, uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values,
                            uint16_t type)
{
    TEntry e{tag, type, values.size(), {}, {}, {}};
    for (const auto& [num, den] : values) {
        Put(e.Values, num, 4);
        Put(e.Values, den, 4);
    }
    Add(dir, std::move(e));
}

void TTiffBuilder::Float(int dir, uint16_t tag, float value)
{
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
    Add(dir, TEntry{tag, type, count, {}, field, {}});
}

void TTiffBuilder::SubIfds(int dir, std::initializer_list<int> subDirs)
{
    TEntry e{Tag::SubIFDs, Code(BigTiff ? TFieldType::Long8 : TFieldType::Long), subDirs.size(), {}, {}, subDirs};
    e.Values.resize(subDirs.size() * (BigTiff ? 8 : 4));
    Add(dir, std::move(e));
}

void TTiffBuilder::Pointer(int dir, uint16_t tag, uint16_t type, uint64_t count, int target)
{
    // Resolved as a SubIFDs value is, into the value field itself.
    Add(dir, TEntry{tag, type, count, TBytes(static_cast<size_t>(FieldSize())), {}, {target}});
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

void TTiffBuilder::NextDir(int dir, int next) { Dirs.at(static_cast<size_t>(dir)).Next = next; }
void TTiffBuilder::NextOffset(int dir, uint64_t raw) { Dirs.at(static_cast<size_t>(dir)).NextRaw = raw; }
void TTiffBuilder::EntryCount(int dir, uint64_t raw) { Dirs.at(static_cast<size_t>(dir)).CountRaw = raw; }

uint64_t TTiffBuilder::DirSize(const TDir& d) const
{
    if (d.Block)
        return d.BlockBytes.size() + d.BlockTargets.size() * FieldSize();
    const uint64_t entry = BigTiff ? 20 : 12;
    const uint64_t word = BigTiff ? 8 : 2;
    uint64_t size = word + d.Entries.size() * entry + (BigTiff ? 8 : 4);
    for (const TEntry& e : d.Entries) {
        if (!e.Field && e.Values.size() > FieldSize())
            size += (e.Values.size() + 1) & ~uint64_t{1};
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

uint64_t TTiffBuilder::OffsetOf(int dir) const { return Layout().at(static_cast<size_t>(dir)); }

TBytes TTiffBuilder::Build() const
{
    TParts parts = BuildParts();
    if (Start() < parts.Header.size())
        throw std::logic_error("the origin lies inside the header");
    TBytes out = std::move(parts.Header);
    out.resize(static_cast<size_t>(Start()), 0);
    out.insert(out.end(), parts.Directories.begin(), parts.Directories.end());
    return out;
}

TTiffBuilder::TParts TTiffBuilder::BuildParts() const
{
    const std::vector<uint64_t> offsets = Layout();
    // Each directory of the main chain names the next one, the last none.
    std::vector<uint64_t> chainNext(Dirs.size(), 0);
    std::optional<size_t> first;
    std::optional<size_t> previous;
    for (size_t i = 0; i < Dirs.size(); ++i) {
        if (!Dirs[i].InChain)
            continue;
        if (previous)
            chainNext[*previous] = offsets[i];
        else
            first = i;
        previous = i;
    }

    TParts parts;
    TBytes& out = parts.Header;
    out.push_back(BigEndian ? 'M' : 'I');
    out.push_back(BigEndian ? 'M' : 'I');
    Put(out, VersionOverride.value_or(BigTiff ? 43 : 42), 2);
    const uint64_t firstOffset = FirstOffsetOverride.value_or(first ? offsets[*first] : 0);
    if (BigTiff) {
        Put(out, 8, 2);
        Put(out, 0, 2);
        Put(out, firstOffset, 8);
    } else {
        Put(out, firstOffset, 4);
        if (Cr2) {
            out.push_back('C');
            out.push_back('R');
            out.insert(out.end(), {2, 0, 0, 0, 0, 0});
        }
    }

    for (size_t i = 0; i < Dirs.size(); ++i) {
        if (Start() + parts.Directories.size() != offsets[i])
            throw std::logic_error("layout mismatch");
        WriteDir(parts.Directories, i, offsets, chainNext[i]);
    }
    return parts;
}

void TTiffBuilder::WriteDir(TBytes& out, size_t dir, const std::vector<uint64_t>& offsets, uint64_t chainNext) const
{
    const TDir& d = Dirs[dir];
    if (d.Block) {
        out.insert(out.end(), d.BlockBytes.begin(), d.BlockBytes.end());
        for (const int target : d.BlockTargets)
            Put(out, offsets.at(static_cast<size_t>(target)), static_cast<int>(FieldSize()));
        return;
    }
    Put(out, d.CountRaw.value_or(d.Entries.size()), BigTiff ? 8 : 2);
    uint64_t data = offsets[dir] + (BigTiff ? 8 : 2) + d.Entries.size() * (BigTiff ? 20 : 12) + (BigTiff ? 8 : 4);
    std::vector<std::pair<uint64_t, TBytes>> outOfLine;
    for (const TEntry& e : d.Entries) {
        TBytes values = e.Values;
        if (!e.SubDirs.empty()) {
            values.clear();
            for (const int sub : e.SubDirs)
                Put(values, offsets.at(static_cast<size_t>(sub)), BigTiff ? 8 : 4);
        }
        Put(out, e.Tag, 2);
        Put(out, e.Type, 2);
        Put(out, e.Count, BigTiff ? 8 : 4);
        const int width = static_cast<int>(FieldSize());
        if (e.Field) {
            Put(out, *e.Field, width);
        } else if (values.size() > FieldSize()) {
            Put(out, data, width);
            outOfLine.emplace_back(data, values);
            data += (values.size() + 1) & ~uint64_t{1};
        } else {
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
    for (auto& [at, values] : outOfLine) {
        out.insert(out.end(), values.begin(), values.end());
        if (values.size() % 2 != 0)
            out.push_back(0);
    }
}

}  // namespace TestSupport
