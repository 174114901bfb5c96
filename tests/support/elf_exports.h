// The names a shared library exports: the defined global and weak symbols of
// its dynamic symbol table, read from the ELF file.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace test {

std::set<std::string> elf_exports(const std::filesystem::path& library);

}  // namespace test
