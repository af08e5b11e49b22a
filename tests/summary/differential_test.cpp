// The analysis over the library's directory reader against the same
// analysis over the plain reader kept as its oracle
// (tests/support/plainanalysis.h): generated TIFF, BigTIFF, DNG and HD Photo
// files, and mutations of them, analysed over memory streams; every field of
// the two records, Valid included, must be the same. The plain reader walks
// every chain to its end, so the library reader's early stop at a loaded
// sub-directory, and the walks the analysis makes again before a read where
// the stream stands, are held to whole walks. A difference fails with the
// input's seed, recipe and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "summary/analysis.h"
#include "summary/analysis_impl.h"
#include "summary/picmeta.h"
#include "tests/support/plainanalysis.h"
#include "tests/support/randombytes.h"
#include "tests/support/records.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/ifdreader.h"
#include "tiffdata/stream.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;
using TiffData::Code;
using TiffData::TFieldType;

namespace {

using Summary::TPicmeta;
using TestSupport::Put;
using TiffBuilder::TBytes;
using TestSupport::TRandom;
using TestSupport::Hex;
using TiffBuilder::TTiffBuilder;
using TiffData::TMemoryStream;

struct TInput {
    uint64_t Seed = 0;
    std::string Recipe;
    TBytes Bytes;
    std::vector<uint64_t> DirOffsets;  // where the directories stand, for mutations
    bool Selects = false;              // a DNG preview with SubIFDs: the main image is looked for
};

void Append(TBytes& bytes, uint64_t value, int width, bool bigEndian)
{
    bytes.resize(bytes.size() + static_cast<size_t>(width));
    Put(bytes, bytes.size() - static_cast<size_t>(width), value, width, bigEndian);
}

// A BigTIFF directory of inline values, written at the end of the bytes.
void AppendBigTiffDir(TBytes& bytes, bool bigEndian, const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries)
{
    Append(bytes, entries.size(), 8, bigEndian);
    for (const auto& [tag, type, value] : entries) {
        Append(bytes, tag, 2, bigEndian);
        Append(bytes, type, 2, bigEndian);
        Append(bytes, 1, 8, bigEndian);
        // Inline values stand left-justified in the field, in file order.
        const int width = type == Code(TFieldType::Short) ? 2 : 4;
        Append(bytes, value, width, bigEndian);
        Append(bytes, 0, 8 - width, bigEndian);
    }
    Append(bytes, 0, 8, bigEndian);
}

// Bytes per SubIFDs value of the types the recipes pick.
int ValueWidth(uint16_t type)
{
    if (type == Code(TFieldType::Short))
        return 2;
    return type == Code(TFieldType::Long) || type == Code(TFieldType::Ifd) ? 4 : 8;
}

// ---------------------------------------------------------------------------
// Generation.

// The tags of one directory as the builder writes them, counted so that the
// index of the SubIFDs entry is known for patching its values.
class TDirWriter {
public:
    TDirWriter(TTiffBuilder& b, int dir, TRandom& rnd, std::ostringstream& recipe)
        : B(b), Dir(dir), Rnd(rnd), Recipe(recipe)
    {
    }

    int Entries() const { return Count; }

    // A number of one of the usual integer types, or out of line where a
    // seek to it fails (BigTIFF), so that it reads where the stream stands.
    void Integer(uint16_t tag, uint32_t value)
    {
        ++Count;
        const uint64_t kind = Rnd.Below(20);
        if (kind == 0 && B.BigTiff) {
            B.Raw(Dir, tag, Code(TFieldType::Long), Rnd.Pick<uint64_t>({3, 5}), (uint64_t{1} << 63) | Rnd.Below(64));
            Recipe << " " << tag << "@unseekable";
        } else if (kind == 1) {
            B.Long(Dir, tag, {value, value, value});  // out of line in a classic file
        } else if (kind < 8 && value <= 0xFFFF) {
            B.Short(Dir, tag, {static_cast<uint16_t>(value)});
        } else if (kind == 8) {
            B.Rational(Dir, tag, {{value, Rnd.Pick<uint32_t>({1, 2, 3, 0})}});
        } else {
            B.Long(Dir, tag, {value});
        }
    }

