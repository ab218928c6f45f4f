// quillar-cli: the catalogue, exports and file operations of Quillar from the command line.
#include "cli/Cli.h"

int main(int argc, char** argv) { return quillar::cli::Main(argc, argv); }
