// Preloaded into quillar-cli by the tests: QUILLAR_KILL_AT=rename:N ends the process with SIGKILL
// at its N-th call of rename(), before the call does anything, so that a job stops with its
// temporary file complete and not yet renamed, exactly as kill -9 at that moment would leave it.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> renames{0};

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    const char* spec = std::getenv("QUILLAR_KILL_AT");
    if (spec && std::strncmp(spec, "rename:", 7) == 0 && ++renames == std::atoi(spec + 7))
        ::kill(::getpid(), SIGKILL);
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}
