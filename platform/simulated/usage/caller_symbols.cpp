// Call sites by name: the executable's own symbol table (.symtab of
// /proc/self/exe, 32- or 64-bit ELF), read once, the first time a report
// needs it, and where the process has the executable loaded. A stripped
// executable has no names; its sites are still given as offsets.
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/simulated/usage/usage.h"

namespace wiz_internal::usage {
namespace {

struct Symbol {
    uintptr_t start;
    uintptr_t size;
    std::string name;
};

// The file, read with plain system calls: the C library's are the model's
// wrappers, and the bus log is no place for the layer's own reading.
class File {
public:
    File() : fd_((int)syscall(SYS_openat, AT_FDCWD, "/proc/self/exe", O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0)
            syscall(SYS_close, fd_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool read(uint64_t offset, void *into, size_t size) const
    {
        return fd_ >= 0 && pread(fd_, into, size, (off_t)offset) == (ssize_t)size;
    }
    bool read(uint64_t offset, std::vector<char> &into, uint64_t size) const
    {
        // A symbol table is a few MiB at most; anything larger is not one.
        if (size > (64u << 20))
            return false;
        into.resize((size_t)size);
        return size == 0 || read(offset, into.data(), (size_t)size);
    }

private:
    int fd_;
};

template <class Ehdr, class Shdr, class Sym, int symbol_type(unsigned char)>
std::vector<Symbol> read_symbols(const File &file)
{
    std::vector<Symbol> symbols;
    Ehdr header;
    if (!file.read(0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0)
        return symbols;
    std::vector<Shdr> sections(header.e_shnum);
    if (!file.read(header.e_shoff, sections.data(), sections.size() * sizeof(Shdr)))
        return symbols;
    for (const Shdr &table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() || table.sh_entsize != sizeof(Sym))
            continue;
        const Shdr &strings = sections[table.sh_link];
        std::vector<char> entries, names;
        if (!file.read(table.sh_offset, entries, table.sh_size) || !file.read(strings.sh_offset, names, strings.sh_size))
            return symbols;
        for (size_t at = 0; at + sizeof(Sym) <= entries.size(); at += sizeof(Sym)) {
            Sym symbol;
            std::copy(entries.begin() + (long)at, entries.begin() + (long)(at + sizeof(Sym)), (char *)&symbol);
            if (symbol_type(symbol.st_info) != STT_FUNC || symbol.st_size == 0 || symbol.st_name >= names.size())
                continue;
            const char *name = &names[symbol.st_name];
            if (std::find(names.begin() + symbol.st_name, names.end(), '\0') == names.end())
                continue;
            uintptr_t start = (uintptr_t)symbol.st_value;
            if (header.e_machine == EM_ARM)
                start &= ~(uintptr_t)1;  // the Thumb bit
            symbols.push_back(Symbol{start, (uintptr_t)symbol.st_size, name});
        }
    }
    return symbols;
}

int type32(unsigned char info) { return ELF32_ST_TYPE(info); }
int type64(unsigned char info) { return ELF64_ST_TYPE(info); }

std::vector<Symbol> load_symbols()
{
    File file;
    unsigned char ident[EI_NIDENT];
    if (!file.read(0, ident, sizeof ident) || std::string((char *)ident, 4) != ELFMAG)
        return {};
    std::vector<Symbol> symbols = ident[EI_CLASS] == ELFCLASS64
                                      ? read_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, type64>(file)
                                      : read_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, type32>(file);
    std::sort(symbols.begin(), symbols.end(), [](const Symbol &a, const Symbol &b) { return a.start < b.start; });
    return symbols;
}

const std::vector<Symbol> &symbols()
{
    // A static's own initialisation, not std::call_once: a read that runs
    // out of memory throws through it cleanly, and is tried again next time.
    static const std::vector<Symbol> &loaded = *new std::vector<Symbol>(load_symbols());
    return loaded;
}

std::string readable(const std::string &name)
{
    // korvalen/sim_main.h renames a program's main on the front end.
    if (name == "wiz_sim_main")
        return "main";
    int status = 0;
    char *plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || plain == nullptr)
        return name;
    std::string text = plain;
    free(plain);
    return text;
}

// The executable comes first in the list of loaded objects.
int take_first(struct dl_phdr_info *info, size_t, void *bias)
{
    *(uintptr_t *)bias = (uintptr_t)info->dlpi_addr;
    return 1;
}

uintptr_t load_bias()
{
    static const uintptr_t bias = [] {
        uintptr_t found = 0;
        dl_iterate_phdr(take_first, &found);
        return found;
    }();
    return bias;
}

}  // namespace

uintptr_t executable_offset(uintptr_t address) { return address - load_bias(); }

std::string function_at(uintptr_t offset)
{
    const std::vector<Symbol> &all = symbols();
    auto after = std::upper_bound(all.begin(), all.end(), offset,
                                  [](uintptr_t at, const Symbol &symbol) { return at < symbol.start; });
    // Symbols may nest (an alias inside a larger one): look back a little.
    for (int tries = 0; after != all.begin() && tries < 8; tries++) {
        --after;
        if (offset - after->start < after->size)
            return readable(after->name);
    }
    return "";
}

}  // namespace wiz_internal::usage
