// Reading the target of a Windows symbolic link or junction from its reparse
// data. The data are crafted here in the layout the file system hands out,
// so these cases run on every system, Wine's included, which keeps no links.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/reparse.h"
#include "platform/utf8.h"

namespace {

constexpr uint32_t kSymlink = 0xA000000CU;
constexpr uint32_t kMountPoint = 0xA0000003U;
constexpr uint32_t kDedup = 0x80000013U;  // a reparse point that is no link

void Put16(std::vector<unsigned char>& out, uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

void PutText(std::vector<unsigned char>& out, const std::u16string& text)
{
    for (const char16_t c : text)
        Put16(out, c);
}

// Reparse data: tag, the symbolic link's flags (absent for a junction), the
// substitute and print names in the path buffer, the print name first when
// printFirst is set (the offsets say where each one is).
std::vector<unsigned char> Reparse(uint32_t tag, std::optional<uint32_t> flags, const std::u16string& substitute,
                                   const std::u16string& print, bool printFirst = false)
{
    const auto substituteBytes = static_cast<uint16_t>(substitute.size() * 2);
    const auto printBytes = static_cast<uint16_t>(print.size() * 2);
    std::vector<unsigned char> path;
    uint16_t substituteOffset = 0;
    uint16_t printOffset = 0;
    if (printFirst) {
        PutText(path, print);
        Put16(path, 0);
        substituteOffset = static_cast<uint16_t>(path.size());
        PutText(path, substitute);
        Put16(path, 0);
    } else {
        PutText(path, substitute);
        Put16(path, 0);
        printOffset = static_cast<uint16_t>(path.size());
        PutText(path, print);
        Put16(path, 0);
    }
    std::vector<unsigned char> out;
    Put32(out, tag);
    Put16(out, static_cast<uint16_t>(8 + (flags ? 4 : 0) + path.size()));
    Put16(out, 0);
    Put16(out, substituteOffset);
    Put16(out, substituteBytes);
    Put16(out, printOffset);
    Put16(out, printBytes);
    if (flags)
        Put32(out, *flags);
    out.insert(out.end(), path.begin(), path.end());
    return out;
}

std::string Target(const std::vector<unsigned char>& data, const std::u16string& link)
{
    return Platform::Utf16ToUtf8(Platform::ReparseTarget(data.data(), data.size(), link));
}

TEST(ReparseTarget, AbsoluteTargetsInTheLiteralForm)
{
    const struct {
        std::vector<unsigned char> Data;
        std::string Expected;
    } cases[] = {
        // mklink's absolute link: the object manager's \??\ and the plain print name.
        {Reparse(kSymlink, 0, u"\\??\\C:\\data\\a.tif", u"C:\\data\\a.tif"), "\\\\?\\C:\\data\\a.tif"},
        // A link to a network share.
        {Reparse(kSymlink, 0, u"\\??\\UNC\\server\\share\\a.tif", u"\\\\server\\share\\a.tif"),
         "\\\\?\\UNC\\server\\share\\a.tif"},
        // A junction: no flags word before its path buffer.
        {Reparse(kMountPoint, std::nullopt, u"\\??\\C:\\data", u"C:\\data"), "\\\\?\\C:\\data"},
        {Reparse(kMountPoint, std::nullopt, u"\\??\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\data", u""),
         "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\data"},
        // The substitute name after the print name: the offsets are followed.
        {Reparse(kSymlink, 0, u"\\??\\D:\\b.tif", u"D:\\b.tif", true), "\\\\?\\D:\\b.tif"},
        {Reparse(kMountPoint, std::nullopt, u"\\??\\E:\\x", u"E:\\x", true), "\\\\?\\E:\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Target(c.Data, u"C:\\links\\link"), c.Expected);
}

TEST(ReparseTarget, RelativeTargetsCountFromTheLinksFolder)
{
    const struct {
        std::u16string Link;
        std::u16string Relative;
        std::string Expected;
    } cases[] = {
        // Plain names: the system resolves "..".
        {u"C:\\links\\link", u"..\\data\\a.tif", "C:\\links\\..\\data\\a.tif"},
        {u"C:/links/link", u"a.tif", "C:/links/a.tif"},
        {u"links\\link", u"a.tif", "links\\a.tif"},
        {u"link", u"a.tif", "a.tif"},         // in the working folder
        {u"C:link", u"a.tif", "C:a.tif"},     // in drive C's working folder
        {u"C:\\links\\link", u"\\data\\a.tif", "C:\\data\\a.tif"},  // from the drive's root
        // Literal names (long names get "\\?\"): "." and ".." resolved here.
        {u"\\\\?\\C:\\x\\links\\link", u"..\\data\\.\\a.tif", "\\\\?\\C:\\x\\data\\a.tif"},
        {u"\\\\?\\C:\\x\\links\\link", u"sub\\..\\a.tif", "\\\\?\\C:\\x\\links\\a.tif"},
        {u"\\\\?\\C:\\link", u"..\\..\\a.tif", "\\\\?\\C:\\a.tif"},  // never above the root
        {u"\\\\?\\UNC\\server\\share\\link", u"..\\a.tif", "\\\\?\\UNC\\server\\share\\a.tif"},
        {u"\\\\?\\UNC\\server\\share\\dir\\link", u"..\\..\\a.tif", "\\\\?\\UNC\\server\\share\\a.tif"},
        {u"\\\\?\\C:\\x\\links\\link", u"\\data\\a.tif", "\\\\?\\C:\\data\\a.tif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Target(Reparse(kSymlink, 1, c.Relative, c.Relative), c.Link), c.Expected)
            << Platform::Utf16ToUtf8(c.Link) << " -> " << Platform::Utf16ToUtf8(c.Relative);
    }
}

TEST(ReparseTarget, OtherReparsePointsAndDamagedDataGiveNoTarget)
{
    const std::vector<unsigned char> link = Reparse(kSymlink, 0, u"\\??\\C:\\a.tif", u"C:\\a.tif");
    EXPECT_EQ(Target(Reparse(kDedup, 0, u"\\??\\C:\\a.tif", u"C:\\a.tif"), u"C:\\l"), "");
    EXPECT_EQ(Target(Reparse(kSymlink, 0, u"", u"C:\\a.tif"), u"C:\\l"), "");  // no substitute name
    // Cut short: inside the header, inside the flags, inside the name.
    for (const size_t size : {size_t{0}, size_t{15}, size_t{19}, size_t{24}}) {
        const std::vector<unsigned char> cut(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(Target(cut, u"C:\\l"), "") << size << " bytes";
    }
    // The whole name but not the print name's terminator: still read.
    const std::vector<unsigned char> noTerminator(link.begin(), link.end() - 2);
    EXPECT_EQ(Target(noTerminator, u"C:\\l"), "\\\\?\\C:\\a.tif");
    EXPECT_EQ(Platform::ReparseTarget(nullptr, 100, u"C:\\l"), u"");
}

}  // namespace
