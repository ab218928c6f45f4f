// quillar-cli's side of the media commands: they run in the media program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/Commands.h"
#include "cli/MediaCommands.h"

namespace fs = std::filesystem;

namespace quillar::cli {

const bool kMediaCommandsLinked = false;

void PrepareMedia() {}

int RunMediaProgram(const Context& ctx) {
    // Beside this program in the build tree; in the installed layout, in the program folder
    // under libexec. Found from this program's own location only.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return FailText(ctx, "cannot find the media program: " + ec.message());
    const fs::path here = self.parent_path();
    fs::path program;
    for (const fs::path& candidate :
         {here / "quillar-cli-media", here / QUILLAR_MEDIA_RELATIVE_DIR / "quillar-cli-media"}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (program.empty())
        return FailText(ctx, "cannot find the media program quillar-cli-media beside " + self.string());
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(program.c_str(), ctx.argv);
    return FailText(ctx, program.string() + ": " + std::strerror(errno));
}

int RunConvert(Context& ctx) { return RunMediaProgram(ctx); }

int RunStill(Context& ctx) { return RunMediaProgram(ctx); }

bool AddJoinUpload(const Context& ctx, JoinCallbacks&, int& status) {
    // RunJoin hands join --upload to the media program before it gets here.
    status = RunMediaProgram(ctx);
    return false;
}

}  // namespace quillar::cli
