#pragma once
// Two small written cards (one per family) shared by the tests of one binary, and the helpers
// that run the program and ask ffprobe about its outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "cli/MiniJson.h"
#include "common/TempDir.h"
#include "tools/mkcard/MkCard.h"

namespace quillar::test {

namespace fs = std::filesystem;
using mkcard::CardManifest;
using mkcard::Family;
using mkcard::MovieInfo;

inline CliResult Cli(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
    return RunProgram(QUILLAR_CLI_PATH, args, env);
}

// Two small cards, one per family, written once for the whole binary.
class CardTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("quillar-cli-cards");
        mkcard::CardOptions o;
        o.profile = mkcard::Profile::Small;
        o.family = Family::KV21;
        kv21_ = new CardManifest(mkcard::WriteCard(o, *dir_ / "kv21"));
        o.family = Family::KV20;
        kv20_ = new CardManifest(mkcard::WriteCard(o, *dir_ / "kv20"));
    }
    static void TearDownTestSuite() {
        delete kv21_;
        delete kv20_;
        delete dir_;
    }
    static const MovieInfo& Movie(const CardManifest& m, const std::string& role,
                                  const std::string& camera) {
        for (const MovieInfo& mi : m.movies)
            if (mi.role == role && mi.camera == camera) return mi;
        throw std::runtime_error("no movie " + role + " " + camera);
    }
    static const MovieInfo* ByPath(const CardManifest& m, const std::string& path) {
        for (const MovieInfo& mi : m.movies)
            if (mi.path == fs::path(path)) return &mi;
        return nullptr;
    }
    static JsonValue Json(const std::vector<std::string>& args) {
        const CliResult r = Cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return ParseJson(r.out);
    }

    static inline TempDir* dir_ = nullptr;
    static inline CardManifest* kv21_ = nullptr;
    static inline CardManifest* kv20_ = nullptr;
};

// Frames of the first video stream as ffprobe reads them from the sample table.
inline int ProbeFrames(const fs::path& movie) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" +
        movie.string() + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[64] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    return read ? std::atoi(buf) : -1;
}

// "WIDTHxHEIGHT" and frame count of the first video stream, as ffprobe reads them.
inline std::string ProbePicture(const fs::path& file) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" +
        file.string() + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[64] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    std::string s = read ? buf : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace quillar::test
