// The HD Photo pixel-format table: GUID bytes -> bits per pixel and colour.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "summary/hdphoto.h"

namespace {

using Guid = std::array<uint8_t, 16>;

// Takes the bytes in the order the text gives them, two hex digits each, with no swapping of GUID
// fields: "24c3dd6f..." gives g[0] = 0x24 and g[1] = 0xc3. Text with fewer than 32 digits makes
// substr or stoul throw, which fails the test; characters after the 32nd are ignored.
Guid ParseGuid(const std::string& hex)
{
    Guid g{};
    for (size_t k = 0; k < 16; ++k)
        g[k] = static_cast<uint8_t>(std::stoul(hex.substr(2 * k, 2), nullptr, 16));
    return g;
}

// One line of the reference table. An empty Color means that the format must have no colour name.
struct TRow {
    std::string Hex;
    std::string Name;
    int32_t Bits = 0;
    std::u16string Color;
};

// The reference list of pixel formats, kept beside the sample corpus.
std::vector<TRow> ReadReferenceTable(const std::string& path)
{
    std::vector<TRow> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        TRow row;
        std::string bits;
        std::string color;
        // The order of these reads is the column order of the table. A line that ends after the
        // third column leaves color empty, the same as an empty fourth column.
        std::getline(fields, row.Hex, '\t');
        std::getline(fields, row.Name, '\t');
        std::getline(fields, bits, '\t');
        std::getline(fields, color, '\t');
        // Throws when the column does not start with a number, so a malformed row fails the test
        // instead of counting as 0 bits.
        row.Bits = std::stoi(bits);
        row.Color.assign(color.begin(), color.end());  // the names are ASCII
        rows.push_back(row);
    }
    return rows;
}

TEST(HdPhotoFormats, AgreeWithTheReferenceTable)
{
    const std::string path = std::string(PICMETA_CORPUS_DIR) + "/../hdphoto-pixel-formats.tsv";
    if (!std::ifstream(path))
        GTEST_SKIP() << "reference table not found at " << path;
    const std::vector<TRow> rows = ReadReferenceTable(path);
    // Guards against a table that is empty or cut short, over which the loop below would pass with
    // little or nothing compared.
    ASSERT_GT(rows.size(), 50u);
    for (const TRow& row : rows) {
        const auto format = Summary::FindHdPhotoFormat(ParseGuid(row.Hex));
        ASSERT_TRUE(format.has_value()) << row.Name;
        EXPECT_EQ(format->BitsPerPixel, row.Bits) << row.Name;
        // A null Color and an empty column mean the same thing here. The null case has to be
        // sorted out before the last branch, because a std::u16string must not be built from a
        // null pointer.
        if (row.Color.empty())
            EXPECT_EQ(format->Color, nullptr) << row.Name;
        else if (format->Color == nullptr)
            ADD_FAILURE() << row.Name << " has no colour";
        else
            EXPECT_EQ(std::u16string(format->Color), row.Color) << row.Name;
    }
}

TEST(HdPhotoFormats, KnownGuidsAsTheirBytesStandInTheFile)
{
    const auto bgr = Summary::FindHdPhotoFormat(ParseGuid("24c3dd6f034efe4bb1853d77768dc90c"));
    ASSERT_TRUE(bgr.has_value());
    EXPECT_EQ(bgr->BitsPerPixel, 24);
    ASSERT_NE(bgr->Color, nullptr);
    EXPECT_EQ(std::u16string(bgr->Color), u"RGB");

    const auto rgba = Summary::FindHdPhotoFormat(ParseGuid("2dadc7f58d6add43a7a8a29935261ae9"));
    ASSERT_TRUE(rgba.has_value());
    EXPECT_EQ(rgba->BitsPerPixel, 32);

    // Differs from the first GUID above only in its last byte, 20 for 0c: the depth is again 24,
    // but there is no colour name.
    const auto channels = Summary::FindHdPhotoFormat(ParseGuid("24c3dd6f034efe4bb1853d77768dc920"));
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(channels->BitsPerPixel, 24);
    EXPECT_EQ(channels->Color, nullptr);
}

TEST(HdPhotoFormats, UnknownGuidsHaveNoFormat)
{
    // The 24bppBGR GUID read as a Windows GUID structure (first three fields swapped).
    EXPECT_FALSE(Summary::FindHdPhotoFormat(ParseGuid("6fddc3244e034bfeb1853d77768dc90c")).has_value());
    // The first GUID above with its last byte set to 00: fifteen matching bytes are not enough.
    EXPECT_FALSE(Summary::FindHdPhotoFormat(ParseGuid("24c3dd6f034efe4bb1853d77768dc900")).has_value());
    EXPECT_FALSE(Summary::FindHdPhotoFormat(Guid{}).has_value());
}

}  // namespace
