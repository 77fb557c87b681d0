// Build step: appends the command definition table's block to the compiler's
// executable (or writes it to a file of its own with --write).
#include <cstdio>
#include <cstring>

#include "zemcomp/command_table.h"

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "--append") != 0 && std::strcmp(argv[1], "--write") != 0)) {
        std::fprintf(stderr, "usage: zemcomp_table_gen --append|--write FILE\n");
        return 2;
    }
    const std::vector<uint8_t> block = zemcomp::command_table_block();
    std::FILE* f = std::fopen(argv[2], std::strcmp(argv[1], "--append") == 0 ? "ab" : "wb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    if (std::fclose(f) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
