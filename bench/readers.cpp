/*
 * Collects one set of facts about a TIFF file in two ways, by hand with pread and through libtiff.
 * The hand-written path takes byte order and entry widths from the header, loads the first
 * directory as one block and looks tags up in it, going back to the file only for values too large
 * for their entry. It then follows the next offsets to count directories, and last of all may
 * replace the image facts with those of a SubIFD. A directory points to the layout it was read
 * with, so the layout must outlive it. Both paths start from the same values for absent tags, so
 * their results line up field by field.
 */
#include "bench/readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tiffdata/byteorder.h"
#include "tiffdata/header.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace Bench {

namespace {

// A file's byte order and layout, from its header.
struct TLayout {
    bool BigEndian = false;
    bool BigTiff = false;
    int64_t CountSize() const { return BigTiff ? 8 : 2; }
    // Tag 2, type 2, count 4 and field 4 bytes make 12; BigTIFF widens count and field to 8 each,
    // which makes 20.
    int64_t EntrySize() const { return BigTiff ? 20 : 12; }
    // The field holds either the value or a file offset, so this is also the width of the next
    // offset and the limit for inline values.
    int64_t FieldSize() const { return BigTiff ? 8 : 4; }

    // Builds the number byte by byte, so neither the host's byte order nor alignment matters. The
    // bytes 01 02 give 0x0102 in a big-endian file and 0x0201 in a little-endian one. Width must
    // not exceed 8, or the shift leaves the 64-bit range.
    uint64_t Number(const uint8_t* p, int width) const
    {
        uint64_t v = 0;
        for (int k = 0; k < width; ++k) {
            const int shift = BigEndian ? 8 * (width - 1 - k) : 8 * k;
            v |= static_cast<uint64_t>(p[k]) << shift;
        }
        return v;
    }
};

// Field points into the directory's Bytes, so an entry is dead once its directory is loaded again
// or destroyed.
struct TEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint64_t Count = 0;
    const uint8_t* Field = nullptr;  // the inline bytes
};

// A short read counts as failure. Each pread names its own offset, so reads may come in any order.
bool ReadExactly(int fd, void* buffer, int64_t count, int64_t offset)
{
    return ::pread(fd, buffer, static_cast<size_t>(count), offset) == count;
}

// One directory: its entries (with the next offset behind them) as read.
struct TDirectory {
    const TLayout* Layout = nullptr;
    std::vector<uint8_t> Bytes;
    uint64_t Count = 0;

    // Decodes on demand from the raw block; i must be below Count, since the next offset starts
    // right behind the last entry.
    TEntry Entry(uint64_t i) const
    {
        const uint8_t* p = Bytes.data() + i * static_cast<uint64_t>(Layout->EntrySize());
        TEntry e;
        e.Tag = static_cast<uint16_t>(Layout->Number(p, 2));
        e.Type = static_cast<uint16_t>(Layout->Number(p + 2, 2));
        e.Count = Layout->Number(p + 4, Layout->BigTiff ? 8 : 4);
        e.Field = p + (Layout->BigTiff ? 12 : 8);
        return e;
    }
    uint64_t Next() const
    {
        return Layout->Number(Bytes.data() + Count * static_cast<uint64_t>(Layout->EntrySize()),
                              static_cast<int>(Layout->FieldSize()));
    }
    // Scans in file order and takes the first match. After false, out holds the last entry looked
    // at, not a match.
    bool Find(uint16_t tag, TEntry& out) const
    {
        for (uint64_t i = 0; i < Count; ++i) {
            out = Entry(i);
            if (out.Tag == tag)
                return true;
        }
        return false;
    }
};

bool LoadDirectory(int fd, const TLayout& layout, uint64_t offset, TDirectory& dir)
{
    uint8_t count[8];
    if (!ReadExactly(fd, count, layout.CountSize(), static_cast<int64_t>(offset)))
        return false;
    dir.Layout = &layout;
    dir.Count = layout.Number(count, static_cast<int>(layout.CountSize()));
    // Room for the entries and the next offset, so that one read fetches both: 10 classic entries
    // take 10 * 12 + 4 = 124 bytes.
    dir.Bytes.resize(dir.Count * static_cast<uint64_t>(layout.EntrySize()) + static_cast<uint64_t>(layout.FieldSize()));
    return ReadExactly(fd, dir.Bytes.data(), static_cast<int64_t>(dir.Bytes.size()),
                       static_cast<int64_t>(offset) + layout.CountSize());
}