    void Resolution(uint16_t tag)
    {
        ++Count;
        const uint64_t kind = Rnd.Below(10);
        const uint32_t num = Rnd.Pick<uint32_t>({72, 300, 301, 303, 1, 0, 0xFFFFFFFFu, 0x80000000u,
                                                 static_cast<uint32_t>(Rnd.Next())});
        const uint32_t den = Rnd.Pick<uint32_t>({1, 2, 3, 0, 113653537u, static_cast<uint32_t>(Rnd.Next())});
        if (kind < 6)
            B.Rational(Dir, tag, {{num, den}});
        else if (kind == 6)
            B.Rational(Dir, tag, {{num, den}}, Code(TFieldType::SRational));
        else if (kind == 7)
            B.Short(Dir, tag, {static_cast<uint16_t>(num)});
        else if (kind == 8 && B.BigTiff)
            B.Raw(Dir, tag, Code(TFieldType::Rational), 2, (uint64_t{1} << 63) | Rnd.Below(64));
        else
            B.Long(Dir, tag, {num});
    }

    void Float(uint16_t tag)
    {
        ++Count;
        const uint64_t bits = Rnd.Pick<uint64_t>({0x42900000u /* 72.0f */, 0x7F800000u, 0x7FC00001u, 0x4F000000u,
                                                  Rnd.Next() & 0xFFFFFFFFu});
        if (Rnd.Percent(50))
            B.Long(Dir, tag, {static_cast<uint32_t>(bits)}, Code(TFieldType::Float));
        else if (Rnd.Percent(50))
            B.Long8(
                Dir, tag,
                {Rnd.Pick<uint64_t>({0x4052000000000000ull, 0x7FF0000000000000ull, 0x41E0000000000000ull, Rnd.Next()})},
                Code(TFieldType::Double));
        else
            B.Rational(Dir, tag, {{static_cast<uint32_t>(bits), 1}});
    }

    void Bytes(uint16_t tag, const TBytes& values, uint16_t type = Code(TFieldType::Byte))
    {
        ++Count;
        B.Bytes(Dir, tag, values, type);
    }

    void Raw(uint16_t tag, uint16_t type, uint64_t count, uint64_t field)
    {
        ++Count;
        B.Raw(Dir, tag, type, count, field);
    }

    void Triple(uint16_t tag, uint16_t v)
    {
        ++Count;
        B.Short(Dir, tag, {v, v, v});
    }

private:
    TTiffBuilder& B;
    int Dir;
    TRandom& Rnd;
    std::ostringstream& Recipe;
    int Count = 0;
};

// The tags of an image directory, in an order that is not always sorted,
// with junk entries before them at times, more than the reader keeps. True
// when a NewSubfileType above 0 was written.
bool ImageTags(TDirWriter& w, TRandom& rnd, std::ostringstream& recipe, bool isSub, int nstPercent)
{
    bool reduced = false;
    if (rnd.Percent(isSub ? 5 : 8)) {
        const int junk = rnd.Int(250, 320);
        for (int k = 0; k < junk; ++k)
            w.Integer(static_cast<uint16_t>(1000 + k), static_cast<uint32_t>(k));
        recipe << " (" << junk << " junk entries first)";
    }
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (rnd.Percent(30)) {
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[rnd.Index(i)]);
    }
    for (const int k : order) {
        switch (k) {
        case 0:
            if (rnd.Percent(nstPercent)) {
                const uint32_t type = rnd.Pick<uint32_t>({0, 0, 1, 1, 1, 2, 0xFFFFFFFFu, 0x80000000u});
                w.Integer(Tag::NewSubfileType, type);
                reduced = static_cast<int32_t>(type) > 0;
                recipe << " NST=" << static_cast<int32_t>(type);
            }
            break;
        case 1:
            if (rnd.Percent(92))
                w.Integer(Tag::ImageWidth, rnd.Pick<uint32_t>({640, 1, 0, 65535, 100000, 0x80000000u}));
            break;
        case 2:
            if (rnd.Percent(92))
                w.Integer(Tag::ImageLength, rnd.Pick<uint32_t>({480, 1, 0, 65535, 100000}));
            break;
        case 3:
            if (rnd.Percent(30))
                w.Triple(Tag::BitsPerSample, static_cast<uint16_t>(rnd.Pick<uint32_t>({8, 16, 1})));
            else if (rnd.Percent(70))
                w.Integer(Tag::BitsPerSample, rnd.Pick<uint32_t>({1, 8, 12, 16, 32, 0}));
            break;
        case 4:
            if (rnd.Percent(85))
                w.Integer(Tag::Compression, rnd.Pick<uint32_t>({1, 5, 6, 7, 8, 32773, 34712, 34892, 65000}));
            break;
        case 5:
            if (rnd.Percent(85))
                w.Integer(Tag::Photometric, rnd.Pick<uint32_t>({0, 1, 2, 3, 4, 5, 6, 8, 32803, 34892, 9}));
            break;
        case 6:
            if (rnd.Percent(80))
                w.Integer(Tag::SamplesPerPixel, rnd.Pick<uint32_t>({1, 3, 4, 0}));
            break;
        case 7:
            if (rnd.Percent(80))
                w.Resolution(Tag::XResolution);
            break;
        case 8:
            if (rnd.Percent(80))
                w.Resolution(Tag::YResolution);
            break;
        default:
            if (rnd.Percent(15))
                w.Integer(static_cast<uint16_t>(rnd.Next()), static_cast<uint32_t>(rnd.Next()));
            break;
        }
    }
    return reduced;
}

