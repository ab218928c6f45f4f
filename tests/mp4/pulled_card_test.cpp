// A card pulled out (or a file cut short by another program) while a movie is open: every read
// after that fails, and the reader must fail cleanly rather than take the process down.
#include <gtest/gtest.h>
#include <unistd.h>

#include "MovieBytes.h"
#include "common/TempDir.h"
#include "mp4/Mp4Reader.h"
#include "mp4/Telemetry.h"

namespace quillar {
namespace {

TEST(PulledCard, ReadsAfterTheFileShrinksFailInsteadOfCrashing) {
    test::TempDir dir;
    const auto path = dir / "001_120000ANN_F.MP4";
    // Media data large enough that the telemetry block lies far beyond the first read blocks.
    const test::Bytes bytes = test::Movie(test::OneCamera(), false,
                                          test::Block(test::HeaderKV21(), 30, test::Records(false, 30)),
                                          2 * 1024 * 1024);
    test::WriteFile(path, bytes);

    MoviePtr movie = OpenMovie(path.string(), Family::KV21);
    ASSERT_TRUE(movie);
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);

    // Whatever the reader kept from before answers; everything else fails. No signal.
    sSENSORSET set;
    const bool parsed = ParseTelemetry(set, *movie);
    if (parsed) {
        EXPECT_EQ(set.samples.size(), 30u);
    }
    EXPECT_FALSE(IsRecorderMovie(path.string(), Family::KV21));
    EXPECT_FALSE(OpenMovie(path.string(), Family::KV21));
}

}  // namespace
}  // namespace quillar