// Value k of an entry: from the entry itself when it fits, else one pread.
bool Value(int fd, const TLayout& layout, const TEntry& e, uint64_t k, uint64_t& value, uint64_t& second)
{
    const int size = TiffData::TypeSize(e.Type);
    uint8_t bytes[8] = {};
    // In a classic file two 2-byte values fill the 4-byte field and are inline; three need 6
    // bytes, so the field is an offset instead. An 8-byte rational is inline only in BigTIFF.
    if (static_cast<int64_t>(e.Count) * size <= layout.FieldSize()) {
        std::memcpy(bytes, e.Field + k * static_cast<uint64_t>(size), static_cast<size_t>(size));
    } else {
        const uint64_t at = layout.Number(e.Field, static_cast<int>(layout.FieldSize())) + k * static_cast<uint64_t>(size);
        if (!ReadExactly(fd, bytes, size, static_cast<int64_t>(at)))
            return false;
    }
    // Numerator and denominator are separate 4-byte numbers, each in the file's byte order, so
    // they cannot be decoded as one 8-byte number.
    if (e.Type == Code(TFieldType::Rational) || e.Type == Code(TFieldType::SRational)) {
        value = layout.Number(bytes, 4);
        second = layout.Number(bytes + 4, 4);
    } else {
        value = layout.Number(bytes, size);
        second = 0;
    }
    return true;
}

// Takes the first value only, so bits of 8, 8, 8 give 8. A missing tag and a failed read both give
// the absent value.
uint64_t Integer(int fd, const TLayout& layout, const TDirectory& dir, uint16_t tag, uint64_t absent)
{
    TEntry e;
    uint64_t v = 0;
    uint64_t unused = 0;
    if (!dir.Find(tag, e) || !Value(fd, layout, e, 0, v, unused))
        return absent;
    return v;
}

// 300/1 gives 300. A zero denominator counts as 1, so 72/0 gives 72; a missing tag or failed read
// gives 0.
double Resolution(int fd, const TLayout& layout, const TDirectory& dir, uint16_t tag)
{
    TEntry e;
    uint64_t num = 0;
    uint64_t den = 0;
    if (!dir.Find(tag, e) || !Value(fd, layout, e, 0, num, den))
        return 0;
    return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
}

// Sets every fact except Frames, so a second call for a sub-directory replaces the first one's
// facts and keeps the directory count.
void ReadFacts(int fd, const TLayout& layout, const TDirectory& dir, TFacts& facts)
{
    facts.Width = static_cast<uint32_t>(Integer(fd, layout, dir, Tag::ImageWidth, 0));
    facts.Height = static_cast<uint32_t>(Integer(fd, layout, dir, Tag::ImageLength, 0));
    facts.BitsPerSample = static_cast<uint32_t>(Integer(fd, layout, dir, Tag::BitsPerSample, 1));
    facts.SamplesPerPixel = static_cast<uint32_t>(Integer(fd, layout, dir, Tag::SamplesPerPixel, 1));
    facts.Photometric = static_cast<uint32_t>(Integer(fd, layout, dir, Tag::Photometric, 0));
    facts.Compression = static_cast<uint32_t>(Integer(fd, layout, dir, Tag::Compression, 1));
    facts.DpiX = Resolution(fd, layout, dir, Tag::XResolution);
    facts.DpiY = Resolution(fd, layout, dir, Tag::YResolution);
}

// A DNG whose first directory is a preview: the first SubIFD that is not a
// reduced image describes the file.
void ReadDngMainImageFacts(int fd, const TLayout& layout, const TDirectory& first, TFacts& facts)
{
    TEntry e;
    // FloorFacts calls this for every file. A type of 0, or no such tag, means the first directory
    // is already the full image, and its facts stand.
    if (Integer(fd, layout, first, Tag::NewSubfileType, 0) == 0 || !first.Find(Tag::SubIFDs, e))
        return;
    const int size = TiffData::TypeSize(e.Type);
    // One 4-byte offset fits the classic field; two make 8 bytes, and the field then says where
    // the array lies.
    std::vector<uint8_t> offsets(e.Count * static_cast<uint64_t>(size));
    if (static_cast<int64_t>(offsets.size()) <= layout.FieldSize())
        std::memcpy(offsets.data(), e.Field, offsets.size());
    else if (!ReadExactly(fd, offsets.data(), static_cast<int64_t>(offsets.size()),
                          static_cast<int64_t>(layout.Number(e.Field, static_cast<int>(layout.FieldSize())))))
        return;
    TDirectory sub;
    for (uint64_t k = 0; k < e.Count; ++k) {
        // An unreadable sub-directory ends the search with the first directory's facts still in
        // place.
        if (!LoadDirectory(fd, layout, layout.Number(offsets.data() + k * static_cast<uint64_t>(size), size), sub))
            return;
        if (Integer(fd, layout, sub, Tag::NewSubfileType, 0) == 0) {
            ReadFacts(fd, layout, sub, facts);
            return;
        }
    }
}

}  // namespace

