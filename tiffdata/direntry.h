// Directory entries as a file stores them and as a reader hands them out,
// and the decoding of their bytes and values, the same for every reader.
#pragma once

#include <cmath>
#include <cstdint>

#include "tiffdata/byteorder.h"
#include "tiffdata/tags.h"

namespace TiffData {

// A classic entry after loading. ValueOrOffset holds the field's 4 bytes as
// they stand in memory (byte k is bits 8k..8k+7); inline values stay in file
// order, an offset is a number in machine order.
struct TDirEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    uint32_t ValueCount = 0;  // signed 32-bit when read as a count
    uint32_t ValueOrOffset = 0;
};

struct TBigDirEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    uint64_t ValueCount = 0;
    uint64_t ValueOrOffset = 0;
};

// One entry of the loaded directory in a layout-neutral form, as the entry
// operations see it; a copy can be kept and read after the reader has moved
// on to another directory.
struct TEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    int64_t ValueCount = 0;
    uint64_t ValueField = 0;
};

inline constexpr int64_t kDirEntrySize = 12;
inline constexpr int64_t kBigDirEntrySize = 20;

// Where value n of an entry is read from: nowhere (inline values, an index
// past the count), from its offset, or from wherever the stream stands,
// because the seek to its offset fails.
enum class TValuePlace { Inline, Offset, AtPosition };

// An entry's bytes as a little-endian load sees them.
inline TDirEntry LoadDirEntry(const uint8_t* p)
{
    return {LoadLE16(p), LoadLE16(p + 2), LoadLE32(p + 4), LoadLE32(p + 8)};
}
inline TBigDirEntry LoadBigDirEntry(const uint8_t* p)
{
    return {LoadLE16(p), LoadLE16(p + 2), LoadLE64(p + 4), LoadLE64(p + 12)};
}

// An entry of a big-endian file, loaded as above, turned field by field: an
// offset becomes a number, inline values stay in file order.
inline void SwapEntry(TDirEntry& e)
{
    e.Tag = Swap16(e.Tag);
    e.FieldType = Swap16(e.FieldType);
    e.ValueCount = static_cast<uint32_t>(Swap32(static_cast<int32_t>(e.ValueCount)));
    const int64_t bytes = TypeSize(e.FieldType) * static_cast<int64_t>(static_cast<int32_t>(e.ValueCount));
    if (bytes > 4)
        e.ValueOrOffset = static_cast<uint32_t>(Swap32(static_cast<int32_t>(e.ValueOrOffset)));
}

inline void SwapEntry(TBigDirEntry& e)
{
    e.Tag = Swap16(e.Tag);
    e.FieldType = Swap16(e.FieldType);
    e.ValueCount = Swap64(e.ValueCount);
    const auto bytes = static_cast<int64_t>(TypeSize(e.FieldType) * e.ValueCount);
    if (bytes > 8)
        e.ValueOrOffset = Swap64(e.ValueOrOffset);
}

// An entry in the layout-neutral form; a classic count is signed.
inline TEntry Neutral(const TDirEntry& e)
{
    return {e.Tag, e.FieldType, static_cast<int32_t>(e.ValueCount), e.ValueOrOffset};
}
inline TEntry Neutral(const TBigDirEntry& e)
{
    return {e.Tag, e.FieldType, static_cast<int64_t>(e.ValueCount), e.ValueOrOffset};
}

// A value of the field type from its bytes in file order (8 of them, zero
// past the type's size; DecodeRaw takes them as one little-endian load): a
// big-endian file's value is turned by its type, a RATIONAL half by half;
// the bytes of other types stay as they are.
inline uint64_t DecodeRaw(uint64_t raw, uint16_t fieldType, bool littleEndian)
{
    if (!littleEndian) {
        switch (static_cast<TFieldType>(fieldType)) {
        case TFieldType::Short:
        case TFieldType::SShort:
            return Swap16(static_cast<uint16_t>(raw));
        case TFieldType::Long:
        case TFieldType::SLong:
        case TFieldType::Float:
        case TFieldType::Ifd:
            return static_cast<uint64_t>(static_cast<int64_t>(Swap32(static_cast<int32_t>(static_cast<uint32_t>(raw)))));
        case TFieldType::Rational:
        case TFieldType::SRational: {
            uint32_t halves[2] = {static_cast<uint32_t>(raw), static_cast<uint32_t>(raw >> 32)};
            Swap32Array(halves, 2);
            return static_cast<uint64_t>(halves[0]) | (static_cast<uint64_t>(halves[1]) << 32);
        }
        case TFieldType::Double:
        case TFieldType::Long8:
        case TFieldType::SLong8:
        case TFieldType::Ifd8:
            return Swap64(raw);
        default:
            break;
        }
    }
    return raw;
}