// HD Photo's own tags, all five or all but one.
void HdPhotoTags(TDirWriter& w, TRandom& rnd, std::ostringstream& recipe)
{
    const int missing = rnd.Percent(20) ? rnd.Int(0, 4) : -1;
    recipe << " HD Photo tags" << (missing >= 0 ? " but one" : "");
    if (missing != 0)
        w.Integer(Tag::HdImageWidth, rnd.Pick<uint32_t>({1024, 3, 0}));
    if (missing != 1)
        w.Integer(Tag::HdImageHeight, rnd.Pick<uint32_t>({768, 5, 0}));
    if (missing != 2) {
        TBytes guid = {0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c};
        guid[15] = static_cast<uint8_t>(rnd.Int(0, 0x30));
        if (rnd.Percent(10))
            guid.pop_back();  // 15 bytes: not a pixel format
        w.Bytes(Tag::HdPixelFormat, guid, Code(rnd.Percent(90) ? TFieldType::Byte : TFieldType::Undefined));
    }
    if (missing != 3)
        w.Integer(Tag::HdImageOffset, 1234);
    if (missing != 4)
        w.Integer(Tag::HdImageByteCount, 5678);
    if (rnd.Percent(70))
        w.Float(Tag::HdWidthResolution);
    if (rnd.Percent(70))
        w.Float(Tag::HdHeightResolution);
}

// Where the SubIFDs values stand and how they are read.
enum class TValuesAt { Inline, OutOfLine, AfterTheWalk, PastTheEnd };

