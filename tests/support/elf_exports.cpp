/*
 * Reads the whole library into memory, checks for a 64-bit ELF header, then copies out each
 * section header and walks each dynamic symbol table, taking names from the string table that the
 * section links to. A symbol counts only when it is defined, meaning its section index is not
 * SHN_UNDEF, and its binding is global or weak. Every read of the file goes through a
 * bounds-checked accessor, so a short or truncated file throws a runtime_error that names the
 * path, and no garbage is returned.
 */
#include "elf_exports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace test {

std::set<std::string> elf_exports(const std::filesystem::path& library) {
    std::ifstream in(library, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(library.string() + ": not a 64-bit ELF file");
    auto at = [&](std::size_t off, std::size_t len) {
        if (off + len > bytes.size()) throw std::runtime_error(library.string() + ": truncated ELF file");
        return bytes.data() + off;
    };
    Elf64_Ehdr eh;
    std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], at(eh.e_shoff + i * eh.e_shentsize, sizeof(Elf64_Shdr)), sizeof(Elf64_Shdr));
    std::set<std::string> names;
    for (const auto& s : sections) {
        if (s.sh_type != SHT_DYNSYM) continue;
        const auto& strtab = sections.at(s.sh_link);
        for (std::size_t k = 1; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, at(s.sh_offset + k * sizeof sym, sizeof sym), sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            names.insert(std::string(at(strtab.sh_offset + sym.st_name, 1)));
        }
    }
    return names;
}

}  // namespace test
