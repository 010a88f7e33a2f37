/* Stand-in for the programs the launcher replaces itself with: the emulator
 * "korvalen" in the card folder and the system menu "gp2xmenu". It records
 * exactly how it was started, so the tests can compare byte for byte.
 *
 * The record is the working directory, then every element of argv, each
 * terminated by a NUL byte. It goes to $E2E_RECORD_DIR/NAME.rec, NAME being
 * the file name this copy of the program has on disk (not argv[0], which is
 * under test). Without the variable it goes to ./NAME.rec.
 *
 * It exits with a status of its own (emulator 17, menu 19, anything else 23),
 * so a test can tell a real exec from the simulator ending by itself. */
#define _GNU_SOURCE
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0)
        return 90;
    exe[n] = '\0';
    const char *name = strrchr(exe, '/') ? strrchr(exe, '/') + 1 : exe;

    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return 91;

    char path[PATH_MAX + 64];
    const char *dir = getenv("E2E_RECORD_DIR");
    snprintf(path, sizeof path, "%s/%s.rec", dir ? dir : ".", name);
    FILE *out = fopen(path, "wb");
    if (!out)
        return 92;
    fwrite(cwd, 1, strlen(cwd) + 1, out);
    for (int i = 0; i < argc; i++)
        fwrite(argv[i], 1, strlen(argv[i]) + 1, out);
    if (fclose(out) != 0)
        return 93;

    if (strcmp(name, "korvalen") == 0)
        return 17;
    if (strcmp(name, "gp2xmenu") == 0)
        return 19;
    return 23;
}
