// Helper program for the relaunch test. First run (QUILLAR_PROBE_OUT set, no
// QUILLAR_PROBE_CHILD): marks the environment and relaunches itself. Relaunched run: writes the
// arguments it received, one per line, to QUILLAR_PROBE_OUT.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/Relaunch.h"

int main(int argc, char** argv) {
    const char* out = std::getenv("QUILLAR_PROBE_OUT");
    if (!out) return 2;
    if (!std::getenv("QUILLAR_PROBE_CHILD")) {
        setenv("QUILLAR_PROBE_CHILD", "1", 1);
        std::string error;
        if (!quillar::Relaunch(&error)) {
            std::cerr << error << "\n";
            return 1;
        }
        return 0;
    }
    std::string tmp = std::string(out) + ".part";
    {
        std::ofstream file(tmp);
        for (int i = 0; i < argc; ++i) file << argv[i] << "\n";
    }
    std::rename(tmp.c_str(), out);
    return 0;
}
