// delete: recordings into the card's recycle folder, or into the desktop trash elsewhere.
#include <cstdio>

#include "catalogue/Deletion.h"
#include "cli/Commands.h"

namespace quillar::cli {

int RunDelete(Context& ctx) {
    int status = kExitOk;
    const auto source = OpenSource(ctx, ctx.args.operands[0], status);
    if (!source) return status;
    EntryVector all, chosen;
    if (!CollectAllRecordings(ctx, *source, all, status)) return status;
    std::string error;
    const std::vector<std::string> selectors(ctx.args.operands.begin() + 1,
                                             ctx.args.operands.end());
    if (!SelectRecordings(all, selectors, chosen, error)) return UsageError(ctx, error);

    const bool card = IsRecorderCard(chosen.front().frontPath.empty() ? chosen.front().rearPath
                                                                      : chosen.front().frontPath);
    if (!ctx.args.Has("yes")) {
        for (const sMOVIEENTRY& e : chosen) {
            std::fprintf(ctx.io.err, "  %s\n", DisplayName(e).c_str());
            if (!e.frontPath.empty()) std::fprintf(ctx.io.err, "    %s\n", e.frontPath.c_str());
            if (!e.rearPath.empty()) std::fprintf(ctx.io.err, "    %s\n", e.rearPath.c_str());
        }
    }
    const std::string question = "Move " + std::to_string(chosen.size()) + " recording(s) into " +
                                 (card ? "the card's \"" + std::string(kRecycleFolderName) + "\""
                                       : std::string("the trash")) +
                                 "?";
    if (!Confirm(ctx, question)) return kExitDeclined;

    ProgressBar bar(ctx.io, "Deleting");
    DeleteCallbacks callbacks;
    callbacks.progress = [&](std::size_t done, std::size_t total) {
        bar.Update(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    };
    const DeleteResult r = DeleteRecordings(chosen, Running(), callbacks);
    bar.Finish();
    for (const sMOVIEENTRY& e : r.removed) std::fprintf(ctx.io.out, "%s\n", DisplayName(e).c_str());
    if (r.aborted)
        return FailText(ctx, "interrupted after " + std::to_string(r.removed.size()) + " of " +
                                 std::to_string(chosen.size()) + " recordings");
    if (!r.succeeded)
        return Fail(ctx, r.messageText ? r.messageText : uitext::kDeleteFailed, r.detail);
    return kExitOk;
}

}  // namespace quillar::cli
