// Writes the sample images bundled in samples/: tiny files with a header and
// directories but no pixel data, one for each kind of file picmeta knows.
//   picmeta_samplegen FOLDER          writes them into FOLDER
//   picmeta_samplegen --check FOLDER  exits 1 unless FOLDER holds exactly these bytes
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;

namespace fs = std::filesystem;
using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;

namespace {

struct TSample {
    std::string Name;
    TBytes Bytes;
};

// Compression, photometric and resolution codes as TIFF numbers them.
constexpr uint16_t kNoCompression = 1, kCcittGroup4 = 4, kLzw = 5, kOldJpeg = 6, kJpeg = 7, kPackBits = 32773;
constexpr uint16_t kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kYCbCr = 6, kCfa = 32803;
constexpr uint16_t kInch = 2;

void Describe(TTiffBuilder& b, int dir, uint32_t width, uint32_t height, std::initializer_list<uint16_t> bits,
              uint16_t compression, uint16_t photometric)
{
    b.Long(dir, Tag::ImageWidth, {width});
    b.Long(dir, Tag::ImageLength, {height});
    if (bits.size() != 0)
        b.Short(dir, Tag::BitsPerSample, bits);
    b.Short(dir, Tag::Compression, {compression});
    b.Short(dir, Tag::Photometric, {photometric});
    if (bits.size() > 1)
        b.Short(dir, Tag::SamplesPerPixel, {static_cast<uint16_t>(bits.size())});
}

void Resolution(TTiffBuilder& b, int dir, std::pair<uint32_t, uint32_t> x, std::pair<uint32_t, uint32_t> y)
{
    b.Rational(dir, Tag::XResolution, {x});
    b.Rational(dir, Tag::YResolution, {y});
    b.Short(dir, Tag::ResolutionUnit, {kInch});
}

// An RGB photo, little-endian ("II"), one directory.
TBytes RgbLittleEndian()
{
    TTiffBuilder b;
    const int d = b.AddIfd();
    Describe(b, d, 640, 480, {8, 8, 8}, kNoCompression, kRgb);
    Resolution(b, d, {72, 1}, {72, 1});
    return b.Build();
}

// Three grayscale pages, big-endian ("MM"); the later pages are smaller and
// the vertical resolution is 301/2, halfway between two integers.
TBytes GrayPagesBigEndian()
{
    TTiffBuilder b(true);
    const uint32_t sizes[3][2] = {{200, 300}, {100, 150}, {50, 75}};
    for (const auto& size : sizes) {
        const int d = b.AddIfd();
        Describe(b, d, size[0], size[1], {8}, kLzw, kBlackIsZero);
        Resolution(b, d, {300, 1}, {301, 2});
    }
    return b.Build();
}

// A BigTIFF (version 43, 8-byte offsets), big-endian, 4-bit palette image
// that states no resolution.
TBytes PaletteBigTiff()
{
    TTiffBuilder b(true, true);
    const int d = b.AddIfd();
    Describe(b, d, 1000, 1000, {4}, kPackBits, kPalette);
    return b.Build();
}

// A DNG whose first directory is a small RGB preview (NewSubfileType 1); of
// its two SubIFDs the first is a reduced image, the second the full-size
// raw with a colour filter array.
TBytes DngWithPreview()
{
    TTiffBuilder b;
    const int preview = b.AddIfd();
    const int reduced = b.AddSubIfd();
    const int raw = b.AddSubIfd();
    b.Long(preview, Tag::NewSubfileType, {1});
    Describe(b, preview, 256, 171, {8, 8, 8}, kNoCompression, kRgb);
    b.SubIfds(preview, {reduced, raw});
    b.Bytes(preview, Tag::DngVersion, {1, 4, 0, 0});  // DNGVersion 1.4.0.0
    b.Long(reduced, Tag::NewSubfileType, {1});
    Describe(b, reduced, 1024, 768, {8, 8, 8}, kJpeg, kYCbCr);
    b.Long(raw, Tag::NewSubfileType, {0});
    Describe(b, raw, 4000, 3000, {16}, kJpeg, kCfa);
    Resolution(b, raw, {240, 1}, {240, 1});
    return b.Build();
}

// A Canon CR2 header: "CR" at byte 8 and the first of four directories at
// byte 16.
TBytes CanonCr2()
{
    TTiffBuilder b;
    b.Cr2Marker();
    const int first = b.AddIfd();
    Describe(b, first, 5184, 3456, {8, 8, 8}, kOldJpeg, kRgb);
    Resolution(b, first, {72, 1}, {72, 1});
    for (int k = 0; k < 3; ++k) {
        const int d = b.AddIfd();
        Describe(b, d, 160, 120, {8, 8, 8}, kOldJpeg, kRgb);
    }
    return b.Build();
}

// An Olympus ORF header: version 0x4F52 ("IIRO") instead of 42, 12-bit raw.
TBytes OlympusOrf()
{
    TTiffBuilder b;
    b.Version(0x4F52);
    const int d = b.AddIfd();
    Describe(b, d, 3200, 2400, {12}, kNoCompression, kCfa);
    Resolution(b, d, {314, 1}, {314, 1});
    return b.Build();
}

// An HD Photo file: version 0x01BC, no ImageWidth or ImageLength, size and
// resolution in its own tags and the 24bppBGR pixel format; no Compression
// tag. The image offset and byte count are placeholders (no image data).
TBytes HdPhoto()
{
    TTiffBuilder b;
    b.Version(0x01BC);
    const int d = b.AddIfd();
    b.Bytes(d, Tag::HdPixelFormat, {0x24, 0xc3, 0xdd, 0x6f, 0x03, 0x4e, 0xfe, 0x4b, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c});
    b.Long(d, Tag::HdImageWidth, {1024});
    b.Long(d, Tag::HdImageHeight, {768});
    b.Float(d, Tag::HdWidthResolution, 96.0f);
    b.Float(d, Tag::HdHeightResolution, 96.0f);
    b.Long(d, Tag::HdImageOffset, {0});
    b.Long(d, Tag::HdImageByteCount, {0});
    return b.Build();
}

// A fax page whose ImageLength is 0, so its aspect ratio is infinite; no
// BitsPerSample, so one bit per pixel.
TBytes ZeroHeightFax()
{
    TTiffBuilder b;
    const int d = b.AddIfd();
    Describe(b, d, 640, 0, {}, kCcittGroup4, kWhiteIsZero);
    Resolution(b, d, {200, 1}, {200, 1});
    return b.Build();
}

// Not a TIFF at all: a 1 x 1 Windows bitmap ("BM").
TBytes Bitmap()
{
    TBytes out;
    const auto put = [&out](uint32_t value, int width) {
        for (int k = 0; k < width; ++k)
            out.push_back(static_cast<uint8_t>(value >> (8 * k)));
    };
    out = {'B', 'M'};
    put(58, 4);  // file size
    put(0, 4);
    put(54, 4);  // pixel data offset
    put(40, 4);  // BITMAPINFOHEADER size
    put(1, 4);   // width
    put(1, 4);   // height
    put(1, 2);   // planes
    put(24, 2);  // bits per pixel
    put(0, 4);   // no compression
    put(4, 4);   // image size, the row padded to 4 bytes
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    put(0x00FFFFFF, 4);  // one white pixel and its padding byte
    return out;
}

std::vector<TSample> Samples()
{
    return {
        {"rgb-little-endian.tif", RgbLittleEndian()},
        {"gray-3-pages-big-endian.tif", GrayPagesBigEndian()},
        {"palette-bigtiff.tif", PaletteBigTiff()},
        {"preview-and-subifds.dng", DngWithPreview()},
        {"canon-header.cr2", CanonCr2()},
        {"olympus-header.orf", OlympusOrf()},
        {"hdphoto.wdp", HdPhoto()},
        {"fax-zero-height.tif", ZeroHeightFax()},
        {"not-a-tiff.bmp", Bitmap()},
    };
}

TBytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Check(const fs::path& folder)
{
    int status = 0;
    const std::vector<TSample> samples = Samples();
    for (const TSample& sample : samples) {
        if (ReadFile(folder / sample.Name) != sample.Bytes) {
            std::cerr << (folder / sample.Name).string() << " is not what the generator makes\n";
            status = 1;
        }
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        bool known = false;
        for (const TSample& sample : samples)
            known = known || sample.Name == name;
        if (!known) {
            std::cerr << entry.path().string() << " is not one of the generated samples\n";
            status = 1;
        }
    }
    if (status == 0)
        std::cout << samples.size() << " samples in " << folder.string() << " are up to date\n";
    else
        std::cerr << "regenerate them with: picmeta_samplegen " << folder.string() << '\n';
    return status;
}

int Write(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const TSample& sample : Samples()) {
        std::ofstream out(folder / sample.Name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sample.Bytes.data()), static_cast<std::streamsize>(sample.Bytes.size()));
        if (!out) {
            std::cerr << "cannot write " << (folder / sample.Name).string() << '\n';
            return 1;
        }
        std::cout << (folder / sample.Name).string() << " (" << sample.Bytes.size() << " bytes)\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--check") != 0)
        return Write(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return Check(argv[2]);
    std::cerr << "usage: picmeta_samplegen FOLDER | --check FOLDER\n";
    return 2;
}
