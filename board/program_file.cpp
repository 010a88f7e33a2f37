/*
 * Decides whether a file can run on the board from its ELF header and program header table,
 * without executing it. The reads come first and their outcome is only noted, so the descriptor is
 * closed in one place. The tests then go from the general to the particular, and the error names
 * the first that fails.
 */
#include "board/program_file.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace board {

bool check_program(const std::string &path, std::string &error)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; this way it opens at once and
    // the fstat test refuses it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    struct stat info;
    Elf32_Ehdr header;
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool whole = regular && pread(fd, &header, sizeof header, 0) == (ssize_t)sizeof header;
    std::vector<Elf32_Phdr> segments;
    if (whole && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS32 &&
        header.e_phentsize == sizeof(Elf32_Phdr) && header.e_phnum < 256) {
        segments.resize(header.e_phnum);
        size_t bytes = segments.size() * sizeof(Elf32_Phdr);
        whole = pread(fd, segments.data(), bytes, header.e_phoff) == (ssize_t)bytes;
    }
    close(fd);
    if (!regular) {
        error = "it is not a regular file";
        return false;
    }
    if (!whole || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        error = "it is not an executable (no ELF header)";
        return false;
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_ARM) {
        error = "it is not a program for the handheld (32-bit little-endian ARM): build it with the handheld "
                "toolchain";
        return false;
    }
    // ET_DYN also covers static position-independent executables, so the type cannot tell a
    // dynamic program; a PT_INTERP segment, which names the loader, does.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        error = "it is not an executable";
        return false;
    }
    for (const Elf32_Phdr &segment : segments)
        if (segment.p_type == PT_INTERP) {
            error = "it is linked dynamically; the handheld runs static programs: build it with the handheld "
                    "toolchain (static musl)";
            return false;
        }
    return true;
}

}  // namespace board
