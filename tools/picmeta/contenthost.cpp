#include "tools/picmeta/contenthost.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/utf8.h"

namespace PicmetaTool {

namespace {

// A plugin that never stops listing fields is cut off here.
constexpr int32_t kMaxFields = 4096;

template <typename T>
T ReadNumber(const unsigned char* buffer, size_t size)
{
    T value{};
    if (size >= sizeof(T))
        std::memcpy(&value, buffer, sizeof(T));
    return value;
}

// Zero-terminated 8-bit text; a missing terminator ends the text at the
// buffer's end.
std::string Text8(const unsigned char* buffer, size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(buffer);
    const void* zero = std::memchr(begin, 0, size);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : size;
    return std::string(begin, length);
}

std::string Text16(const unsigned char* buffer, size_t size)
{
    std::u16string text;
    for (size_t at = 0; at + 1 < size; at += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, buffer + at, 2);
        if (unit == 0)
            break;
        text += unit;
    }
    return Platform::Utf16ToUtf8(text);
}

std::string Text8Of(const std::array<char, kBufferSize>& buffer)
{
    return Text8(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size());
}

template <typename F>
F* Export(const Platform::TPluginLibrary& library, const char* name)
{
    return reinterpret_cast<F*>(library.Symbol(name));
}

}  // namespace

std::string FloatingText(double value)
{
    // to_chars writes "-nan" for a NaN with its sign bit set; a NaN has no sign.
    if (std::isnan(value))
        return "nan";
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

TCell CellFromAnswer(int32_t code, const unsigned char* buffer, size_t size)
{
    switch (code) {
    case ft_numeric_32:
        return {TCellKind::Integer, std::to_string(ReadNumber<int32_t>(buffer, size))};
    case ft_numeric_64:
        return {TCellKind::Integer, std::to_string(ReadNumber<int64_t>(buffer, size))};
    case ft_numeric_floating:
        return {TCellKind::Floating, FloatingText(ReadNumber<double>(buffer, size))};
    case ft_boolean:
        return {TCellKind::Boolean, ReadNumber<int32_t>(buffer, size) != 0 ? "true" : "false"};
    case ft_multiplechoice:
    case ft_string:
        return {TCellKind::Text, Text8(buffer, size)};
    case ft_stringw:
        return {TCellKind::Text, Text16(buffer, size)};
    default:
        // ft_fieldempty, the other failure codes, and types this host does
        // not show (dates, times, full text).
        return {};
    }
}

std::unique_ptr<TContentHost> TContentHost::Open(const std::string& path, std::string& errorMessage)
{
    std::string loadError;
    auto library = Platform::TPluginLibrary::Load(path, loadError);
    if (!library) {
        errorMessage = "cannot load the plugin " + path + ": " + loadError;
        return nullptr;
    }

    auto* getSupportedField = Export<TContentGetSupportedField>(*library, "ContentGetSupportedField");
    auto* getValueW = Export<TContentGetValueW>(*library, "ContentGetValueW");
    auto* getValue = Export<TContentGetValue>(*library, "ContentGetValue");
    const char* missing = getSupportedField == nullptr ? "ContentGetSupportedField"
                          : getValueW == nullptr       ? "ContentGetValueW"
                          : getValue == nullptr        ? "ContentGetValue"
                                                       : nullptr;
    if (missing != nullptr) {
        errorMessage = path + " is not a content plugin: it does not export " + missing;
        return nullptr;
    }
    // The interface lets a plugin leave these two out.
    auto* setDefaultParams = Export<TContentSetDefaultParams>(*library, "ContentSetDefaultParams");
    auto* getDetectString = Export<TContentGetDetectString>(*library, "ContentGetDetectString");

    std::unique_ptr<TContentHost> host(new TContentHost);
    if (setDefaultParams != nullptr)
        setDefaultParams(nullptr);
    if (getDetectString != nullptr) {
        std::array<char, kBufferSize> detect{};
        getDetectString(detect.data(), kBufferSize);
        host->Detect = Text8Of(detect);
    }
    for (int32_t index = 0; index < kMaxFields; ++index) {
        std::array<char, kBufferSize> name{};
        std::array<char, kBufferSize> units{};
        const int32_t type = getSupportedField(index, name.data(), units.data(), kBufferSize);
        if (type == ft_nomorefields)
            break;
        host->Catalogue.push_back({Text8Of(name), Text8Of(units), type});
    }
    host->GetValueW = getValueW;
    host->GetValue = getValue;
    host->Library = std::move(library);
    return host;
}

std::vector<TCell> TContentHost::Ask(const std::string& fileName, const std::vector<size_t>& fields) const
{
    // A UTF-8 name goes as UTF-16, as file managers pass names. One that is
    // not UTF-8 can only be a system's own bytes (names are bytes on POSIX
    // systems), which UTF-16 would not keep: the 8-bit export takes them as
    // they are.
    const std::u16string name16 = Platform::Utf8ToUtf16(fileName);
    const bool asBytes = Platform::Utf16ToUtf8(name16) != fileName;
    const auto* name = reinterpret_cast<const TPluginWideChar*>(name16.c_str());
    const auto request = [&](int32_t field, std::array<unsigned char, kBufferSize>& value, int32_t flags) {
        return asBytes ? GetValue(fileName.c_str(), field, 0, value.data(), kBufferSize, flags)
                       : GetValueW(name, field, 0, value.data(), kBufferSize, flags);
    };
    std::vector<TCell> row;
    for (const size_t index : fields) {
        const auto field = static_cast<int32_t>(index);
        std::array<unsigned char, kBufferSize> value{};
        int32_t code = request(field, value, CONTENT_DELAYIFSLOW);
        // Deferred: ask again from a thread that may wait. A plugin that
        // answers at once has given its value already.
        if (code == ft_delayed) {
            value.fill(0);
            code = request(field, value, 0);
        }
        row.push_back(CellFromAnswer(code, value.data(), value.size()));
    }
    return row;
}

}  // namespace PicmetaTool
