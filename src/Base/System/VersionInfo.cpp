/*
 * Finds the version block of a 64-bit ELF file by reading the header, the section table and the
 * name table, then the section with the matching name. Each read goes through ReadAt, which
 * reports a short read as failure. ReadVersionInfo writes to info only after the block's size and
 * tag have passed.
 */
#include "Base/System/VersionInfo.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace zm::utils {
namespace {

constexpr char kSectionName[] = ".zm_version";
// Sizes come from the file, so this caps what the name table and the block may allocate.
constexpr std::size_t kMaxSection = 1 << 16;

bool ReadAt(std::ifstream& file, std::uint64_t offset, void* out, std::size_t size) {
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(file.gcount()) == size;
}

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ReadVersionInfo(const std::string& path, VersionInfo& info) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file || !ReadAt(file, 0, &header, sizeof header)) return false;
  // The table is read straight into an array of Elf64_Shdr, so the entry size must match exactly.
  // The index test also refuses a file with no sections.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size > kMaxSection) return false;
  // The extra zero byte ends a name that runs to the table's end, so strcmp stops inside the
  // buffer.
  std::vector<char> nameTable(names.sh_size + 1, '\0');
  if (!ReadAt(file, names.sh_offset, nameTable.data(), names.sh_size)) return false;

  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size || std::strcmp(nameTable.data() + section.sh_name, kSectionName) != 0) {
      continue;
    }
    // Four tag bytes and four 2-byte numbers make the minimum of 12.
    if (section.sh_size < 12 || section.sh_size > kMaxSection) return false;
    // The spare zero ends the comment even when the section holds no NUL; a 12-byte block gives an
    // empty comment.
    std::vector<unsigned char> block(section.sh_size + 1, 0);
    if (!ReadAt(file, section.sh_offset, block.data(), section.sh_size)) return false;
    if (std::memcmp(block.data(), "ZMVI", 4) != 0) return false;
    info.major = Le16(&block[4]);
    info.minor = Le16(&block[6]);
    info.patch = Le16(&block[8]);
    info.build = Le16(&block[10]);
    info.comment = reinterpret_cast<const char*>(&block[12]);
    return true;
  }
  return false;
}

}  // namespace zm::utils
