/*
 * Converts between UTF-8 and UTF-16 through one decoder and one encoder, each serving two public
 * functions that differ only in a flag for malformed input. The plain text pair puts U+FFFD there
 * and so loses the original. The file name pair carries each bad byte through as a lone surrogate,
 * and the encoder turns it back into that byte. No state is kept between calls.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace Platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte b that is no part of valid UTF-8 stands as the lone surrogate kEscapeBase + b.
constexpr char32_t kEscapeBase = 0xDC00;

// Expects a value up to 0x10FFFF. U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and
// 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Malformed bytes become U+FFFD, or with escapeBytes the lone surrogates
// U+DC80 to U+DCFF (a byte below 0x80 is never malformed).
std::u16string Decode(std::string_view text, bool escapeBytes)
{
    std::u16string out;
    // Enough for the whole result, as no sequence gives more units than it has bytes.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        // Checked before the loop reads on, so a sequence cut off by the end of the text counts as
        // malformed.
        bool ok = length > 0 && i + static_cast<size_t>(length) <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            const auto t = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 AF gives 0x2F, below the two-byte minimum 0x80. Were surrogates accepted, ED B2 80
        // would give U+DC80, the escape of the single byte 0x80, and the name would not convert
        // back.
        if (ok && (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += escapeBytes ? static_cast<char16_t>(kEscapeBase + b) : static_cast<char16_t>(kReplacement);
            // Only the lead byte is passed over, so the next is tried afresh: E2 41 gives one
            // replacement, then "A".
            ++i;
            continue;
        }
        AppendUtf16(out, c);
        i += static_cast<size_t>(length);
    }
    return out;
}

// Unpaired surrogates become U+FFFD, or with unescapeBytes those from U+DC80
// to U+DCFF the bytes they stand for.
std::string Encode(std::u16string_view text, bool unescapeBytes)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Pairs are tested first, or the low half of a valid pair could be taken for an escaped
        // byte.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unescapeBytes && c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            // Added raw, since AppendUtf8 would make two bytes of it.
            out += static_cast<char>(c - kEscapeBase);
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) { return Decode(text, false); }

std::u16string FileNameToUtf16(std::string_view bytes) { return Decode(bytes, true); }

std::string Utf16ToUtf8(std::u16string_view text) { return Encode(text, false); }

std::string Utf16ToFileName(std::u16string_view text) { return Encode(text, true); }

}  // namespace Platform