bool FloorFacts(const char* path, TFacts& facts)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    // 16 bytes cover the longer BigTIFF header; a shorter file fails here.
    uint8_t header[16];
    TLayout layout;
    TDirectory dir;
    if (ReadExactly(fd, header, 16, 0)) {
        // The library's header reader over the bytes read: no system work of its own.
        TiffData::TMemoryStream bytes(header);
        const TiffData::THeader parsed = TiffData::ReadHeader(bytes);
        layout.BigEndian = !parsed.LittleEndian;
        layout.BigTiff = parsed.BigTiff;
        // The layout must be filled in before this, because LoadDirectory decodes with it. Without
        // a TIFF header no directory is read.
        ok = parsed.Tiff && LoadDirectory(fd, layout, static_cast<uint64_t>(parsed.FirstOffset), dir);
    }
    if (ok) {
        ReadFacts(fd, layout, dir, facts);
        facts.Frames = 1;
        // Each further directory: its count, then its next offset.
        uint64_t next = dir.Next();
        uint8_t bytes[8];
        // The cap ends a chain that points back into itself. A read that fails inside the loop
        // only stops the counting; the result stays true.
        while (next != 0 && facts.Frames < 10000000) {
            if (!ReadExactly(fd, bytes, layout.CountSize(), static_cast<int64_t>(next)))
                break;
            const uint64_t count = layout.Number(bytes, static_cast<int>(layout.CountSize()));
            // Skips the entries unread: a classic directory at 1000 with 10 entries has its next
            // offset at 1000 + 2 + 120 = 1122.
            const int64_t at = static_cast<int64_t>(next) + layout.CountSize() + static_cast<int64_t>(count) * layout.EntrySize();
            if (!ReadExactly(fd, bytes, layout.FieldSize(), at))
                break;
            next = layout.Number(bytes, static_cast<int>(layout.FieldSize()));
            ++facts.Frames;
        }
        ReadDngMainImageFacts(fd, layout, dir, facts);
    }
    ::close(fd);
    return ok;
}

int FloorHostFacts(const char* path, int fields, TFacts& facts)
{
    int succeeded = FloorFacts(path, facts) ? 1 : 0;
    struct stat st;
    // Starts at 1 because FloorFacts stands for the first field: 4 fields make one FloorFacts and
    // three lstat calls, so at most 4 successes.
    for (int k = 1; k < fields; ++k)
        succeeded += ::lstat(path, &st) == 0;
    return succeeded;
}

// The handlers are global to libtiff, so one call covers every file opened afterwards.
void QuietLibtiff()
{
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

namespace {

// Reads whichever directory is current. TIFFGetField writes through an untyped pointer, so each
// variable must have the exact type libtiff uses for that tag. An absent tag may leave its
// variable untouched, hence the starting values.
void LibtiffReadFacts(TIFF* tif, TFacts& facts)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = 0;
    uint16_t compression = 1;
    float dpiX = 0;
    float dpiY = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &dpiX);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &dpiY);
    facts.Width = width;
    facts.Height = height;
    facts.BitsPerSample = bits;
    facts.SamplesPerPixel = samples;
    facts.Photometric = photometric;
    facts.Compression = compression;
    facts.DpiX = dpiX;
    facts.DpiY = dpiY;
}

}  // namespace

bool LibtiffFacts(const char* path, bool dng, TFacts& facts)
{
    TIFF* tif = TIFFOpen(path, "r");
    if (tif == nullptr)
        return false;
    LibtiffReadFacts(tif, facts);
    // Counting leaves the current directory as it was, so the SubIFD tags below are still asked of
    // the first one.
    facts.Frames = TIFFNumberOfDirectories(tif);
    uint32_t subfileType = 0;
    uint16_t subCount = 0;
    uint64_t* subOffsets = nullptr;
    if (dng && TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType) && subfileType != 0 &&
        TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets)) {
        // The offsets belong to the directory that is about to be replaced.
        const std::vector<uint64_t> offsets(subOffsets, subOffsets + subCount);
        for (const uint64_t offset : offsets) {
            if (!TIFFSetSubDirectory(tif, offset))
                break;
            // The return value is tested first because a missing tag would leave the previous
            // directory's type in the variable. No tag counts as full-size, as in the pread path.
            if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType) || subfileType == 0) {
                LibtiffReadFacts(tif, facts);
                break;
            }
        }
    }
    TIFFClose(tif);
    return true;
}

}  // namespace Bench
