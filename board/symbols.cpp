// Reads a program's functions and lines with elfutils (libelf for the
// symbol table and the sections, libdw for the DWARF line tables, whatever
// their version), then answers from two sorted tables.
#include "board/symbols.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace board {
namespace {

// The address range of one section that holds code.
struct Range {
    uint32_t start;
    uint32_t end;
};

// Closed however load() returns; libelf reads through it until elf_end.
struct Descriptor {
    int fd;
    ~Descriptor() { close(fd); }
};
struct ElfCloser {
    void operator()(Elf *elf) const { elf_end(elf); }
};
struct DwarfCloser {
    void operator()(Dwarf *dwarf) const { dwarf_end(dwarf); }
};

// Interns strings: the same name or file once, by index.
class Strings {
public:
    explicit Strings(std::vector<std::string> &list) : list_(list) {}
    uint32_t add(const std::string &text)
    {
        auto found = index_.find(text);
        if (found != index_.end())
            return found->second;
        uint32_t index = (uint32_t)list_.size();
        list_.push_back(text);
        index_.emplace(text, index);
        return index;
    }

private:
    std::vector<std::string> &list_;
    std::map<std::string, uint32_t> index_;
};

bool is_code(const GElf_Shdr &header)
{
    return header.sh_type == SHT_PROGBITS && (header.sh_flags & SHF_ALLOC) && (header.sh_flags & SHF_EXECINSTR);
}

std::vector<Range> code_ranges(Elf *elf)
{
    std::vector<Range> ranges;
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) && is_code(header) && header.sh_size > 0)
            ranges.push_back({(uint32_t)header.sh_addr, (uint32_t)(header.sh_addr + header.sh_size)});
    }
    return ranges;
}

// A C++ function by the name its source gives it ("option_text(int)"), a
// C one as it is.
std::string readable(const char *name)
{
    if (name[0] != '_' || name[1] != 'Z')
        return name;
    int status = 0;
    std::unique_ptr<char, decltype(&free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

// Of several functions at one address (aliases), the one a reader expects:
// global before weak before local, then the first in the table.
int binding_rank(unsigned char info)
{
    switch (GELF_ST_BIND(info)) {
    case STB_GLOBAL:
        return 0;
    case STB_WEAK:
        return 1;
    default:
        return 2;
    }
}

struct Candidate {
    uint32_t start;
    uint32_t size;
    int rank;
    uint32_t order;              // in the symbol table
    uint32_t section_end;
    uint32_t name;
};

// Every defined FUNC symbol of the symbol table, one per start address, each
// with the range it covers.
void read_functions(Elf *elf, std::vector<Symbols::Function> &functions, std::vector<std::string> &names)
{
    Strings interned(names);
    std::vector<Candidate> candidates;
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header) || header.sh_type != SHT_SYMTAB || header.sh_entsize == 0)
            continue;
        size_t string_section = header.sh_link;
        Elf_Data *data = elf_getdata(section, nullptr);
        if (!data)
            continue;
        size_t count = data->d_size / header.sh_entsize;
        for (size_t i = 0; i < count; i++) {
            GElf_Sym symbol;
            if (!gelf_getsym(data, (int)i, &symbol) || GELF_ST_TYPE(symbol.st_info) != STT_FUNC ||
                symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= SHN_LORESERVE)
                continue;
            const char *name = elf_strptr(elf, string_section, symbol.st_name);
            GElf_Shdr home;
            Elf_Scn *home_section = elf_getscn(elf, symbol.st_shndx);
            if (!name || !*name || !home_section || !gelf_getshdr(home_section, &home) || !is_code(home))
                continue;
            // Bit 0 of a Thumb function's value marks its instruction set.
            uint32_t start = (uint32_t)symbol.st_value & ~1u;
            candidates.push_back({start, (uint32_t)symbol.st_size, binding_rank(symbol.st_info), (uint32_t)i,
                                  (uint32_t)(home.sh_addr + home.sh_size), interned.add(readable(name))});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.order < b.order;
    });
    for (const Candidate &c : candidates) {
        if (!functions.empty() && functions.back().start == c.start)
            continue;
        // A look-up takes the last function that starts at or below an
        // address, so a function without a size runs to the next one (or
        // its section's end).
        uint32_t end = c.start + c.size;
        if (c.size == 0 || end < c.start)
            end = c.section_end;
        functions.push_back({c.start, end, c.name});
    }
}

bool in_code(const std::vector<Range> &code, uint32_t address, bool end_row)
{
    for (const Range &range : code) {
        // A sequence ends just past its last instruction, which may be the
        // section's end.
        if (end_row ? address > range.start && address <= range.end : address >= range.start && address < range.end)
            return true;
    }
    return false;
}

