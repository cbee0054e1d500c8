/*
 * Finds which of a list of code addresses lies in a function whose name starts with a given
 * prefix, using the symbol table in the executable's own file. The file is mapped for the length
 * of one search, its ELF headers lead to the symbols and their names, and each matching function's
 * range is moved to where the image was loaded. The lowest index in the address list wins,
 * whatever the order of the symbols. The result is copied out, as the names disappear with the
 * mapping.
 */
#include "platform/code_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {
namespace {

// The executable's file mapped for reading; unmapped when it goes.
class MappedExecutable {
public:
    MappedExecutable() {
        int descriptor = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return;
        }
        struct stat status;
        if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
            void* bytes =
                mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (bytes != MAP_FAILED) {
                bytes_ = static_cast<const uint8_t*>(bytes);
                size_ = static_cast<std::size_t>(status.st_size);
            }
        }
        // The mapping stays valid after its descriptor is closed.
        close(descriptor);
    }
    ~MappedExecutable() {
        if (bytes_ != nullptr) {
            munmap(const_cast<uint8_t*>(bytes_), size_);
        }
    }
    MappedExecutable(const MappedExecutable&) = delete;
    MappedExecutable& operator=(const MappedExecutable&) = delete;

    // `count` records of type T at `offset`, or null when they do not lie inside the file.
    template <typename T>
    const T* records(uint64_t offset, uint64_t count) const {
        // Dividing the room left avoids the overflow that multiplying count by the record size
        // could cause. With 100 bytes left and 24-byte records, 4 fit and 5 are refused.
        if (bytes_ == nullptr || offset > size_ || count > (size_ - offset) / sizeof(T)) {
            return nullptr;
        }
        return reinterpret_cast<const T*>(bytes_ + offset);
    }

private:
    const uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// What the walk over the symbols needs of the file.
struct SymbolTable {
    const Elf64_Sym* symbols = nullptr;
    uint64_t count = 0;
    const char* names = nullptr;
    uint64_t names_size = 0;
    uint64_t load_bias = 0;  // added to a symbol's value gives its address as loaded
};

bool read_symbol_table(const MappedExecutable& file, const ImageRange& image, SymbolTable& table) {
    const Elf64_Ehdr* header = file.records<Elf64_Ehdr>(0, 1);
    // The entry sizes must match the structures exactly, because the tables are indexed as plain
    // arrays below.
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr) ||
        header->e_phentsize != sizeof(Elf64_Phdr)) {
        return false;
    }
    const Elf64_Phdr* segments = file.records<Elf64_Phdr>(header->e_phoff, header->e_phnum);
    const Elf64_Shdr* sections = file.records<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    if (segments == nullptr || sections == nullptr) {
        return false;
    }
    // The image's base is where its lowest loaded segment went.
    uint64_t lowest = UINT64_MAX;
    for (uint16_t i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_LOAD && segments[i].p_vaddr < lowest) {
            lowest = segments[i].p_vaddr;
        }
    }
    for (uint16_t i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& section = sections[i];
        // sh_link is the index of the section holding this table's names, so it is checked before
        // it is used as one.
        if (section.sh_type != SHT_SYMTAB || section.sh_link >= header->e_shnum) {
            continue;
        }
        const Elf64_Shdr& strings = sections[section.sh_link];
        table.symbols = file.records<Elf64_Sym>(section.sh_offset, section.sh_size / sizeof(Elf64_Sym));
        table.count = section.sh_size / sizeof(Elf64_Sym);
        table.names = file.records<char>(strings.sh_offset, strings.sh_size);
        table.names_size = strings.sh_size;
        // With a lowest segment at 0 and the image at 0x555555554000, the bias is that whole base;
        // with both at 0x400000 it is 0 and symbol values are already addresses.
        table.load_bias = image.base - (lowest == UINT64_MAX ? 0 : lowest);
        // The first symbol table with a valid link decides the outcome; later sections are not
        // tried.
        return table.symbols != nullptr && table.names != nullptr;
    }
    return false;
}

// The symbol's name when it is a function whose name starts with `prefix`.
const char* function_name(const SymbolTable& table, const Elf64_Sym& symbol, const char* prefix) {
    // Functions without a size are skipped, as they have no range an address could lie in; this
    // also leaves out imported functions, which have no body here.
    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_size == 0 || symbol.st_name >= table.names_size) {
        return nullptr;
    }
    const char* name = table.names + symbol.st_name;
    std::size_t room = table.names_size - symbol.st_name;
    std::size_t prefix_length = std::strlen(prefix);
    // strnlen reaching the full room means the name has no terminator inside the table, so it is
    // rejected before it can be read as a string.
    if (strnlen(name, room) == room || std::strncmp(name, prefix, prefix_length) != 0) {
        return nullptr;
    }
    return name;
}

}  // namespace

// On false, `found` is left untouched. On success its name is a terminated copy, cut to fit the
// field.
bool find_function_named(const char* prefix, std::span<const uint64_t> addresses, const ImageRange& image,
                         NamedFunction& found) {
    MappedExecutable file;
    SymbolTable table;
    if (addresses.empty() || !read_symbol_table(file, image, table)) {
        return false;
    }
    bool any = false;
    for (uint64_t s = 0; s < table.count; ++s) {
        const Elf64_Sym& symbol = table.symbols[s];
        const char* name = function_name(table, symbol, prefix);
        if (name == nullptr) {
            continue;
        }
        const uint64_t start = table.load_bias + symbol.st_value;
        const uint64_t end = start + symbol.st_size;
        // Only addresses before the best one found so far can still improve on it.
        std::size_t limit = any ? found.address_index : addresses.size();
        // After a match at index 3 only indices 0 to 2 are tried, so a later symbol replaces the
        // result only with an earlier address, and a match at 0 leaves nothing more to test.
        for (std::size_t i = 0; i < limit; ++i) {
            const uint64_t address = addresses[i];
            // The first address may equal the function's start, as an executing instruction can.
            // Later ones must lie past it, which suits return addresses: one equal to a start
            // follows a call that ended the function before. For a function at 0x1000 of size
            // 0x20, 0x1000 counts only at index 0, 0x101f at any index, 0x1020 at none.
            const bool inside = i == 0 ? address >= start && address < end : address > start && address < end;
            if (inside) {
                any = true;
                found.address_index = i;
                found.start = start;
                std::size_t length = strnlen(name, sizeof(found.name) - 1);
                std::memcpy(found.name, name, length);
                found.name[length] = '\0';
                break;
            }
        }
    }
    return any;
}

}  // namespace platform
