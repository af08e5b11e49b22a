#include "platform/reparse.h"

#include <cstdint>
#include <cstring>

namespace Platform {

namespace {

// The header shared by both kinds of link (REPARSE_DATA_BUFFER); the symbolic
// link's Flags word follows it, then each kind's path buffer.
struct TReparseHeader {
    uint32_t ReparseTag;
    uint16_t ReparseDataLength;
    uint16_t Reserved;
    uint16_t SubstituteNameOffset;  // in bytes, from the start of the path buffer
    uint16_t SubstituteNameLength;  // in bytes, without a terminator
    uint16_t PrintNameOffset;
    uint16_t PrintNameLength;
};
static_assert(sizeof(TReparseHeader) == 16);

constexpr uint32_t kTagSymlink = 0xA000000CU;
constexpr uint32_t kTagMountPoint = 0xA0000003U;
constexpr uint32_t kSymlinkRelative = 1;

// The folder part of a name with its closing separator; empty for a bare name.
std::u16string_view FolderOf(std::u16string_view name)
{
    const size_t end = name.find_last_of(u"\\/");
    if (end != std::u16string_view::npos)
        return name.substr(0, end + 1);
    if (name.size() >= 2 && name[1] == u':')
        return name.substr(0, 2);  // "C:name": that drive's working folder
    return {};
}

// The root of a "\\?\" name with its separator: "\\?\C:\" or
// "\\?\UNC\server\share\".
size_t LiteralRootLength(std::u16string_view name)
{
    size_t at = 4;
    int separators = 1;  // after the drive
    if (name.substr(4).starts_with(u"UNC\\")) {
        at = 8;
        separators = 2;  // after the server and after the share
    }
    for (; at < name.size(); ++at) {
        if (name[at] == u'\\' && --separators == 0)
            return at + 1;
    }
    return name.size();
}

// The system takes a "\\?\" name literally, so "." and ".." of a relative
// target are resolved here, never above the root.
std::u16string JoinLiterally(std::u16string_view folder, std::u16string_view relative)
{
    std::u16string result(folder);
    const size_t root = LiteralRootLength(folder);
    size_t at = 0;
    while (at <= relative.size()) {
        size_t end = relative.find_first_of(u"\\/", at);
        if (end == std::u16string_view::npos)
            end = relative.size();
        const std::u16string_view part = relative.substr(at, end - at);
        if (part == u"..") {
            if (result.size() > root)
                result.resize(result.find_last_of(u'\\', result.size() - 2) + 1);
        } else if (!part.empty() && part != u".") {
            result += part;
            if (end < relative.size())
                result += u'\\';
        }
        at = end + 1;
    }
    return result;
}

// A relative target counts from the link's own folder; one that starts with a
// backslash, from the root of the link's drive.
std::u16string JoinRelative(std::u16string_view linkName, std::u16string_view target)
{
    const bool literal = linkName.starts_with(u"\\\\?\\");
    if (target.starts_with(u"\\")) {
        if (literal)
            return JoinLiterally(linkName.substr(0, LiteralRootLength(linkName)), target.substr(1));
        const bool drive = linkName.size() >= 2 && linkName[1] == u':';
        return std::u16string(drive ? linkName.substr(0, 2) : std::u16string_view()) + std::u16string(target);
    }
    const std::u16string_view folder = FolderOf(linkName);
    return literal ? JoinLiterally(folder, target) : std::u16string(folder) + std::u16string(target);
}

}  // namespace

std::u16string ReparseTarget(const unsigned char* data, size_t size, std::u16string_view linkName)
{
    TReparseHeader header{};
    if (data == nullptr || size < sizeof header)
        return {};
    std::memcpy(&header, data, sizeof header);
    size_t pathBuffer = sizeof header;
    bool relative = false;
    if (header.ReparseTag == kTagSymlink) {
        uint32_t flags = 0;
        if (size < sizeof header + sizeof flags)
            return {};
        std::memcpy(&flags, data + sizeof header, sizeof flags);
        relative = (flags & kSymlinkRelative) != 0;
        pathBuffer += sizeof flags;
    } else if (header.ReparseTag != kTagMountPoint) {
        return {};  // another kind of reparse point
    }
    const size_t begin = pathBuffer + header.SubstituteNameOffset;
    const size_t length = header.SubstituteNameLength / 2u;
    if (length == 0 || begin + length * 2 > size)
        return {};
    std::u16string target(length, u'\0');
    std::memcpy(target.data(), data + begin, length * 2);

    if (relative)
        return JoinRelative(linkName, target);
    // The object manager's "\??\" names the same objects as "\\?\".
    if (target.starts_with(u"\\??\\"))
        target[1] = u'\\';
    return target;
}

}  // namespace Platform
