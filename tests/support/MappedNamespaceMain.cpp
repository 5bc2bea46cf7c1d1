// Runs a command as root of a user namespace of its own with the maps given,
// or as the first user of the maps where they do not start at 0
// (support/MappedNamespace.h), for the end-to-end runs of the program in
// one:
//
//   mapped_namespace "<uid map>" "<gid map>" command [argument ...]
//
// Its exit status is the command's; 125 when the namespace cannot be made.
#include "support/MappedNamespace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <uid map> <gid map> command [argument ...]\n", argv[0]);
        return 125;
    }
    return e2e::inMappedNamespace(argv[1], argv[2], [&] {
        ::execvp(argv[3], argv + 3);
        std::fprintf(stderr, "cannot run %s: %s\n", argv[3], std::strerror(errno));
        return 125;
    });
}
