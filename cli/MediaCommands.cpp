// The media program's side of the media commands (convert and still are in CmdConvertStill.cpp).
#include "cli/MediaCommands.h"

extern "C" {
#include <libavutil/log.h>
}

#include "cli/Commands.h"
#include "mp4/convert/ConvertJob.h"

namespace quillar::cli {

const bool kMediaCommandsLinked = true;

void PrepareMedia() {
    // The encoders' and decoders' own chatter is not for the user; their errors still show.
    av_log_set_level(AV_LOG_ERROR);
}

int RunMediaProgram(const Context& ctx) {
    return FailText(ctx, "the media program cannot hand a command on");
}

bool AddJoinUpload(const Context& ctx, JoinCallbacks& callbacks, int& status) {
    std::vector<MaskArea> masks;
    std::string error;
    if (!ParseMaskOptions(ctx, masks, error)) {
        status = UsageError(ctx, error);
        return false;
    }
    const bool removeSound = ctx.args.Has("no-sound");
    UploadConversionOptions options;
    options.flip = ctx.args.Has("flip");
    callbacks.upload = MakeJoinUploadHooks(
        [masks, removeSound](const sMOVIEENTRY&, float, std::vector<MaskArea>& m, bool& sound) {
            m = masks;
            sound = removeSound;
            return true;
        },
        options, Running(), callbacks.progress);
    return true;
}

}  // namespace quillar::cli
