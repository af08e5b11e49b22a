// Writes crafted seed files for the fuzz targets: the odd shapes that the
// analysis must survive, each small, so that the fuzzer starts from inputs
// that already reach the deep paths (sub-directories, loops, huge counts,
// both layouts and byte orders). The bundled samples/ are seeds as well.
//   fuzz_seedgen FOLDER
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;

namespace {

struct TSeed {
    std::string Name;
    TBytes Bytes;
};

// An RGB page whose vertical resolution, 301/2, lies halfway between two
// integers.
void Photo(TTiffBuilder& b, int dir, uint32_t width, uint32_t height)
{
    b.RgbPage(dir, {.Width = width, .Height = height, .YResolution = {301, 2}});
}

// A plain photo in each of the four layouts.
TBytes Plain(bool bigEndian, bool bigTiff)
{
    TTiffBuilder b(bigEndian, bigTiff);
    Photo(b, b.AddIfd(), 640, 480);
    return b.Build();
}

// Three pages whose last one points back at the first.
TBytes LoopToFirst(bool bigEndian, bool bigTiff)
{
    TTiffBuilder b(bigEndian, bigTiff);
    const int first = b.AddIfd();
    Photo(b, first, 64, 48);
    Photo(b, b.AddIfd(), 32, 24);
    const int last = b.AddIfd();
    Photo(b, last, 16, 12);
    b.NextDir(last, first);
    return b.Build();
}

// Two empty directories pointing at each other after a real one.
TBytes EmptyCycle(bool bigTiff)
{
    TTiffBuilder b(false, bigTiff);
    const int d = b.AddIfd();
    Photo(b, d, 10, 10);
    const int e1 = b.AddIfd();
    const int e2 = b.AddIfd();
    b.NextDir(e2, e1);
    return b.Build();
}

// An entry count far beyond the file: 65,535 entries claimed, a few there.
TBytes CountPastEnd(bool bigTiff, uint64_t count)
{
    TTiffBuilder b(false, bigTiff);
    const int d = b.AddIfd();
    Photo(b, d, 100, 100);
    b.EntryCount(d, count);
    return b.Build();
}

// Values whose offsets lie far beyond the end, and counts of 2^32 - 1.
TBytes ValuesPastEnd(bool bigEndian, bool bigTiff)
{
    TTiffBuilder b(bigEndian, bigTiff);
    const int d = b.AddIfd();
    b.Raw(d, Tag::ImageWidth, Code(TFieldType::Long), 0xFFFFFFFF, 0x7FFFFFF0);
    b.Raw(d, Tag::ImageLength, Code(TFieldType::Short), 3, 0xFFFFFFF0);
    b.Raw(d, Tag::BitsPerSample, Code(TFieldType::Short), 0xFFFFFFFF, 0x10);
    b.Raw(d, Tag::XResolution, Code(TFieldType::Rational), 1, 0xFFFFFFFC);
    b.Raw(d, Tag::YResolution, Code(TFieldType::SRational), 2, 0x8);
    b.Raw(d, Tag::SubIFDs, Code(TFieldType::Ifd), 0xFFFFFFFF, 0x8);
    return b.Build();
}

// Resolutions of every odd kind: unsigned halves, zero denominators, a
// signed fraction, a DOUBLE and a type code beyond 18.
TBytes OddResolutions(bool bigEndian)
{
    TTiffBuilder b(bigEndian);
    const int d = b.AddIfd();
    b.Long(d, Tag::ImageWidth, {0x80000000u});
    b.Long(d, Tag::ImageLength, {0});
    b.Rational(d, Tag::XResolution, {{0xFFFFFFFF, 1}});
    b.Rational(d, Tag::YResolution, {{7, 0}}, Code(TFieldType::SRational));
    b.Double(d, Tag::NewSubfileType, -1.5);
    b.Raw(d, Tag::Compression, 99, 1, 7);
    b.Short(d, Tag::BitsPerSample, {65535});
    b.Short(d, Tag::SamplesPerPixel, {65535});
    return b.Build();
}

// A DNG preview whose SubIFDs are each the start of a chain, the full-size
// image last; the chains end in a loop.
TBytes DngChains(bool bigEndian, bool bigTiff, int subDirs)
{
    TTiffBuilder b(bigEndian, bigTiff);
    const int preview = b.AddIfd();
    Photo(b, preview, 256, 171);
    b.Long(preview, Tag::NewSubfileType, {1});
    b.Bytes(preview, Tag::DngVersion, {1, 4, 0, 0});
    std::vector<int> subs;
    for (int k = 0; k < subDirs; ++k) {
        const int s = b.AddSubIfd();
        b.Long(s, Tag::NewSubfileType, {k + 1 == subDirs ? 0u : 1u});
        Photo(b, s, 4000 + static_cast<uint32_t>(k), 3000);
        b.Short(s, Tag::Compression, {7});
        b.Short(s, Tag::Photometric, {32803});
        subs.push_back(s);
    }
    for (size_t k = 0; k + 1 < subs.size(); ++k)
        b.NextDir(subs[k], subs[k + 1]);
    if (subs.size() > 1)
        b.NextDir(subs.back(), subs.front());
    // SubIfds takes a list; give the directories in creation order.
    if (subDirs == 1)
        b.SubIfds(preview, {subs[0]});
    else if (subDirs == 2)
        b.SubIfds(preview, {subs[0], subs[1]});
    else
        b.SubIfds(preview, {subs[0], subs[1], subs[2]});
    return b.Build();
}

// A DNG whose SubIFDs point nowhere useful: past the end, into the header.
TBytes DngBadSubIfds()
{
    TTiffBuilder b;
    const int preview = b.AddIfd();
    Photo(b, preview, 256, 171);
    b.Long(preview, Tag::NewSubfileType, {1});
    b.Bytes(preview, Tag::DngVersion, {1, 4, 0, 0});
    b.Long(preview, Tag::SubIFDs, {0x7FFFFFFF, 4, 1, 0xFFFFFFF0});
    return b.Build();
}

// HD Photo described from its own tags, and one that also has 256/257.
TBytes HdPhoto(bool withSize)
{
    TTiffBuilder b;
    b.Version(0x01BC);
    const int d = b.AddIfd();
    b.Bytes(d, Tag::HdPixelFormat,
            {0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10});
    b.Long(d, Tag::HdImageWidth, {1920});
    b.Long(d, Tag::HdImageHeight, {1080});
    b.Double(d, Tag::HdWidthResolution, 72.5);
    b.Raw(d, Tag::HdHeightResolution, Code(TFieldType::Float), 1, 0x7F800001);  // a signalling NaN as FLOAT
    b.Long(d, Tag::HdImageOffset, {0});
    b.Long(d, Tag::HdImageByteCount, {0});
    if (withSize) {
        b.Long(d, Tag::ImageWidth, {1920});
        b.Long(d, Tag::ImageLength, {1080});
    }
    return b.Build();
}

// A CR2 header with DNG tags (not looked at) and an ORF header.
TBytes Cr2WithDngTags()
{
    TTiffBuilder b;
    b.Cr2Marker();
    const int d = b.AddIfd();
    Photo(b, d, 5184, 3456);
    b.Bytes(d, Tag::DngVersion, {1, 4, 0, 0});
    b.Short(d, Tag::Compression, {7});
    return b.Build();
}

TBytes Orf(uint16_t version)
{
    TTiffBuilder b;
    b.Version(version);
    Photo(b, b.AddIfd(), 3200, 2400);
    return b.Build();
}

// A hundred pages of one entry each, classic and BigTIFF.
TBytes ManyPages(bool bigTiff)
{
    TTiffBuilder b(false, bigTiff);
    Photo(b, b.AddIfd(), 8, 8);
    for (int k = 0; k < 99; ++k)
        b.Short(b.AddIfd(), Tag::ImageWidth, {1});
    return b.Build();
}

// Long chains of one-entry directories in an order that does not rise, so
// that the walk's loop check has to remember offsets and, past a few
// hundred, search the chain for its cycle: n directories laid out in
// creation order and chained backwards (or shuffled), the last one pointing
// back into the middle.
TBytes LongChain(bool bigTiff, int n, bool shuffled)
{
    TTiffBuilder b(false, bigTiff);
    std::vector<int> dirs;
    for (int k = 0; k < n; ++k) {
        dirs.push_back(b.AddIfd());
        b.Short(dirs.back(), Tag::ImageWidth, {static_cast<uint16_t>(k + 1)});
    }
    std::vector<int> order(dirs.rbegin(), dirs.rend());
    if (shuffled) {
        uint32_t state = 12345;
        for (size_t k = order.size() - 1; k > 0; --k) {
            state = state * 1103515245u + 12345u;
            std::swap(order[k], order[(state >> 8) % (k + 1)]);
        }
    }
    b.Short(order.front(), Tag::ImageLength, {10});
    for (size_t k = 0; k + 1 < order.size(); ++k)
        b.NextDir(order[k], order[k + 1]);
    b.NextDir(order.back(), order[order.size() / 2]);
    b.FirstOffset(b.OffsetOf(order.front()));
    return b.Build();
}

// A real directory followed by a long run of empty directories chained
// backwards, the last of them pointing back into the run: a cycle made only
// of empty directories, which the walk must end all the same.
TBytes EmptyRun(bool bigTiff, int n)
{
    TTiffBuilder b(false, bigTiff);
    const int first = b.AddIfd();
    Photo(b, first, 20, 10);
    std::vector<int> empties;
    for (int k = 0; k < n; ++k)
        empties.push_back(b.AddIfd());
    b.NextDir(first, empties.back());
    for (size_t k = empties.size() - 1; k > 0; --k)
        b.NextDir(empties[k], empties[k - 1]);
    b.NextDir(empties.front(), empties[empties.size() / 2]);
    return b.Build();
}

// A directory of 300 entries with the size tags past the 256th: the reader
// keeps the first entries in memory and reads the others when asked.
TBytes ManyEntries(bool bigEndian)
{
    TTiffBuilder b(bigEndian);
    const int d = b.AddIfd();
    for (uint16_t tag = 1000; tag < 1290; ++tag)
        b.Short(d, tag, {tag});
    Photo(b, d, 1200, 900);
    return b.Build();
}

// A DNG preview with n SubIFDs, each the start of a chain that runs through
// all the later ones; only the last is the full-size image. Written by hand:
// little-endian, the SubIFDs offsets as one array of LONGs.
TBytes DngManySubIfds(uint32_t n)
{
    TBytes out;
    const auto put = [&out](uint64_t value, int width) {
        for (int k = 0; k < width; ++k)
            out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    };
    const auto entry = [&put](uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(field, 4);
    };
    const uint32_t first = 8, entries = 6;
    const uint32_t offsets = first + 2 + 12 * entries + 4;
    const uint32_t subs = offsets + 4 * n;
    const uint32_t subSize = 2 + 12 * 3 + 4;
    put(0x002A4949, 4);
    put(first, 4);
    put(entries, 2);
    entry(Tag::NewSubfileType, Code(TFieldType::Long), 1, 1);
    entry(Tag::ImageWidth, Code(TFieldType::Long), 1, 256);
    entry(Tag::ImageLength, Code(TFieldType::Long), 1, 171);
    entry(Tag::Compression, Code(TFieldType::Short), 1, 7);
    entry(Tag::SubIFDs, Code(TFieldType::Long), n, offsets);
    entry(Tag::DngVersion, Code(TFieldType::Byte), 4, 0x00000401);
    put(0, 4);
    for (uint32_t k = 0; k < n; ++k)
        put(subs + k * subSize, 4);
    for (uint32_t k = 0; k < n; ++k) {
        put(3, 2);
        entry(Tag::NewSubfileType, Code(TFieldType::Long), 1, k + 1 == n ? 0 : 1);
        entry(Tag::ImageWidth, Code(TFieldType::Long), 1, 6000 + k);
        entry(Tag::ImageLength, Code(TFieldType::Long), 1, 4000);
        put(k + 1 == n ? 0 : subs + (k + 1) * subSize, 4);
    }
    return out;
}

std::vector<TSeed> Seeds()
{
    std::vector<TSeed> seeds;
    const char* layouts[4] = {"le", "be", "bigtiff-le", "bigtiff-be"};
    for (int k = 0; k < 4; ++k) {
        const bool be = (k & 1) != 0;
        const bool big = (k & 2) != 0;
        const std::string layout = layouts[k];
        seeds.push_back({"plain-" + layout + ".tif", Plain(be, big)});
        seeds.push_back({"loop-to-first-" + layout + ".tif", LoopToFirst(be, big)});
        seeds.push_back({"values-past-end-" + layout + ".tif", ValuesPastEnd(be, big)});
        seeds.push_back({"dng-chains-" + layout + ".dng", DngChains(be, big, 3)});
    }
    seeds.push_back({"empty-cycle.tif", EmptyCycle(false)});
    seeds.push_back({"empty-cycle-bigtiff.tif", EmptyCycle(true)});
    seeds.push_back({"count-past-end.tif", CountPastEnd(false, 65535)});
    seeds.push_back({"count-2p31-1-bigtiff.tif", CountPastEnd(true, 0x7FFFFFFF)});
    seeds.push_back({"count-negative-bigtiff.tif", CountPastEnd(true, 0xFFFFFFFF80000000ull)});
    seeds.push_back({"odd-resolutions-le.tif", OddResolutions(false)});
    seeds.push_back({"odd-resolutions-be.tif", OddResolutions(true)});
    seeds.push_back({"dng-one-subifd.dng", DngChains(false, false, 1)});
    seeds.push_back({"dng-two-subifds-be.dng", DngChains(true, false, 2)});
    seeds.push_back({"dng-bad-subifds.dng", DngBadSubIfds()});
    seeds.push_back({"hdphoto-own-tags.wdp", HdPhoto(false)});
    seeds.push_back({"hdphoto-with-size.wdp", HdPhoto(true)});
    seeds.push_back({"cr2-with-dng-tags.cr2", Cr2WithDngTags()});
    seeds.push_back({"orf-iiro.orf", Orf(0x4F52)});
    seeds.push_back({"orf-iirs.orf", Orf(0x5352)});
    seeds.push_back({"many-pages.tif", ManyPages(false)});
    seeds.push_back({"many-pages-bigtiff.tif", ManyPages(true)});
    seeds.push_back({"chain-1000-backwards.tif", LongChain(false, 1000, false)});
    seeds.push_back({"chain-1000-shuffled.tif", LongChain(false, 1000, true)});
    seeds.push_back({"chain-600-backwards-bigtiff.tif", LongChain(true, 600, false)});
    seeds.push_back({"empty-run-500.tif", EmptyRun(false, 500)});
    seeds.push_back({"empty-run-500-bigtiff.tif", EmptyRun(true, 500)});
    seeds.push_back({"entries-300-le.tif", ManyEntries(false)});
    seeds.push_back({"entries-300-be.tif", ManyEntries(true)});
    seeds.push_back({"dng-2000-subifd-chains.dng", DngManySubIfds(2000)});
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seedgen FOLDER\n";
        return 2;
    }
    for (const TSeed& seed : Seeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.Name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.Bytes.data()), static_cast<std::streamsize>(seed.Bytes.size()));
        if (!out) {
            std::cerr << "fuzz_seedgen: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
