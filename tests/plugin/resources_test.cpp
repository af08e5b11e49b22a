// A long run of requests through the loaded plugin over good, broken,
// hostile, missing, folder and unopenable names leaves the process as it found it:
// the same open descriptors (handles on Windows) and no more heap in use.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/hostilefiles.h"
#include "tests/support/pluginhost.h"
#include "tests/support/processresources.h"
#include "tests/support/systemfiles.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tiffdata/tags.h"

namespace Tag = TiffData::Tag;

namespace {

using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;

constexpr int kFields = 15;

TBytes Rgb(bool bigEndian, bool bigTiff, int pages)
{
    TTiffBuilder b(bigEndian, bigTiff);
    for (int k = 0; k < pages; ++k)
        b.RgbPage(b.AddIfd(), {.Compression = 5});
    return b.Build();
}

struct TName {
    std::string Path;
    std::u16string Wide;
};

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Host.Loaded()) << Host.Error();
        const TBytes good = Rgb(false, false, 1);

        Add(Dir.Write("good.tif", good));
        Add(Dir.Write("good-be-pages.tif", Rgb(true, false, 3)));
        Add(Dir.Write("good-bigtiff.tif", Rgb(false, true, 2)));
        Add(Dir.Write("not-a-tiff.bmp", std::string("BM6\0\0\0\0\0\0\0" "6\0\0\0(\0\0\0", 18)));
        Add(Dir.Write("empty.tif", TBytes{}));
        // Seven bytes: shorter than any header.
        Add(Dir.Write("seven-bytes.tif", TBytes{'I', 'I', 42, 0, 8, 0, 0}));
        // The good file cut inside its directory.
        Add(Dir.Write("truncated.tif", TBytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))));
        {
            // The first directory's next offset is its own offset.
            TTiffBuilder b = TTiffBuilder(false, false);
            const int d = b.AddIfd();
            b.Long(d, Tag::ImageWidth, {1});
            b.Long(d, Tag::ImageLength, {1});
            b.NextOffset(d, b.OffsetOf(d));
            Add(Dir.Write("loop-to-self.tif", b.Build()));
        }
        {
            // A directory claiming 65,535 entries where the file holds two.
            TTiffBuilder b(false, false);
            const int d = b.AddIfd();
            b.Long(d, Tag::ImageWidth, {1});
            b.Long(d, Tag::ImageLength, {1});
            b.EntryCount(d, 65535);
            Add(Dir.Write("count-past-eof.tif", b.Build()));
        }
        {
            // A BigTIFF directory claiming 2^31 - 1 entries.
            TTiffBuilder b(false, true);
            const int d = b.AddIfd();
            b.Long(d, Tag::ImageWidth, {1});
            b.Long(d, Tag::ImageLength, {1});
            b.EntryCount(d, 0x7FFFFFFF);
            Add(Dir.Write("bigtiff-huge-count.tif", b.Build()));
        }
        Add(Dir.Write("dng-many-subifds.dng", TestSupport::DngManySubIfds(1000).Bytes));
        Add(Dir.Write("dng-subifds-into-chain.dng", TestSupport::DngSubIfdsIntoLongChain(1000).Bytes));
        Add(Dir.Write("falling-empty-run.tif", TestSupport::UnseekableEmptyRun(1000, true).Bytes));
        Add(Dir / "missing.tif");
        std::filesystem::create_directory(Dir / "folder.tif");
        Add(Dir / "folder.tif");
        // A FIFO on POSIX systems, a file held open without sharing on Windows.
        Unopenable = std::make_unique<TestSupport::TUnopenableFile>(Dir / "unopenable.tif");
        if (Unopenable->Ready())
            Add(Dir / "unopenable.tif");
        else
            Notes += "no unopenable name could be made; ";
#if !defined(_WIN32)
        if (::geteuid() != 0) {
            const std::string locked = Dir.Write("locked.tif", good);
            std::filesystem::permissions(locked, std::filesystem::perms::none);
            Add(locked);
        } else {
            Notes += "running as root, which reads files of mode 000: none asked; ";
        }
#endif
    }

    void Add(const std::string& path) { Names.push_back({path, Platform::Utf8ToUtf16(path)}); }

    // One request; every seventh goes through the 8-bit export.
    void Ask(size_t name, int32_t field, bool ansi)
    {
        std::array<uint8_t, 64> buffer{};
        const TName& n = Names[name];
        if (ansi)
            Host.GetValue(n.Path.c_str(), field, 0, buffer.data(), static_cast<int32_t>(buffer.size()), 0);
        else
            Host.GetValueW(n.Wide.c_str(), field, 0, buffer.data(), static_cast<int32_t>(buffer.size()), 0);
    }

    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
    std::unique_ptr<TestSupport::TUnopenableFile> Unopenable;
    std::vector<TName> Names;
    std::string Notes;
};

TEST_F(ResourcesTest, TenThousandRequestsLeaveHandlesAndHeapAsTheyWere)
{
    if (!Notes.empty())
        std::cout << "[   NOTE   ] " << Notes << "\n";
    // Warm-up: every name and field once, so that what stays for the life
    // of the library (the cache record, its name's and texts' storage at
    // their largest, the locale's tables) exists before the count starts.
    for (size_t n = 0; n < Names.size(); ++n)
        for (int32_t field = 0; field < kFields; ++field)
            Ask(n, field, false);
    const int handlesBefore = TestSupport::OpenDescriptorCount();
    const std::optional<int64_t> heapBefore = TestSupport::HeapBytesInUse();

    // Three fields of a name at a time, then the next name: most requests
    // hit the cache, every third one opens and analyses a file.
    constexpr int kRequests = 10000;
    for (int i = 0; i < kRequests; ++i)
        Ask(static_cast<size_t>(i / 3) % Names.size(), i % kFields, i % 7 == 0);
    // The cache back on the name it held when the count started.
    Ask(Names.size() - 1, kFields - 1, false);

    EXPECT_EQ(TestSupport::OpenDescriptorCount(), handlesBefore);
    const std::optional<int64_t> heapAfter = TestSupport::HeapBytesInUse();
    if (!heapBefore || !heapAfter)
        GTEST_SKIP() << "this system's allocator does not tell the heap in use; handles checked only";
    // Headroom for the allocator's own bookkeeping. A leak of the smallest
    // block (32 bytes) on every cache miss alone would show as 100 KiB.
    constexpr int64_t kTolerance = 4096;
    EXPECT_LE(*heapAfter - *heapBefore, kTolerance) << "heap in use before " << *heapBefore << ", after " << *heapAfter;
}

}  // namespace
