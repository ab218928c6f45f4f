// How every long job's outcome becomes the program's exit status and its message on standard
// error: one table through the function the join, save, convert, delete and csv commands share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/UiText.h"
#include "cli/Cli.h"

namespace quillar::cli {
namespace {

// status stays -1 unless JobExitStatus returned; err holds everything it printed.
struct Captured {
    int status = -1;
    std::string err;
};

// Runs JobExitStatus with standard error caught in a temporary file.
Captured RunStatus(const JobOutcome& outcome, int failedText, const std::string& interrupted,
                   int uiRow) {
    // One temporary file serves as both streams and is rewound and read whole, so err catches
    // output sent to either.
    std::FILE* err = std::tmpfile();
    EXPECT_NE(err, nullptr);
    Context ctx;
    ctx.io.out = err;
    ctx.io.err = err;
    // uiRow picks the text row that UiTextInRow reads; the test runs rows 0 and 1.
    ctx.uiRow = uiRow;
    Captured c;
    c.status = JobExitStatus(ctx, outcome, failedText, interrupted);
    std::rewind(err);
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) c.err.append(buffer, n);
    std::fclose(err);
    return c;
}

JobOutcome Outcome(bool succeeded, bool aborted, bool declined, int text, std::string detail) {
    JobOutcome o;
    o.succeeded = succeeded;
    o.aborted = aborted;
    o.declined = declined;
    o.messageText = text;
    o.detail = std::move(detail);
    return o;
}

// A declined job exits 3 and prints nothing, even with a text and detail. A stopped job exits 1
// with the interrupted text. A failure exits 1 with its own messageText, or failedText when that
// is 0, followed by ": detail" only when detail is non-empty.
TEST(JobExitStatus, EachEndHasItsStatusAndMessage) {
    constexpr int kFailed = 96;  // the job's own failure text
    constexpr int kOther = 219;  // a text the job names itself
    for (int row : {0, 1}) {
        const std::string failed = UiTextInRow(row, kFailed);
        const std::string other = UiTextInRow(row, kOther);
        // The two texts must exist and differ, or the cases could not tell which text was chosen.
        ASSERT_FALSE(failed.empty());
        ASSERT_NE(failed, other);
        const struct {
            const char* what;
            JobOutcome outcome;
            int status;
            std::string err;
        } cases[] = {
            {"success", Outcome(true, false, false, 0, ""), 0, ""},
            {"declined: the question already spoke", Outcome(false, false, true, 0, ""), 3, ""},
            {"declined wins over a text", Outcome(false, false, true, kOther, "x"), 3, ""},
            {"stopped", Outcome(false, true, false, 0, ""), 1, "quillar-cli: stopped here\n"},
            {"failure without a text: the job's", Outcome(false, false, false, 0, "disk full"), 1,
             "quillar-cli: " + failed + ": disk full\n"},
            {"failure with its own text", Outcome(false, false, false, kOther, "bad box"), 1,
             "quillar-cli: " + other + ": bad box\n"},
            {"failure without detail", Outcome(false, false, false, kOther, ""), 1,
             "quillar-cli: " + other + "\n"},
        };
        for (const auto& c : cases) {
            const Captured got = RunStatus(c.outcome, kFailed, "stopped here", row);
            EXPECT_EQ(got.status, c.status) << c.what << ", row " << row;
            EXPECT_EQ(got.err, c.err) << c.what << ", row " << row;
            // failed() must hold exactly when the status is 1 and the job was not stopped.
            EXPECT_EQ(c.outcome.failed(), c.status == 1 && !c.outcome.aborted) << c.what;
        }
    }
}

}  // namespace
}  // namespace quillar::cli
