// Long-path prefixing of names longer than 256 UTF-16 units.
#include <gtest/gtest.h>

#include <string>

#include "plugin/longpath.h"

namespace {

// A name of exactly `length` units that begins with `start`.
std::u16string Name(const std::u16string& start, size_t length)
{
    std::u16string name = start;
    name.resize(length, u'x');
    return name;
}

TEST(ExtendLongPath, ShortNamesStayAsTheyAre)
{
    for (const std::u16string& name : {Name(u"C:\\", 256), Name(u"\\\\server\\share\\", 256), Name(u"C:\\", 1),
                                       std::u16string(), Name(u"/home/", 256)})
        EXPECT_EQ(Plugin::ExtendLongPath(name), name);
}

TEST(ExtendLongPath, LocalNamesGetThePrefixInFront)
{
    for (const size_t length : {257u, 300u, 40000u}) {
        const std::u16string name = Name(u"C:\\images\\", length);
        EXPECT_EQ(Plugin::ExtendLongPath(name), u"\\\\?\\" + name) << length;
    }
    // One leading backslash is not a network name.
    const std::u16string rooted = Name(u"\\images\\", 300);
    EXPECT_EQ(Plugin::ExtendLongPath(rooted), u"\\\\?\\" + rooted);
}

TEST(ExtendLongPath, NetworkNamesLoseTheirTwoBackslashes)
{
    for (const size_t length : {257u, 300u}) {
        const std::u16string name = Name(u"\\\\server\\share\\", length);
        const std::u16string extended = Plugin::ExtendLongPath(name);
        EXPECT_EQ(extended, u"\\\\?\\UNC\\" + name.substr(2)) << length;
        EXPECT_EQ(extended.size(), length + 6);
    }
}

}  // namespace
