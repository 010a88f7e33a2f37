// Linked into every libFuzzer program: unless its command line names an
// -artifact_prefix of its own, the inputs that crash, leak or time out go to
// the fuzz build's artifacts/ folder (KORVALEN_FUZZ_ARTIFACTS), never into
// the folder it was started from, which is often the source tree.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static const char prefix_option[] = "-artifact_prefix=";
    for (int i = 1; i < *argc; i++)
        if (strncmp((*argv)[i], prefix_option, strlen(prefix_option)) == 0)
            return 0;
    if (mkdir(KORVALEN_FUZZ_ARTIFACTS, 0755) != 0 && errno != EEXIST)
        perror(KORVALEN_FUZZ_ARTIFACTS);
    // libFuzzer reads its options from the vector this leaves behind, for
    // the whole run: it lives as long as the process.
    static std::vector<char *> args((*argv), (*argv) + *argc);
    static char option[] = "-artifact_prefix=" KORVALEN_FUZZ_ARTIFACTS "/";
    args.insert(args.begin() + 1, option);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}