TInput RandomImage(uint64_t seed)
{
    TRandom rnd(seed);
    TInput in;
    in.Seed = seed;
    const bool bigEndian = rnd.Percent(50);
    const bool bigTiff = rnd.Percent(40);
    TTiffBuilder b(bigEndian, bigTiff);
    std::ostringstream recipe;
    recipe << (bigTiff ? "BigTIFF" : "classic") << (bigEndian ? " MM" : " II");
    if (rnd.Percent(12)) {
        const uint16_t version = rnd.Pick<uint16_t>({0x4F52, 0x5352, 0x01BC, 0x2A00, 7});
        b.Version(version);
        recipe << " version 0x" << std::hex << version << std::dec;
    }
    if (!bigTiff && rnd.Percent(8)) {
        b.Cr2Marker();
        recipe << " CR2";
    }

    const int kind = static_cast<int>(rnd.Below(100));
    const bool dng = kind < 55;
    const bool hdPhoto = kind >= 55 && kind < 70;

    // The main chain.
    const int first = b.AddIfd();
    TDirWriter w(b, first, rnd, recipe);
    recipe << "; first:";
    const bool reduced = ImageTags(w, rnd, recipe, false, dng ? 85 : 30);
    if (dng) {
        if (rnd.Percent(90))
            w.Bytes(Tag::DngVersion, {1, 4, 0, 0});
        else
            w.Raw(Tag::DngVersion, Code(TFieldType::Short), rnd.Pick<uint64_t>({3, 4}), 0x00010004);
        recipe << " DNGVersion";
    }
    if (hdPhoto || (dng && rnd.Percent(10)))
        HdPhotoTags(w, rnd, recipe);

    // SubIFDs: its values are patched in once the layout is known.
    int subIfdsAt = -1;
    uint16_t subType = 0;
    int subCount = 0;
    int subDirs = 0;
    TValuesAt valuesAt = TValuesAt::Inline;
    if (dng && rnd.Percent(90)) {
        subDirs = rnd.Pick<int>({0, 1, 2, 3, 3, 5});
        subCount = rnd.Pick<int>({1, 1, 2, 2, 3, 4, 6, 30});
        if (rnd.Percent(2))
            subCount = rnd.Int(1200, 1500);  // thousands of offsets, each loaded in turn
        const uint16_t shortType = Code(TFieldType::Short);
        const uint16_t longType = Code(TFieldType::Long);
        const uint16_t ifdType = Code(TFieldType::Ifd);
        const uint16_t long8Type = Code(TFieldType::Long8);
        subType =
            bigTiff
                ? rnd.Pick<uint16_t>({long8Type, Code(TFieldType::Ifd8), longType, ifdType, shortType})
                : rnd.Pick<uint16_t>({longType, ifdType, longType, shortType, Code(TFieldType::Rational), long8Type});
        const int size = ValueWidth(subType);
        if (subCount * size <= (bigTiff ? 8 : 4))
            valuesAt = TValuesAt::Inline;
        else if (bigTiff && rnd.Percent(35))
            valuesAt = TValuesAt::AfterTheWalk;
        else
            valuesAt = rnd.Percent(95) ? TValuesAt::OutOfLine : TValuesAt::PastTheEnd;
        subIfdsAt = w.Entries();
        in.Selects = reduced;
        w.Raw(Tag::SubIFDs, subType, static_cast<uint64_t>(subCount), 0);
        recipe << " SubIFDs x" << subCount << " type " << subType
               << (valuesAt == TValuesAt::AfterTheWalk ? " read where the walk ended"
                   : valuesAt == TValuesAt::PastTheEnd ? " past the end"
                                                       : "");
    }

    // More directories in the main chain; the last one is written last, so
    // that values appended to the file stand right behind its next offset.
    const int more = rnd.Pick<int>({0, 0, 1, 2, 3});
    std::vector<int> chain = {first};
    for (int k = 0; k < more; ++k) {
        const int d = b.AddIfd();
        chain.push_back(d);
        if (rnd.Percent(15))
            continue;  // an empty directory in the chain
        TDirWriter m(b, d, rnd, recipe);
        m.Integer(Tag::ImageWidth, 32);
        m.Integer(Tag::ImageLength, 32);
    }

    // The sub-directories, outside the chain, some chained among themselves.
    std::vector<int> subs;
    for (int k = 0; k < subDirs; ++k) {
        const int d = b.AddSubIfd();
        subs.push_back(d);
        recipe << "; sub " << k << ":";
        if (rnd.Percent(8)) {
            recipe << " empty";
            continue;
        }
        TDirWriter s(b, d, rnd, recipe);
        ImageTags(s, rnd, recipe, true, 70);
    }
    for (size_t k = 0; k < subs.size(); ++k) {
        if (rnd.Percent(15)) {
            const int target = subs[rnd.Index(subs.size())];
            b.NextDir(subs[k], target);
            recipe << "; sub " << k << " -> sub at " << target;
        }
    }
    if (rnd.Percent(15) && chain.size() > 1) {
        b.NextDir(chain.back(), chain[rnd.Index(chain.size())]);
        recipe << "; main chain loops";
    }
    // Written last: the last directory of the main chain.
    if (valuesAt == TValuesAt::AfterTheWalk) {
        const int d = b.AddIfd();
        chain.push_back(d);
        b.Short(d, Tag::ImageWidth, {16});  // inline: nothing stands behind its next offset
        b.NextOffset(d, 0);
    }

    in.Bytes = b.Build();
    for (size_t d = 0; d < chain.size() + subs.size(); ++d)
        in.DirOffsets.push_back(b.OffsetOf(static_cast<int>(d)));

    if (subIfdsAt >= 0) {
        // The sub-directory offsets, and a few that cannot be loaded.
        std::vector<uint64_t> values;
        for (int k = 0; k < subCount; ++k) {
            uint64_t v = 0;
            if (!subs.empty() && rnd.Percent(80))
                v = b.OffsetOf(subs[static_cast<size_t>(k) % subs.size()]);
            else
                v = rnd.Pick<uint64_t>({0, 3, 7, in.Bytes.size() + 100, b.OffsetOf(first), b.OffsetOf(first) + 2,
                                        0xFFFFFFFFu, uint64_t{1} << 40, (uint64_t{1} << 63) | 16});
            values.push_back(v);
        }
        // Read where the stream stands, an offset that cannot be sought to
        // reads its directory there too.
        if (valuesAt == TValuesAt::AfterTheWalk && rnd.Percent(40))
            values[rnd.Index(std::min<size_t>(values.size(), 3))] = (uint64_t{1} << 63) | 16;
        const int width = ValueWidth(subType);
        const int fieldWidth = bigTiff ? 8 : 4;
        const uint64_t fieldAt = b.OffsetOf(first) + (bigTiff ? 8 : 2) + static_cast<uint64_t>(subIfdsAt) * (bigTiff ? 20 : 12) +
                                 (bigTiff ? 12 : 8);
        TBytes encoded;
        for (const uint64_t v : values) {
            if (subType == Code(TFieldType::Rational)) {
                Append(encoded, v, 4, bigEndian);  // a RATIONAL v/1
                Append(encoded, 1, 4, bigEndian);
            } else {
                Append(encoded, v, width, bigEndian);
            }
        }
        switch (valuesAt) {
        case TValuesAt::Inline:
            for (size_t k = 0; k < encoded.size(); ++k)
                in.Bytes[static_cast<size_t>(fieldAt + k)] = encoded[k];
            break;
        case TValuesAt::OutOfLine:
            Put(in.Bytes, fieldAt, in.Bytes.size(), fieldWidth, bigEndian);
            in.Bytes.insert(in.Bytes.end(), encoded.begin(), encoded.end());
            break;
        case TValuesAt::AfterTheWalk: {
            // A seek to the values fails; they are read where the stream
            // stands: counting them reads on from behind the main chain's
            // last next offset, then the offsets are read after those.
            Put(in.Bytes, fieldAt, (uint64_t{1} << 63) | rnd.Below(1 << 16), fieldWidth, bigEndian);
            for (int k = 0; k < subCount; ++k) {
                Append(in.Bytes, 1, subType == Code(TFieldType::Rational) ? 4 : width, bigEndian);
                if (subType == Code(TFieldType::Rational))
                    Append(in.Bytes, 1, 4, bigEndian);
            }
            in.Bytes.insert(in.Bytes.end(), encoded.begin(), encoded.end());
            // Where an offset that cannot be sought to is read from.
            if (rnd.Percent(60)) {
                AppendBigTiffDir(in.Bytes, bigEndian,
                                 {{Tag::NewSubfileType, Code(TFieldType::Long), rnd.Pick<uint32_t>({0, 1})},
                                  {Tag::ImageWidth, Code(TFieldType::Short), 555},
                                  {Tag::ImageLength, Code(TFieldType::Short), 666}});
                recipe << ", then a directory";
            }
            break;
        }
        case TValuesAt::PastTheEnd:
            Put(in.Bytes, fieldAt, in.Bytes.size() + 64, fieldWidth, bigEndian);
            break;
        }
    }
    in.Recipe = recipe.str();
    return in;
}