// Every row of every compile unit's line table. Rows outside the code
// sections are dropped: they belong to functions the linker discarded,
// whose sequences all start at 0 and would overlap.
void read_lines(Elf *elf, const std::vector<Range> &code, std::vector<Symbols::Row> &rows,
                std::vector<std::string> &files)
{
    std::unique_ptr<Dwarf, DwarfCloser> dwarf(dwarf_begin_elf(elf, DWARF_C_READ, nullptr));
    if (!dwarf)
        return;   // no debug information
    Strings interned(files);
    Dwarf_CU *unit = nullptr;
    Dwarf_CU *next = nullptr;
    Dwarf_Half version = 0;
    uint8_t unit_type = 0;
    Dwarf_Die unit_die, sub_die;
    while (dwarf_get_units(dwarf.get(), unit, &next, &version, &unit_type, &unit_die, &sub_die) == 0) {
        unit = next;
        if (unit_type != DW_UT_compile && unit_type != DW_UT_partial)
            continue;
        Dwarf_Lines *lines = nullptr;
        size_t count = 0;
        if (dwarf_getsrclines(&unit_die, &lines, &count) != 0)
            continue;   // a unit without a line table, or one libdw cannot read
        for (size_t i = 0; i < count; i++) {
            Dwarf_Line *line = dwarf_onesrcline(lines, i);
            Dwarf_Addr address = 0;
            int number = 0;
            bool end = false;
            if (!line || dwarf_lineaddr(line, &address) != 0 || dwarf_lineno(line, &number) != 0 ||
                dwarf_lineendsequence(line, &end) != 0 || address > UINT32_MAX || !in_code(code, (uint32_t)address, end))
                continue;
            const char *source = end ? nullptr : dwarf_linesrc(line, nullptr, nullptr);
            if (!end && (!source || number <= 0))
                continue;
            rows.push_back({(uint32_t)address, end ? 0 : interned.add(source), end ? 0 : number, end});
        }
    }
    // By address; at one address an end row (of the sequence before) comes
    // first, and the rows of one sequence keep their order, so that the
    // last of them is the one that covers what follows.
    std::stable_sort(rows.begin(), rows.end(), [](const Symbols::Row &a, const Symbols::Row &b) {
        if (a.address != b.address)
            return a.address < b.address;
        return a.end && !b.end;
    });
}

// libelf reads a file cut short without a word and gives no sections, or
// sections without data: such a file is refused, not taken for a stripped
// program.
bool within_file(Elf *elf, const GElf_Ehdr &header, uint64_t file_bytes)
{
    if (header.e_shoff == 0)
        return true;   // no section table at all
    size_t count = 0;
    if (header.e_shoff + (uint64_t)header.e_shentsize * header.e_shnum > file_bytes ||
        elf_getshdrnum(elf, &count) != 0)
        return false;
    for (Elf_Scn *section = elf_nextscn(elf, nullptr); section; section = elf_nextscn(elf, section)) {
        GElf_Shdr s;
        if (!gelf_getshdr(section, &s))
            return false;
        if (s.sh_type != SHT_NOBITS && s.sh_offset + s.sh_size > file_bytes)
            return false;
    }
    return true;
}

}  // namespace

bool Symbols::load(const std::string &path, std::string &error)
{
    static const unsigned version = elf_version(EV_CURRENT);
    if (version == EV_NONE) {
        error = "libelf is too old for this program";
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    Descriptor file{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd, ELF_C_READ_MMAP, nullptr));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) {
        error = path + " is not an ELF file";
        return false;
    }
    GElf_Ehdr header;
    if (!gelf_getehdr(elf.get(), &header)) {
        error = path + " has a broken ELF header: " + elf_errmsg(-1);
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_ARM) {
        error = path + " is not a 32-bit little-endian ARM program";
        return false;
    }
    if (!within_file(elf.get(), header, (uint64_t)st.st_size)) {
        error = path + " is cut short: its sections lie past its end";
        return false;
    }

    Symbols read;
    read_functions(elf.get(), read.functions_, read.names_);
    read_lines(elf.get(), code_ranges(elf.get()), read.rows_, read.files_);
    *this = std::move(read);
    return true;
}

Place Symbols::at(uint32_t address) const
{
    Place place;
    auto function = std::upper_bound(functions_.begin(), functions_.end(), address,
                                     [](uint32_t a, const Function &f) { return a < f.start; });
    if (function != functions_.begin() && address < (--function)->end) {
        place.function = names_[function->name];
        place.function_start = function->start;
    }
    auto row = std::upper_bound(rows_.begin(), rows_.end(), address,
                                [](uint32_t a, const Row &r) { return a < r.address; });
    if (row != rows_.begin() && !(--row)->end) {
        place.file = files_[row->file];
        place.line = row->line;
    }
    return place;
}

std::string Symbols::describe(uint32_t address) const
{
    Place place = at(address);
    std::string where;
    if (!place.file.empty()) {
        size_t slash = place.file.find_last_of('/');
        where = (slash == std::string::npos ? place.file : place.file.substr(slash + 1)) + ":" +
                std::to_string(place.line);
    }
    if (place.function.empty())
        return where;
    return where.empty() ? place.function : place.function + " (" + where + ")";
}

}  // namespace board
