/*
 * Loads a content plugin, looks up its exports by name and turns its raw answers into text cells.
 * Opening a host runs in a fixed order: load the library, check the required exports, pass the
 * default parameters, then read the detect string and the field catalogue. After that, fields are
 * asked for by their index in the catalogue. The plugin writes into zeroed buffers of a fixed
 * size, and the code it returns decides how the bytes are read. The function pointers belong to
 * the library that the loaded plugin owns, so they must not be kept past it.
 */
#include "command/contenthost.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/utf8.h"

namespace Command {

namespace {

// Copies instead of casting the pointer, since the buffer need not be aligned for T. A buffer
// smaller than T gives zero.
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
TCell Text8(const unsigned char* buffer, size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(buffer);
    const void* zero = std::memchr(begin, 0, size);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : size;
    // The last member marks text that filled the buffer without a terminator and so may be cut
    // off.
    return {TCellKind::Text, std::string(begin, length), zero == nullptr};
}

// Reads 2-byte units in the host's byte order up to a zero unit. An odd last byte is ignored: a
// size of 5 gives at most two units. As in Text8, the flag is set when no terminator was found.
TCell Text16(const unsigned char* buffer, size_t size)
{
    std::u16string text;
    bool terminated = false;
    for (size_t at = 0; at + 1 < size && !terminated; at += 2) {
        char16_t unit = 0;
        std::memcpy(&unit, buffer + at, 2);
        terminated = unit == 0;
        if (!terminated)
            text += unit;
    }
    return {TCellKind::Text, Platform::Utf16ToUtf8(text), !terminated};
}

std::string Text8Of(const std::array<char, kBufferSize>& buffer)
{
    return Text8(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size()).Text;
}

// The cast checks nothing: F must match the signature the plugin really exports under this name.
// Callers test the result for null.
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
    // Without a precision to_chars writes the shortest text that reads back as the same double, so
    // 0.1 stays "0.1". That always fits in 64 characters, so the error code needs no check.
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

// The code must come from the call that filled the buffer, as it alone tells what the bytes are.
TCell CellFromAnswer(int32_t code, const unsigned char* buffer, size_t size)
{
    switch (code) {
    case ft_numeric_32:
        return {TCellKind::Integer, std::to_string(ReadNumber<int32_t>(buffer, size))};
    case ft_numeric_64:
        return {TCellKind::Integer, std::to_string(ReadNumber<int64_t>(buffer, size))};
    case ft_numeric_floating:
        return {TCellKind::Floating, FloatingText(ReadNumber<double>(buffer, size))};
    // A boolean arrives as a 32-bit integer, and any non-zero value is true.
    case ft_boolean:
        return {TCellKind::Boolean, ReadNumber<int32_t>(buffer, size) != 0 ? "true" : "false"};
    case ft_multiplechoice:
    case ft_string:
        return Text8(buffer, size);
    case ft_stringw:
        return Text16(buffer, size);
    default:
        // ft_fieldempty, the other failure codes, and types this host does
        // not show (dates, times, full text).
        return {};
    }
}

// An export that is not found does not fail the load; its pointer stays null, and MissingRequired
// or Missing reports it.
TLoadedPlugin::TLoadedPlugin(std::unique_ptr<Platform::TPluginLibrary> library) : Library(std::move(library))
{
    Functions.SetDefaultParams = Export<TContentSetDefaultParams>(*Library, "ContentSetDefaultParams");
    Functions.GetValueW = Export<TContentGetValueW>(*Library, "ContentGetValueW");
    Functions.GetValue = Export<TContentGetValue>(*Library, "ContentGetValue");
    Functions.GetSupportedField = Export<TContentGetSupportedField>(*Library, "ContentGetSupportedField");
    Functions.GetDetectString = Export<TContentGetDetectString>(*Library, "ContentGetDetectString");
}

std::unique_ptr<TLoadedPlugin> TLoadedPlugin::Load(const std::string& path, std::string& errorMessage)
{
    std::string loadError;
    auto library = Platform::TPluginLibrary::Load(path, loadError);
    if (!library) {
        errorMessage = "cannot load the plugin " + path + ": " + loadError;
        return nullptr;
    }
    return std::unique_ptr<TLoadedPlugin>(new TLoadedPlugin(std::move(library)));
}

// Names the first gap only, or gives nullptr when all three are there. Both value exports are
// required because Ask picks one by file name.
const char* TLoadedPlugin::MissingRequired() const
{
    return Functions.GetSupportedField == nullptr ? "ContentGetSupportedField"
           : Functions.GetValueW == nullptr       ? "ContentGetValueW"
           : Functions.GetValue == nullptr        ? "ContentGetValue"
                                                  : nullptr;
}

// Lists every gap, including the two exports that Open can do without.
std::vector<std::string> TLoadedPlugin::Missing() const
{
    std::vector<std::string> missing;
    const auto note = [&missing](auto* function, const char* name) {
        if (function == nullptr)
            missing.emplace_back(name);
    };
    note(Functions.SetDefaultParams, "ContentSetDefaultParams");
    note(Functions.GetValueW, "ContentGetValueW");
    note(Functions.GetValue, "ContentGetValue");
    note(Functions.GetSupportedField, "ContentGetSupportedField");
    note(Functions.GetDetectString, "ContentGetDetectString");
    return missing;
}

// Each answer is appended, so a field's position in the catalogue is the index the plugin knows it
// by; skipping an entry here would break that. The upper limit stops a plugin that never reports
// the end.
std::vector<TField> ReadCatalogue(TContentGetSupportedField* getSupportedField)
{
    std::vector<TField> catalogue;
    for (int32_t index = 0; index < kMaxFields; ++index) {
        std::array<char, kBufferSize> name{};
        std::array<char, kBufferSize> units{};
        const int32_t type = getSupportedField(index, name.data(), units.data(), kBufferSize);
        if (type == ft_nomorefields)
            break;
        catalogue.push_back({Text8Of(name), Text8Of(units), type});
    }
    return catalogue;
}

std::string ReadDetectString(TContentGetDetectString* getDetectString)
{
    // Zeroed first, so a plugin that writes nothing yields an empty string.
    std::array<char, kBufferSize> detect{};
    getDetectString(detect.data(), kBufferSize);
    return Text8Of(detect);
}

std::unique_ptr<TContentHost> TContentHost::Open(const std::string& path, std::string& errorMessage)
{
    auto plugin = TLoadedPlugin::Load(path, errorMessage);
    if (!plugin)
        return nullptr;
    if (const char* missing = plugin->MissingRequired()) {
        errorMessage = path + " is not a content plugin: it does not export " + missing;
        return nullptr;
    }

    std::unique_ptr<TContentHost> host(new TContentHost);
    const TExports& exports = plugin->Exports();
    // The interface lets a plugin leave these two out.
    if (exports.SetDefaultParams != nullptr)
        exports.SetDefaultParams(nullptr);
    if (exports.GetDetectString != nullptr)
        host->Detect = ReadDetectString(exports.GetDetectString);
    host->Catalogue = ReadCatalogue(exports.GetSupportedField);
    // Until this point the local pointer owns the plugin, so the early return above also releases
    // it.
    host->Plugin = std::move(plugin);
    return host;
}

// Gives one cell per requested index, in the order asked; a repeated index is asked again. An
// answer that cannot be shown still takes its place as an empty cell.
std::vector<TCell> TContentHost::Ask(const std::string& fileName, const std::vector<size_t>& fields) const
{
    const TExports& exports = Plugin->Exports();
    // A UTF-8 name goes as UTF-16, as file managers pass names. One that is
    // not UTF-8 can only be a system's own bytes (names are bytes on POSIX
    // systems), which UTF-16 would not keep: the 8-bit export takes them as
    // they are.
    const std::u16string name16 = Platform::Utf8ToUtf16(fileName);
    // The round trip is the test for UTF-8: a name that comes back changed is not UTF-8 and goes
    // out as bytes.
    const bool asBytes = Platform::Utf16ToUtf8(name16) != fileName;
    // Points into name16, which must therefore live until the last request.
    const auto* name = reinterpret_cast<const TPluginWideChar*>(name16.c_str());
    const auto request = [&](int32_t field, std::array<unsigned char, kBufferSize>& value, int32_t flags) {
        return asBytes ? exports.GetValue(fileName.c_str(), field, 0, value.data(), kBufferSize, flags)
                       : exports.GetValueW(name, field, 0, value.data(), kBufferSize, flags);
    };
    std::vector<TCell> row;
    for (const size_t index : fields) {
        const auto field = static_cast<int32_t>(index);
        std::array<unsigned char, kBufferSize> value{};
        // The flag lets a plugin put off a slow field by returning ft_delayed instead of a value.
        int32_t code = request(field, value, CONTENT_DELAYIFSLOW);
        // Deferred: ask again from a thread that may wait. A plugin that
        // answers at once has given its value already.
        if (code == ft_delayed) {
            // Cleared so that nothing the first call wrote can pass for part of the second answer.
            value.fill(0);
            code = request(field, value, 0);
        }
        // If the second call defers again, that code has no case of its own and the cell stays
        // empty.
        row.push_back(CellFromAnswer(code, value.data(), value.size()));
    }
    return row;
}

}  // namespace Command