inline uint64_t DecodeValue(const uint8_t* bytes, uint16_t fieldType, bool littleEndian)
{
    return DecodeRaw(LoadLE64(bytes), fieldType, littleEndian);
}

// A decoded value as a floating-point number. RATIONAL halves are unsigned
// in TIFF 6.0. Every other type is read as the same fraction of two signed
// 32-bit halves, whatever it holds, on purpose: a SHORT or LONG gives its
// value over 1 (a LONG of 2^31 or more reads as negative), an SRATIONAL its
// quotient, a FLOAT or DOUBLE the quotient of its bit halves rather than its
// value. So no type, whatever its bits, gives a NaN or an infinity; the
// analysis decodes HD Photo's FLOAT and DOUBLE resolutions itself before it
// falls back on this.
inline double ValueAsFloat(uint64_t raw, uint16_t fieldType)
{
    if (fieldType == Code(TFieldType::Rational)) {
        const auto num = static_cast<uint32_t>(raw);
        const auto den = static_cast<uint32_t>(raw >> 32);
        return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
    }
    const auto num = static_cast<int32_t>(static_cast<uint32_t>(raw));
    const auto den = static_cast<int32_t>(static_cast<uint32_t>(raw >> 32));
    return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
}

// The entry queries that follow from a reader's own FindTag, GetEntry and
// ReadValue, written once for every reader: TReader derives from
// TEntryQueries<TReader>.
template <typename TReader>
class TEntryQueries {
public:
    int64_t GetEntryCount(int32_t i) const { return Self().GetEntry(i).ValueCount; }
    uint16_t GetEntryType(int32_t i) const { return Self().GetEntry(i).FieldType; }
    uint64_t GetEntryValueField(int32_t i) const { return Self().GetEntry(i).ValueField; }
    int64_t GetEntryByteSize(int32_t i) const
    {
        const TEntry e = Self().GetEntry(i);
        return static_cast<int64_t>(TypeSize(e.FieldType) * static_cast<uint64_t>(e.ValueCount));
    }
    uint64_t ReadEntryValue(int32_t i, int64_t n) { return Self().ReadValue(Self().GetEntry(i), n); }

    // Value n of an entry taken with GetEntry, as an integer (a RATIONAL's
    // quotient truncated) or as a floating-point number: the same answers as
    // ReadInteger and ReadFloat give for the entry's tag while its directory
    // is loaded.
    int64_t ReadIntegerValue(const TEntry& e, int64_t n)
    {
        if (e.FieldType == Code(TFieldType::Rational))
            return static_cast<int64_t>(std::trunc(ReadFloatValue(e, static_cast<int32_t>(n))));
        return static_cast<int64_t>(Self().ReadValue(e, n));
    }
    double ReadFloatValue(const TEntry& e, int32_t n) { return ValueAsFloat(Self().ReadValue(e, n), e.FieldType); }

    // Value n of the entry with the tag, or def when the loaded directory has none.
    int64_t ReadInteger(uint16_t tag, int64_t n, int64_t def)
    {
        const int32_t i = Self().FindTag(tag);
        return i < 0 ? def : ReadIntegerValue(Self().GetEntry(i), n);
    }
    double ReadFloat(uint16_t tag, int32_t n, double def)
    {
        const int32_t i = Self().FindTag(tag);
        return i < 0 ? def : ReadFloatValue(Self().GetEntry(i), n);
    }

private:
    TReader& Self() { return static_cast<TReader&>(*this); }
    const TReader& Self() const { return static_cast<const TReader&>(*this); }
};

}  // namespace TiffData
