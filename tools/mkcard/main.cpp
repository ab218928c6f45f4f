// mkcard: writes a sample recorder card into a folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/mkcard/MkCard.h"

namespace {

// Parses the command line into CardOptions, checks that the output folder is absent or empty, then
// calls WriteCard. On success it prints the movie count, total megabytes and elapsed time. Usage
// errors print the message with the help text and exit with 2; exceptions while writing exit with
// 1; --help and success exit with 0.
const char kUsage[] =
    "Usage: mkcard --family kv20|kv21 --profile small|demo|bench [--seed N] [--trace] OUTDIR\n"
    "\n"
    "Writes a sample recorder card (date folders, movies with telemetry, product marker file,\n"
    "\"Delete Folder\", \"DRFormatConfig.dfc\") into OUTDIR, which must be empty or absent.\n"
    "\n"
    "  --family kv20|kv21   product family (file names, telemetry layout, combined movies)\n"
    "  --profile small      tiny pictures, 2 s per movie (for tests)\n"
    "  --profile demo       960x960 front, 1280x720 rear, 30-60 s per movie\n"
    "  --profile bench      1856x1856 front, 1920x1080 rear, 60 s per movie\n"
    "  --seed N             seed of the drive and the pictures (default 1); the same seed\n"
    "                       writes identical files\n"
    "  --trace              also write \"pvtrace.txt\" on the card's root\n"
    "  --help               show this text\n";

// Every argument or folder problem goes through here, so all of them share exit status 2.
int Usage(const std::string& error) {
    std::fprintf(stderr, "mkcard: %s\n\n%s", error.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillar::mkcard;
    CardOptions options;
    bool haveFamily = false, haveProfile = false;
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument as the option's value and advances i, so the loop does
        // not treat it as a folder. Returns false when the option is the last argument.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--family") {
            if (!value(&v)) return Usage("--family needs a value");
            if (v == "kv20")
                options.family = Family::KV20;
            else if (v == "kv21")
                options.family = Family::KV21;
            else
                return Usage("unknown family '" + v + "'");
            haveFamily = true;
        } else if (arg == "--profile") {
            if (!value(&v)) return Usage("--profile needs a value");
            if (v == "small")
                options.profile = Profile::Small;
            else if (v == "demo")
                options.profile = Profile::Demo;
            else if (v == "bench")
                options.profile = Profile::Bench;
            else
                return Usage("unknown profile '" + v + "'");
            haveProfile = true;
        } else if (arg == "--seed") {
            if (!value(&v)) return Usage("--seed needs a value");
            char* end = nullptr;
            // Base 10. Empty text, trailing characters such as "12x", and a leading '-' are
            // rejected; strtoull would otherwise wrap a negative number into a huge seed.
            const unsigned long long seed = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || v[0] == '-')
                return Usage("--seed needs a non-negative number");
            options.seed = seed;
        } else if (arg == "--trace") {
            options.withTrace = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option '" + arg + "'");
        } else if (outDir.empty()) {
            outDir = arg;
        } else {
            return Usage("only one output folder may be given");
        }
    }
    if (!haveFamily) return Usage("--family is required");
    if (!haveProfile) return Usage("--profile is required");
    if (outDir.empty()) return Usage("no output folder given");
    std::error_code ec;
    // The error_code overloads never throw; a failing check counts as a folder that is absent.
    if (std::filesystem::exists(outDir, ec)) {
        if (!std::filesystem::is_directory(outDir, ec))
            return Usage(outDir + " exists and is not a folder");
        if (!std::filesystem::is_empty(outDir, ec)) return Usage(outDir + " is not empty");
    }

    // The steady clock measures elapsed time unaffected by wall-clock changes.
    const auto started = std::chrono::steady_clock::now();
    try {
        const CardManifest card = WriteCard(options, outDir);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        unsigned long long bytes = 0;
        // The reported total covers only the movie files, in units of 1048576 bytes.
        for (const MovieInfo& m : card.movies) bytes += m.fileSize;
        std::printf("mkcard: wrote a %s %s card to %s: %zu movies, %.1f MB, %.1f s\n",
                    std::string(FamilyName(card.family)).c_str(), ProfileName(card.profile).c_str(),
                    card.root.string().c_str(), card.movies.size(), bytes / 1048576.0, seconds);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkcard: %s\n", e.what());
        return 1;
    }
}
