// Each LV2 module leaves one name to be found: its descriptor. Read from the
// module's dynamic symbol table, as the loader reads it.

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/lv2/lv2_ports.h"

namespace veltrane::testing {
namespace {

// The defined global and weak names of a 64-bit ELF file's .dynsym; empty when
// it is not one.
std::set<std::string> exportedNames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    const auto section = [&](std::size_t i) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size && at + sizeof(Elf64_Sym) <= file.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + at, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (strings.sh_offset + symbol.st_name < file.size())
                names.insert(std::string(file.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

TEST(Lv2Modules, EachExportsOnlyItsDescriptor) {
    const std::string bundle = VELTRANE_LV2_BUNDLE;
    EXPECT_EQ(exportedNames(bundle + "/" + lv2::kBinaryName), std::set<std::string>{"lv2_descriptor"});
    EXPECT_EQ(exportedNames(bundle + "/" + lv2::kUiBinaryName), std::set<std::string>{"lv2ui_descriptor"});
}

}  // namespace
}  // namespace veltrane::testing