// Flips, overwrites and truncations, half of them aimed at the directories.
void Mutate(TRandom& rnd, TInput& in)
{
    in.Recipe += TestSupport::Mutate(rnd, in.Bytes, in.DirOffsets, 40);
}

// ---------------------------------------------------------------------------
// Comparison.

struct TOutcome {
    bool Result = false;
    TPicmeta Info;
};

template <typename Analyze>
TOutcome Analyse(const TBytes& bytes, Analyze analyze)
{
    TMemoryStream stream(bytes);
    TOutcome o;
    o.Result = analyze(stream, o.Info);
    return o;
}

// How the two outcomes differ, or nothing.
std::optional<std::string> Difference(const TOutcome& ref, const TOutcome& opt)
{
    if (ref.Result == opt.Result && ref.Info == opt.Info)
        return std::nullopt;
    return "reference: " + std::string(ref.Result ? "true" : "false") + ", " + TestSupport::DescribeRecord(ref.Info) +
           "\n  optimised: " + std::string(opt.Result ? "true" : "false") + ", " +
           TestSupport::DescribeRecord(opt.Info);
}

// What a run exercised, so that a generator that drifts into trivial inputs fails.
struct TCoverage {
    int Valid = 0;
    int Dng = 0;
    int Selecting = 0;  // a DNG preview with SubIFDs
    int HdPhoto = 0;
    int Mismatches = 0;
};

