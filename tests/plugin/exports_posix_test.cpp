// The exports of the built ELF library: exactly the five functions. (The
// export table of the Windows libraries is read in windows_test.cpp.)
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The names that the library's dynamic symbol table defines.
std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    // The whole library is read into memory, and its section headers lead to the dynamic symbol
    // table and the names.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The offset is tested first so that the subtraction can't wrap; adding offset and size could
    // overflow with a damaged header. In a file of 100 bytes, offset 90 with size 20 throws
    // because 20 > 10.
    const auto at = [&](uint64_t offset, uint64_t size) {
        if (offset > file.size() || size > file.size() - offset)
            throw std::runtime_error("truncated ELF file");
        return file.data() + offset;
    };
    Elf64_Ehdr header;
    // Structures are copied out because their offsets in the byte vector need not be aligned for
    // them.
    std::memcpy(&header, at(0, sizeof header), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), at(header.e_shoff, sections.size() * sizeof(Elf64_Shdr)),
                sections.size() * sizeof(Elf64_Shdr));
    std::set<std::string> names;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // A symbol table's sh_link is the index of its string table.
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        for (uint64_t k = 0; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(section.sh_offset + k * sizeof sym, sizeof sym), sizeof sym);
            // Undefined entries are imports and local ones can't be linked against; global and
            // weak definitions remain.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL)
                continue;
            const char* name = at(strings.sh_offset + sym.st_name, 1);
            // The length is bounded by the end of the file, in case a name has no zero byte.
            names.insert(std::string(name, strnlen(name, static_cast<size_t>(file.data() + file.size() - name))));
        }
    }
    return names;
}

TEST(Exports, ExactlyTheFiveFunctions)
{
    // Comparing sets ignores table order but fails on a missing name as well as on an extra one.
    const std::set<std::string> expected = {"ContentSetDefaultParams", "ContentGetValueW", "ContentGetValue",
                                            "ContentGetSupportedField", "ContentGetDetectString"};
    EXPECT_EQ(DefinedDynamicSymbols(PICMETA_PLUGIN_PATH), expected);
}

}  // namespace
