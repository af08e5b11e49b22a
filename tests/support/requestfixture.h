// The fixture of the value-request tests through the exports of the built
// plugin: requests as a host makes them, each checked for leaving no file
// descriptor or handle open behind it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/utf8.h"
#include "tests/support/pluginhost.h"
#include "tools/tiffbuilder/tiffbuilder.h"
#include "tests/support/writtenforms.h"
#include "tiffdata/tags.h"

namespace TestSupport {

using TiffBuilder::TBytes;
using TiffBuilder::TTiffBuilder;

namespace Tag = TiffData::Tag;

inline constexpr int32_t kEmpty = -3;  // ft_fieldempty
inline constexpr uint8_t kUntouched = 0xAA;

// A one-directory image: RGB, 8 bits a sample, LZW, 300 by 150 dots.
inline TTiffBuilder Image(int32_t width, int32_t height, bool bigEndian = false, bool bigTiff = false)
{
    TTiffBuilder b(bigEndian, bigTiff);
    b.RgbPage(b.AddIfd(), {.Width = static_cast<uint32_t>(width),
                           .Height = static_cast<uint32_t>(height),
                           .Compression = 5,
                           .YResolution = {150, 1}});
    return b;
}

inline TBytes Tiff(int32_t width, int32_t height) { return Image(width, height).Build(); }

inline std::u16string Wide(const std::string& utf8) { return Platform::Utf8ToUtf16(utf8); }

struct TAnswer {
    int32_t Result = 0;
    std::array<uint8_t, 64> Buffer{};

    // The leading bytes are exactly `expected` and the rest is untouched.
    ::testing::AssertionResult Wrote(const TBytes& expected) const
    {
        for (size_t k = 0; k < Buffer.size(); ++k) {
            const uint8_t want = k < expected.size() ? expected[k] : kUntouched;
            if (Buffer[k] != want)
                return ::testing::AssertionFailure()
                       << "byte " << k << " is " << int{Buffer[k]} << ", expected " << int{want};
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Untouched() const { return Wrote({}); }
};

class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Host.Loaded()) << Host.Error(); }

    // ContentGetValueW with the name in UTF-16.
    TAnswer Ask(const std::string& name, int32_t field, int32_t maxlen = 64, int32_t flags = 0)
    {
        const std::u16string wide = Wide(name);
        return Request(name, [&](void* buffer) {
            return Host.GetValueW(wide.c_str(), field, 0, buffer, maxlen, flags);
        });
    }

    // ContentGetValue with the name as 8-bit text.
    TAnswer AskAnsi(const std::string& name, int32_t field, int32_t maxlen = 64, int32_t flags = 0)
    {
        return Request(name, [&](void* buffer) {
            return Host.GetValue(name.c_str(), field, 0, buffer, maxlen, flags);
        });
    }

    // The Width field, or nothing when the answer is not a 32-bit number.
    std::optional<int32_t> Width(const std::string& name)
    {
        const TAnswer a = Ask(name, 0);
        if (a.Result != 1)
            return std::nullopt;
        int32_t w = 0;
        std::memcpy(&w, a.Buffer.data(), sizeof w);
        return w;
    }

    template <typename F>
    TAnswer Request(const std::string& name, F call)
    {
        TAnswer a;
        a.Buffer.fill(kUntouched);
        const TOpenFileCheck check(name);
        a.Result = call(a.Buffer.data());
        EXPECT_TRUE(check.NothingLeftOpen()) << "a file stayed open after asking " << name;
        return a;
    }

    TestSupport::TPluginHost& Host = TestSupport::BuiltPlugin();
    TestSupport::TTempDir Dir;
};

// Changes the working folder for the length of a test.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const std::string& path) : Saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(PathOf(path));
    }
    ~TWorkingFolder() { std::filesystem::current_path(Saved); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
    std::filesystem::path Saved;
};

}  // namespace TestSupport