// The library's reader with its header index keeping every field from the
// first: the files here are too small to reach the fields it leaves out, so
// that without this they would never be read from the index.
class TIndexingReader : public TiffData::TDirectoryReader {
public:
    TIndexingReader() { IndexEveryHeader(); }
};

bool AnalyzeIndexingEverything(TiffData::TByteStream& stream, TPicmeta& info)
{
    return Summary::AnalyzeImageWith<TIndexingReader>(stream, info);
}

std::optional<std::string> Compare(const TInput& in, TCoverage& coverage)
{
    const TOutcome ref = Analyse(in.Bytes, TestSupport::AnalyzeWithPlainReader);
    coverage.Valid += ref.Result ? 1 : 0;
    coverage.Dng += ref.Info.Format == u"DNG" ? 1 : 0;
    coverage.HdPhoto += ref.Info.Format == u"HDP" ? 1 : 0;
    coverage.Selecting += ref.Info.Format == u"DNG" && in.Selects ? 1 : 0;
    std::optional<std::string> diff = Difference(ref, Analyse(in.Bytes, Summary::AnalyzeImage));
    if (!diff) {
        diff = Difference(ref, Analyse(in.Bytes, AnalyzeIndexingEverything));
        if (diff)
            *diff += "\n  (with the header index keeping every field)";
    }
    if (!diff)
        return std::nullopt;
    ++coverage.Mismatches;
    std::ostringstream s;
    s << *diff << "\n  seed " << in.Seed << ": " << in.Recipe << "\n  " << in.Bytes.size()
      << " bytes: " << (in.Bytes.size() <= 4096 ? Hex(in.Bytes) : "(regenerate from the seed)");
    return s.str();
}

void RunSeeds(uint64_t first, int n, int mutatePercent, TCoverage& coverage)
{
    int reported = 0;
    for (int k = 0; k < n; ++k) {
        const uint64_t seed = first + static_cast<uint64_t>(k);
        TInput in = RandomImage(seed);
        TRandom rnd(seed ^ 0x2545F4914F6CDD1Dull);
        if (rnd.Percent(mutatePercent))
            Mutate(rnd, in);
        if (const auto mismatch = Compare(in, coverage); mismatch && reported++ < 5)
            ADD_FAILURE() << *mismatch;
    }
}

TEST(AnalysisDifferential, GeneratedImagesGiveTheSameRecords)
{
    TCoverage coverage;
    RunSeeds(1, 1500, 0, coverage);
    EXPECT_EQ(coverage.Mismatches, 0);
    EXPECT_GT(coverage.Valid, 1000);
    EXPECT_GT(coverage.Dng, 500);
    EXPECT_GT(coverage.HdPhoto, 60);
    EXPECT_GT(coverage.Selecting, 180);
}

TEST(AnalysisDifferential, MutatedImagesGiveTheSameRecords)
{
    TCoverage coverage;
    RunSeeds(700000, 1500, 100, coverage);
    EXPECT_EQ(coverage.Mismatches, 0);
    EXPECT_GT(coverage.Valid, 500);
    EXPECT_GT(coverage.Dng, 220);
}

