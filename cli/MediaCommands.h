#pragma once
// The commands that decode or encode pictures (convert, still, join --upload) are built into a
// second program, quillar-cli-media, installed beside the program's other files. quillar-cli
// itself links no codec library, so every other command starts without loading them; given a
// media command, it checks the command line and then runs the media program in its own place,
// with the same arguments.
#include "cli/Cli.h"
#include "mp4/JoinJob.h"

namespace quillar::cli {

// True in the program that holds the media commands.
extern const bool kMediaCommandsLinked;

// Quiets the codec libraries' own messages (their errors still show); nothing without them.
void PrepareMedia();

// Replaces this process by the media program with the same arguments; returns (with a failure
// status) only when it cannot be run.
int RunMediaProgram(const Context& ctx);

// join --upload: adds the conversion of the joined front movie to `callbacks`. False with
// `status` set when the options are wrong.
bool AddJoinUpload(const Context& ctx, JoinCallbacks& callbacks, int& status);

}  // namespace quillar::cli
