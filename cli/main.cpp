// quillar-cli: the catalogue, exports and file operations of Quillar from the command line.
#include <cstdlib>

#include "cli/Cli.h"

int main(int argc, char** argv) {
    // Without TZ the C library takes local time from /etc/localtime and looks at that file again
    // at every conversion (one file status call per movie of a scan). Naming the same file in TZ
    // gives the same local time, read once.
    ::setenv("TZ", ":/etc/localtime", 0);
    return quillar::cli::Main(argc, argv);
}