// The comparison itself notices a difference: the library's reader over
// other bytes than the plain one.
TEST(AnalysisDifferential, ADifferenceIsReported)
{
    TTiffBuilder b;
    const int d = b.AddIfd();
    b.Short(d, Tag::ImageWidth, {640});
    b.Short(d, Tag::ImageLength, {480});
    const TBytes bytes = b.Build();
    TBytes other = bytes;
    other[8 + 2 + 8] = 0x81;  // ImageWidth 641
    const auto diff = Difference(Analyse(bytes, TestSupport::AnalyzeWithPlainReader), Analyse(other, Summary::AnalyzeImage));
    ASSERT_TRUE(diff.has_value());
    EXPECT_NE(diff->find("reference: true, Valid true, Width 640, Height 480,"), std::string::npos) << *diff;
    EXPECT_NE(diff->find("optimised: true, Valid true, Width 641, Height 480,"), std::string::npos) << *diff;
}

// ---------------------------------------------------------------------------
// Shapes that reach each way the optimised selection reads the SubIFDs
// offsets, with the record the layout calls for; both analyses must give it.

struct TShape {
    std::string Name;
    TBytes Bytes;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Frames = 0;
    int32_t BitsPerSample = 0;
    int32_t Photometric = 0;
    std::string Compression;
};

constexpr uint64_t kUnseekable = uint64_t{1} << 63;

// A BigTIFF DNG preview (NewSubfileType 1, 16 x 16) whose SubIFDs, LONG8,
// point at the given sub-directories by index (-1: past the end); subTypes
// gives each sub-directory's NewSubfileType (-1: absent, -2: out of line
// where a seek fails) and its size is 100 + its index by 200 + its index.
// The SubIFDs values stand out of line, or, with atWalkEnd, have a value
// offset that cannot be sought to, so that every value is read where the
// stream stands: counting them reads one value per SubIFDs value from the
// end of the main chain's walk (behind its last next offset), and the
// offsets are read after those. There stand as many 1s, then the offsets.
//
// A value of -3 is an offset that cannot be sought to: that sub-directory
// is read where the stream stands. With decoy, a directory (NewSubfileType
// 0, 555 x 666) follows the offsets.
TBytes DngWithSubs(const std::vector<int>& subTypes, const std::vector<int>& values, bool atWalkEnd,
                   const TBytes& subExtra = {}, bool decoy = false)
{
    TTiffBuilder b(false, true);
    const int first = b.AddIfd();
    b.Long(first, Tag::NewSubfileType, {1});
    b.Short(first, Tag::ImageWidth, {16});
    b.Short(first, Tag::ImageLength, {16});
    b.Bytes(first, Tag::DngVersion, {1, 4, 0, 0});
    b.Raw(first, Tag::SubIFDs, Code(TFieldType::Long8), values.size(), 0);  // entry 4
    std::vector<int> subs;
    for (size_t k = 0; k < subTypes.size(); ++k) {
        const int d = b.AddSubIfd();
        subs.push_back(d);
        if (!subExtra.empty())
            b.Bytes(d, 700, subExtra, 4);  // LONG values written out of line first
        if (subTypes[k] >= 0)
            b.Long(d, Tag::NewSubfileType, {static_cast<uint32_t>(subTypes[k])});
        else if (subTypes[k] == -2)
            b.Raw(d, Tag::NewSubfileType, Code(TFieldType::Long), 3,
                  kUnseekable);  // three LONGs, read where the walk ends
        b.Short(d, Tag::ImageWidth, {static_cast<uint16_t>(100 + k)});
        b.Short(d, Tag::ImageLength, {static_cast<uint16_t>(200 + k)});
        b.Short(d, Tag::BitsPerSample, {12});
    }
    const int last = b.AddIfd();  // the main chain's second and last directory, written last
    b.Short(last, Tag::ImageWidth, {8});
    TBytes bytes = b.Build();
    const uint64_t fieldAt = b.OffsetOf(first) + 8 + 4 * 20 + 12;
    Put(bytes, fieldAt, atWalkEnd ? kUnseekable | 12345 : bytes.size(), 8, false);
    if (atWalkEnd) {
        for (size_t k = 0; k < values.size(); ++k)
            Append(bytes, 1, 8, false);
    }
    for (const int v : values) {
        const uint64_t offset = v == -3 ? kUnseekable | 16 : v < 0 ? bytes.size() + 4096 : b.OffsetOf(subs[static_cast<size_t>(v)]);
        Append(bytes, offset, 8, false);
    }
    if (decoy)
        AppendBigTiffDir(bytes, false,
                         {{Tag::NewSubfileType, Code(TFieldType::Long), 0},
                          {Tag::ImageWidth, Code(TFieldType::Short), 555},
                          {Tag::ImageLength, Code(TFieldType::Short), 666}});
    (void)last;
    return bytes;
}

