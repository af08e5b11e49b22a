/*
 * Builds the TIFF files that the benchmarks read, by handing tags to TTiffBuilder and writing the
 * bytes it returns into a given folder. Each generator returns a TCorpus that lists the written
 * paths, in narrow and wide form, with a description and the size in bytes. The ordinary corpora
 * share AddPage for their directories, while the crafted ones place entries, counts and links by
 * hand to make reading costly. Sizes and seeds follow from the arguments and loop counters, so no
 * clock or random device influences the contents. TTempFolder supplies a folder to write into and
 * removes it at the end.
 */
#include "bench/corpus.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace fs = std::filesystem;
using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;

namespace Bench {

TTempFolder::TTempFolder()
{
    // mkdtemp replaces the six X characters in this very string, so the final name can be taken
    // from it only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "picmeta_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    Folder = pattern;
}

TTempFolder::~TTempFolder()
{
    if (Kept)
        return;
    // With an error_code, a removal that fails is reported there instead of being thrown out of
    // the destructor.
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
}

namespace {

// The choices AddPage turns into tags. The defaults describe an uncompressed 640 x 480 RGB page,
// so callers set just what differs.
struct TPage {
    uint32_t Width = 640;
    uint32_t Height = 480;
    bool Rgb = true;       // RGB 8,8,8; else 16-bit grey
    uint16_t Compression = 1;
    uint32_t Dpi = 300;
    uint32_t SubfileType = 0;
    bool ManyTags = false;  // the 30-odd tags of a scanner or camera file
};

// One page's entries in ascending tag order, as writers lay them out. The
// strips point into the file's first bytes: nothing here reads pixels.
void AddPage(TTiffBuilder& b, int dir, const TPage& p)
{
    const uint16_t spp = p.Rgb ? 3 : 1;
    // The whole image is declared as one strip: 640 x 480 RGB gives 640 * 480 * 3 = 921600 bytes.
    // No such data is written, so a file stays small whatever size it claims.
    const uint32_t stripBytes = p.Width * p.Height * (p.Rgb ? 3u : 2u);
    b.Long(dir, Tag::NewSubfileType, {p.SubfileType});
    b.Long(dir, Tag::ImageWidth, {p.Width});
    b.Long(dir, Tag::ImageLength, {p.Height});
    if (p.Rgb)
        b.Short(dir, Tag::BitsPerSample, {8, 8, 8});
    else
        b.Short(dir, Tag::BitsPerSample, {16});
    b.Short(dir, Tag::Compression, {p.Compression});
    b.Short(dir, Tag::Photometric, {static_cast<uint16_t>(p.Rgb ? 2 : 1)});
    // The extra tags come in four separate groups to keep the ascending order. They add 19 entries
    // to the 13 that every page has, which makes the 32 tags named in the description of
    // SmallFiles.
    if (p.ManyTags) {
        b.Ascii(dir, 269, "scan-batch-0042");
        b.Ascii(dir, 270, "A page of the archive, scanned for the benchmark");
        b.Ascii(dir, 271, "Benchmark Scanners");
        b.Ascii(dir, 272, "Model 9000");
    }
    // Tags 273 and 279 carry the same values in both formats, but as 64-bit numbers in a BigTIFF
    // and 32-bit ones otherwise.
    if (b.BigTiff)
        b.Long8(dir, 273, {8});
    else
        b.Long(dir, 273, {8});
    if (p.ManyTags)
        b.Short(dir, 274, {1});
    b.Short(dir, Tag::SamplesPerPixel, {spp});
    b.Long(dir, 278, {p.Height});
    if (b.BigTiff)
        b.Long8(dir, 279, {stripBytes});
    else
        b.Long(dir, 279, {stripBytes});
    b.Rational(dir, Tag::XResolution, {{p.Dpi, 1}});
    b.Rational(dir, Tag::YResolution, {{p.Dpi, 1}});
    if (p.ManyTags) {
        b.Short(dir, 284, {1});
        b.Ascii(dir, 285, "page one");
        b.Rational(dir, 286, {{0, 1}});
        b.Rational(dir, 287, {{0, 1}});
    }
    b.Short(dir, Tag::ResolutionUnit, {2});
    if (p.ManyTags) {
        b.Short(dir, 297, {0, 1});
        b.Ascii(dir, 305, "picmeta benchmark 1.0");
        b.Ascii(dir, 306, "2024:05:17 10:42:00");
        b.Ascii(dir, 315, "Benchmark");
        b.Ascii(dir, 316, "scanhost");
        b.Short(dir, 317, {static_cast<uint16_t>(p.Compression == 5 ? 2 : 1)});
        b.Rational(dir, 318, {{313, 1000}, {329, 1000}});
        b.Rational(dir, 319, {{64, 100}, {33, 100}, {30, 100}, {60, 100}, {15, 100}, {6, 100}});
        b.Short(dir, 339, std::initializer_list<uint16_t>{1, 1, 1});
        b.Ascii(dir, 33432, "(c) nobody");
    }
}

// Returns the size so that callers can add it to their corpus. If the file cannot be opened, the
// stream is already in a failed state and the write does nothing, so the one test after it covers
// both cases.
uint64_t WriteFile(const fs::path& path, const TBytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return bytes.size();
}

// Keeps Paths and WideNames in step: the same index means the same file in both, and
// CheckAgreement relies on that.
void AddPath(TCorpus& corpus, const fs::path& path)
{
    corpus.Paths.push_back(path.string());
    const std::string s = path.string();
    corpus.WideNames.emplace_back(s.begin(), s.end());  // the temporary folder's names are ASCII
}

// One file under two names.
void AddTwice(TCorpus& corpus, const fs::path& path, const TBytes& bytes)
{
    // Bytes is set once although two names are added, because the hard link shares the file's
    // data. For pages.tif the link is second_pages.tif. Creating it throws if that name already
    // exists, so each file name can be used once per folder.
    corpus.Bytes = WriteFile(path, bytes);
    fs::path second = path;
    second.replace_filename("second_" + path.filename().string());
    fs::create_hard_link(path, second);
    AddPath(corpus, path);
    AddPath(corpus, second);
}

// The pages differ only in their subfile type, so the time measured on this corpus comes from
// following a long chain of like directories. The description is filled in last, from the same
// page count.
TCorpus ManyPages(const fs::path& folder, int pages, bool bigTiff)
{
    TCorpus c{bigTiff ? "bigtiff_pages" : "pages", "", {}, {}, false, 0};
    TTiffBuilder b(false, bigTiff);
    for (int k = 0; k < pages; ++k) {
        TPage page;
        page.Rgb = false;
        page.Width = 2480;
        page.Height = 3508;
        page.SubfileType = k == 0 ? 0 : 2;
        AddPage(b, b.AddIfd(), page);
    }
    AddTwice(c, folder / (bigTiff ? "bigtiff_pages.tif" : "pages.tif"), b.Build());
    c.Description = "one " + std::string(bigTiff ? "BigTIFF" : "TIFF") + " of " + std::to_string(pages) + " pages";
    return c;
}

// A DNG's layout: a small preview first, the raw image among three SubIFDs.
TCorpus DngLike(const fs::path& folder)
{
    TCorpus c{"dng", "DNG-like: preview IFD0, 3 SubIFDs (raw in the 2nd)", {}, {}, true, 0};
    TTiffBuilder b(false, false);
    // All four directories are created before any is filled, because the first one has to name the
    // other three in its SubIFDs entry.
    const int first = b.AddIfd();
    const int reduced = b.AddSubIfd();
    const int raw = b.AddSubIfd();
    const int thumb = b.AddSubIfd();

    b.Long(first, Tag::NewSubfileType, {1});
    b.Long(first, Tag::ImageWidth, {256});
    b.Long(first, Tag::ImageLength, {171});
    b.Short(first, Tag::BitsPerSample, {8, 8, 8});
    b.Short(first, Tag::Compression, {1});
    b.Short(first, Tag::Photometric, {2});
    b.Ascii(first, 271, "Benchmark Cameras");
    b.Ascii(first, 272, "BC-1");
    b.Long(first, 273, {8});
    b.Short(first, 274, {1});
    b.Short(first, Tag::SamplesPerPixel, {3});
    b.Long(first, 278, {171});
    b.Long(first, 279, {256 * 171 * 3});
    b.Short(first, 284, {1});
    b.Ascii(first, 305, "picmeta benchmark 1.0");
    b.Ascii(first, 306, "2024:05:17 10:42:00");
    // This order, not the order of the code below, puts the raw image second among the
    // sub-directories. A reader that stops at the first one finds the 1024 x 683 preview instead
    // of the 6016 x 4016 image.
    b.SubIfds(first, {reduced, raw, thumb});
    b.Bytes(first, Tag::DngVersion, {1, 4, 0, 0});
    b.Bytes(first, 50707, {1, 1, 0, 0});
    b.Ascii(first, 50708, "Benchmark Cameras BC-1");

    TPage preview;
    preview.SubfileType = 1;
    preview.Width = 1024;
    preview.Height = 683;
    AddPage(b, reduced, preview);

    // Written out by hand because the raw image needs a compression, a photometric value and tags
    // that AddPage does not offer. It is the only one of the three with subfile type 0.
    b.Long(raw, Tag::NewSubfileType, {0});
    b.Long(raw, Tag::ImageWidth, {6016});
    b.Long(raw, Tag::ImageLength, {4016});
    b.Short(raw, Tag::BitsPerSample, {16});
    b.Short(raw, Tag::Compression, {7});
    b.Short(raw, Tag::Photometric, {32803});
    b.Long(raw, 273, {8});
    b.Short(raw, Tag::SamplesPerPixel, {1});
    b.Long(raw, 278, {4016});
    b.Long(raw, 279, {6016 * 4016 * 2});
    b.Rational(raw, Tag::XResolution, {{300, 1}});
    b.Rational(raw, Tag::YResolution, {{300, 1}});
    b.Short(raw, 33421, {2, 2});
    b.Bytes(raw, 33422, {0, 1, 1, 2});
    b.Long(raw, 50717, {65535});

    TPage small;
    small.SubfileType = 1;
    small.Width = 160;
    small.Height = 120;
    AddPage(b, thumb, small);

    AddTwice(c, folder / "camera.dng", b.Build());
    return c;
}

// Every directory of a chain linked in a shuffled order: the next offsets
// keep going back and forth. With emptyShare, that part of them is empty.
TBytes Shuffled(int dirs, int emptyEvery, uint64_t seed)
{
    TTiffBuilder b(false, false);
    std::vector<int> order;
    for (int d = 0; d < dirs; ++d) {
        const int id = b.AddIfd();
        order.push_back(id);
        if (d == 0 || emptyEvery == 0 || d % emptyEvery != 0) {
            b.Long(id, Tag::ImageWidth, {static_cast<uint32_t>(640 + d)});
            b.Long(id, Tag::ImageLength, {480});
        }
    }
    // A fixed seed repeats the same order on every run with the same standard library, so the
    // timings of two runs concern the same file.
    std::mt19937_64 random(seed);
    // Directory 0 keeps its place at the head and only the rest is shuffled. An order of 0, 3, 1,
    // 2 is then linked as 0 to 3, 3 to 1 and 1 to 2. This needs at least one directory, which the
    // lower limit in MakeHostileFiles ensures.
    std::shuffle(order.begin() + 1, order.end(), random);
    for (size_t k = 0; k + 1 < order.size(); ++k)
        b.NextDir(order[k], order[k + 1]);
    return b.Build();
}

// A first directory with count entries, the size tags among the last ones.
TBytes Wide(int count)
{
    TTiffBuilder b(false, false);
    const int d = b.AddIfd();
    // Two entries are left for the size tags, so count must be at least 2. The remainder keeps the
    // filler tags between 1000 and 30999: entry 30000 starts again at 1000. Without it, a count of
    // 65535 would push tag numbers past 16 bits.
    for (int k = 0; k < count - 2; ++k)
        b.Raw(d, static_cast<uint16_t>(1000 + k % 30000), Code(TFieldType::Short), 1, 7);
    b.Long(d, Tag::ImageWidth, {640});
    b.Long(d, Tag::ImageLength, {480});
    return b.Build();
}

// A DNG whose preview names the same reduced sub-directory count times.
TBytes ManySubIfds(int count)
{
    // The SubIFDs values lie behind everything the builder lays out, at a
    // place known once the file has been laid out.
    const auto make = [&](uint64_t valuesAt, uint64_t& subOffset) {
        TTiffBuilder b(false, false);
        const int first = b.AddIfd();
        const int sub = b.AddSubIfd();
        b.Long(first, Tag::NewSubfileType, {1});
        b.Long(first, Tag::ImageWidth, {256});
        b.Long(first, Tag::ImageLength, {171});
        b.Raw(first, Tag::SubIFDs, Code(TFieldType::Long), static_cast<uint64_t>(count), valuesAt);
        b.Bytes(first, Tag::DngVersion, {1, 4, 0, 0});
        b.Long(sub, Tag::NewSubfileType, {1});
        b.Long(sub, Tag::ImageWidth, {6016});
        b.Long(sub, Tag::ImageLength, {4016});
        // With these fillers the sub-directory has 303 entries, so every visit to it through one
        // of the repeated values has that much to go through.
        for (int k = 0; k < 300; ++k)
            b.Raw(sub, static_cast<uint16_t>(1000 + k), Code(TFieldType::Short), 1, 7);
        subOffset = b.OffsetOf(sub);
        return b.Build();
    };
    uint64_t subOffset = 0;
    // The inner call builds the file with a placeholder position just to learn its size. The outer
    // call builds it again with that size as the position of the values, which is where the loop
    // below appends them. The two layouts must be equally long for this to hold.
    TBytes bytes = make(make(0, subOffset).size(), subOffset);
    // Appends the same offset count times as four bytes, lowest first, to match the little-endian
    // file: 0x1234 becomes 34 12 00 00. For 100000 values that is 400000 bytes.
    for (int k = 0; k < count; ++k) {
        for (int s = 0; s < 4; ++s)
            bytes.push_back(static_cast<uint8_t>(subOffset >> (8 * s)));
    }
    return bytes;
}

}  // namespace

TCorpus SmallFiles(const fs::path& folder, int count)
{
    TCorpus c{"small", "", {}, {}, false, 0};
    fs::create_directories(folder);
    int kinds[5] = {};
    for (int i = 0; i < count; ++i) {
        // Kind 1 is big-endian; the others alternate between the byte orders.
        const int kind = i % 5;
        ++kinds[kind];
        // The byte order changes after every five files, so each kind but the second occurs in
        // both: files 0 to 4 are little-endian, 5 to 9 big-endian.
        const bool bigEndian = (i / 5) % 2 == 1;
        TPage page;
        // The multipliers spread the values without a random generator. File 2 gets 320 + 74 = 394
        // by 240 + 106 = 346 pixels at 72 + 14 = 86 dpi. The resolution stays between 72 and 600.
        page.Width = 320 + static_cast<uint32_t>((i * 37) % 4000);
        page.Height = 240 + static_cast<uint32_t>((i * 53) % 3000);
        page.Dpi = 72 + static_cast<uint32_t>((i * 7) % 529);
        page.Rgb = kind != 1;
        TTiffBuilder b(kind == 1 ? true : bigEndian, kind == 2);
        if (kind == 3) {
            for (int k = 0; k < 3; ++k) {
                page.SubfileType = k == 0 ? 0 : 2;  // later pages of a multi-page document
                AddPage(b, b.AddIfd(), page);
            }
        } else {
            page.ManyTags = kind == 4;
            page.Compression = kind == 4 ? 5 : 1;
            AddPage(b, b.AddIfd(), page);
        }
        char name[32];
        // Padding to five digits makes name order equal to number order for up to 100000 files.
        std::snprintf(name, sizeof name, "file_%05d.tif", i);
        c.Bytes += WriteFile(folder / name, b.Build());
        AddPath(c, folder / name);
    }
    c.Description = std::to_string(count) + " small files (" + std::to_string(kinds[0]) + " RGB TIFF, " +
                    std::to_string(kinds[1]) + " BE grey TIFF, " + std::to_string(kinds[2]) + " BigTIFF, " +
                    std::to_string(kinds[3]) + " 3-page, " + std::to_string(kinds[4]) + " 32-tag; LE and BE)";
    return c;
}

std::vector<TCorpus> MakeHostileFiles(const fs::path& folder, double scale)
{
    // Rounds down but never below 2, the least that Wide and Shuffled can work with: 65535 at
    // scale 0.1 becomes 6553.
    const auto scaled = [&](int n) { return std::max(2, static_cast<int>(n * scale)); };
    fs::create_directories(folder);
    std::vector<TCorpus> files;
    const auto add = [&](const std::string& name, const std::string& description, const TBytes& bytes) {
        TCorpus c{name, description, {}, {}, false, 0};
        AddTwice(c, folder / (name + ".tif"), bytes);
        files.push_back(std::move(c));
    };
    add("wide_dir", "one directory of " + std::to_string(scaled(65535)) + " entries", Wide(scaled(65535)));

    TTiffBuilder claim(false, true);
    const int d = claim.AddIfd();
    claim.Long(d, Tag::ImageWidth, {640});
    claim.Long(d, Tag::ImageLength, {480});
    // Raises the declared count after two real entries were added, so the file itself stays tiny
    // while its directory claims 2147483647 entries.
    claim.EntryCount(d, 0x7FFFFFFF);
    add("count_claim", "a BigTIFF directory whose count claims 2^31-1 entries", claim.Build());

    add("backwards", std::to_string(scaled(20000)) + " directories chained in shuffled order",
        Shuffled(scaled(20000), 0, 1));
    add("empties", std::to_string(scaled(20000)) + " shuffled directories, 9 of 10 empty",
        Shuffled(scaled(20000), 10, 2));
    add("subifds", "a DNG with " + std::to_string(scaled(100000)) + " SubIFDs values",
        ManySubIfds(scaled(100000)));
    return files;
}

std::vector<TCorpus> MakeCorpora(const fs::path& folder, const TCorpusSizes& sizes)
{
    std::vector<TCorpus> corpora;
    // The small files must stay first: the benchmark's main takes the front corpus for its
    // allocation check and the side-by-side timing. Creating their subfolder also creates folder
    // itself, which the generators after it expect to exist.
    corpora.push_back(SmallFiles(folder / "small", sizes.SmallFiles));
    corpora.push_back(ManyPages(folder, sizes.ManyPages, false));
    corpora.push_back(DngLike(folder));
    corpora.push_back(ManyPages(folder, sizes.BigTiffPages, true));
    return corpora;
}

}  // namespace Bench
