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
    // Every operand after the source is a selector.
    if (!SelectRecordings(all, selectors, chosen, error)) return UsageError(ctx, error);

    // Whether recordings go to the card's recycle folder or to the trash is decided from the first
    // chosen recording alone, by its front path or, if it has none, its rear path. The question
    // below names that one place for all of them.
    const bool card = IsRecorderCard(chosen.front().frontPath.empty() ? chosen.front().rearPath
                                                                      : chosen.front().frontPath);
    // The list goes to the error stream, so standard output holds only the names of removed
    // recordings. With --yes, the list is not printed.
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
    BindJobCallbacks(ctx, bar, callbacks);
    const DeleteResult r = DeleteRecordings(chosen, Running(), callbacks);
    bar.Finish();
    // What went is listed however the job ended.
    for (const sMOVIEENTRY& e : r.removed) std::fprintf(ctx.io.out, "%s\n", DisplayName(e).c_str());
    // On interruption the message gives the count so far, for example "interrupted after 2 of 5
    // recordings".
    return JobExitStatus(ctx, r, uitext::kDeleteFailed,
                         "interrupted after " + std::to_string(r.removed.size()) + " of " +
                             std::to_string(chosen.size()) + " recordings");
}

}  // namespace quillar::cli