std::vector<TShape> Shapes()
{
    std::vector<TShape> shapes;
    {
        // 1200 offsets over three previews: each is loaded in turn and the
        // last one loaded stays.
        std::vector<int> values;
        for (int k = 0; k < 1200; ++k)
            values.push_back(k % 3);
        shapes.push_back({"dng_1200_subifds_all_previews", DngWithSubs({1, 1, 1}, values, false), 102, 202, 2, 12, -1, "None"});
        values.resize(301);
        shapes.push_back({"dng_301_subifds_read_where_the_walk_ended", DngWithSubs({1, 1, 1}, values, true), 100, 200, 2, 12,
                          -1, "None"});
    }
    // A preview, then the main image: the second offset, read after the
    // first sub-directory was walked, still comes from where the offsets stand.
    shapes.push_back({"dng_subifds_unseekable_second_is_main", DngWithSubs({1, 0}, {0, 1}, true), 101, 201, 2, 12, -1, "None"});
    shapes.push_back({"dng_subifds_unseekable_absent_type_is_main", DngWithSubs({2, -1, 0}, {0, 1, 2}, true), 101, 201, 2, 12,
                      -1, "None"});
    // The first offset cannot be sought to: that sub-directory is read
    // where reading all the offsets left the stream, behind them.
    shapes.push_back({"dng_first_subifd_unseekable_read_behind_the_offsets", DngWithSubs({1, 0}, {-3, 1}, true, {}, true), 555,
                      666, 2, 1, -1, "None"});
    // The second one cannot be sought to: it is read where the walk of the
    // first sub-directory ended, at the sub-directory written after it.
    shapes.push_back({"dng_second_subifd_unseekable_read_behind_the_first", DngWithSubs({1, 0}, {0, -3}, true, {}, true), 101,
                      201, 2, 12, -1, "None"});
    // The second offset names nothing: that load fails and the selection
    // stops with the reader empty.
    shapes.push_back({"dng_subifd_that_fails_to_load", DngWithSubs({1, 0}, {0, -1, 1}, true), 0, 0, 2, 1, -1, "None"});
    // NewSubfileType of a sub-directory out of line where a seek fails: it
    // is read behind that sub-directory's next offset, at its first values
    // written out of line: 0 makes it the main image, 1 goes on.
    shapes.push_back({"dng_sub_type_read_where_its_walk_ended_0", DngWithSubs({-2, 0}, {0, 1}, false, TBytes(12, 0)), 100,
                      200, 2, 12, -1, "None"});
    shapes.push_back({"dng_sub_type_read_where_its_walk_ended_1",
                      DngWithSubs({-2, 0}, {0, 1}, false, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}), 101, 201, 2, 12, -1,
                      "None"});
    return shapes;
}

class AnalysisShapes : public ::testing::TestWithParam<TShape> {};

TEST_P(AnalysisShapes, BothAnalysesGiveTheRecordTheLayoutCallsFor)
{
    const TShape& s = GetParam();
    const TOutcome ref = Analyse(s.Bytes, TestSupport::AnalyzeWithPlainReader);
    const TOutcome opt = Analyse(s.Bytes, Summary::AnalyzeImage);
    EXPECT_FALSE(Difference(opt, Analyse(s.Bytes, AnalyzeIndexingEverything))) << s.Name << ": the header index";
    EXPECT_EQ(Difference(ref, opt), std::nullopt);
    EXPECT_TRUE(ref.Info.Valid);
    EXPECT_EQ(ref.Info.Format, u"DNG");
    EXPECT_EQ(ref.Info.Width, s.Width);
    EXPECT_EQ(ref.Info.Height, s.Height);
    EXPECT_EQ(ref.Info.Frames, s.Frames);
    EXPECT_EQ(ref.Info.BitsPerSample, s.BitsPerSample);
    EXPECT_EQ(ref.Info.Photometric, s.Photometric);
    EXPECT_EQ(ref.Info.Compression, s.Compression);
}

INSTANTIATE_TEST_SUITE_P(Differential, AnalysisShapes, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<TShape>& p) { return p.param.Name; });

}  // namespace
