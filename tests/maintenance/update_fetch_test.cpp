// The update check over HTTPS against a loopback server with a test certificate authority.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "common/TempDir.h"
#include "maintenance/TlsTestServer.h"
#include "maintenance/VersionFetch.h"
#include "text/UiText.h"

namespace quillar {
namespace {

using namespace std::chrono_literals;

// Fixes UiTextInRow to row 0, giving the one-argument lookup that UpdateChecker is given for item
// numbers.
std::string Row0(int n) { return UiTextInRow(0, n); }

// The server lives for the whole suite, so replies that one test sets with Set stay in place for
// later tests unless they overwrite them. Requests also accumulates across tests.
class UpdateFetchTest : public ::testing::Test {
  protected:
    // One server (and one set of certificates) for the suite.
    static void SetUpTestSuite() {
        // Ignoring SIGPIPE stops a write to a socket the peer has closed from ending the test
        // process; the write fails with an error instead.
        std::signal(SIGPIPE, SIG_IGN);
        // Created before the server, which is given this directory's path.
        dir_ = new test::TempDir("quillar-update");
        server_ = new test::TlsTestServer(dir_->path());
    }
    static void TearDownTestSuite() {
        // The server goes before the directory whose path it was given.
        delete server_;
        delete dir_;
    }
    void SetUp() override {
        // An ASSERT in SetUp skips the test body when the server failed to start, so no test talks
        // to a server that is not listening.
        ASSERT_TRUE(server_->ok()) << "the test server could not start (openssl missing?)";
    }
    // Points at the loopback host and trusts the server's test CA file. The 5 s connect and 10 s
    // total limits bound a fetch that hangs.
    FetchOptions Options() const {
        FetchOptions o;
        o.host = server_->host();
        o.caFile = server_->caFile();
        o.connectTimeoutMs = 5000;
        o.totalTimeoutMs = 10000;
        return o;
    }
    // Runs the whole check and gives the text handed over (empty: nothing shown).
    std::string Check(const UpdateInputs& in) {
        std::string text;
        // The callback writes the local text by reference. Wait comes before the return so that
        // text is read only once the check has finished.
        UpdateChecker checker(Options(), Row0, [&](const std::string& t) { text = t; });
        checker.Start(in);
        checker.Wait();
        return text;
    }
    static inline test::TempDir* dir_ = nullptr;
    static inline test::TlsTestServer* server_ = nullptr;
};

TEST_F(UpdateFetchTest, ComparesTheThreeItemsOverHttps) {
    server_->Set(std::string(kKv20Firmware.file), {200, "model KV20\r\nVER:1.2.3.4\r\n"});
    server_->Set(std::string(kViewerSource.file), {200, "VER:2.0.0\r\n"});
    server_->Set(std::string(kGpsDataSource.file), {200, "241001\r\n"});
    // Everything equal (the line ends of the files do not count): nothing is shown.
    EXPECT_EQ(Check({"V1.2.3", "241001", std::string(kKv20ProductWord)}), "");

    server_->Set(std::string(kViewerSource.file), {200, "VER:2.1.0\r\n"});
    server_->Set(std::string(kGpsDataSource.file), {200, "250315\r\n"});
    // The inputs are the card's firmware version, its GPS data date and its product word.
    const std::string text = Check({"V1.2.3", "241001", std::string(kKv20ProductWord)});
    const std::string base = "https://" + server_->host();
    EXPECT_EQ(text.find(UiTextInRow(0, 112)), std::string::npos);
    const std::size_t viewer = text.find(UiTextInRow(0, 114));
    const std::size_t gps = text.find(UiTextInRow(0, 227));
    ASSERT_NE(viewer, std::string::npos);
    ASSERT_NE(gps, std::string::npos);
    EXPECT_LT(viewer, gps);
    // A changed item reads: old version, an arrow with three spaces on each side, row-0 text 113,
    // new version. The VER: prefix and line ends are dropped.
    EXPECT_NE(text.find("2.0.0   →   " + UiTextInRow(0, 113) + "2.1.0"), std::string::npos);
    // The six digits are shown as pairs split by slashes, so 250315 becomes 25/03/15.
    EXPECT_NE(text.find("24/10/01   →   " + UiTextInRow(0, 113) + "25/03/15"), std::string::npos);
    EXPECT_NE(text.find("<a href=\"" + base + "/taiou/gps_data/dr_01/dr01.html\">"),
              std::string::npos);

    // The firmware of a KV21 card differs; the GPS data file is missing (404) and is skipped.
    server_->Set(std::string(kKv21Firmware.file), {200, "VER:V2.0.0\n"});
    // A 404 drops only that item; the rest of the check still produces its text.
    server_->Set(std::string(kGpsDataSource.file), {404, ""});
    // Back to 2.0.0, the viewer value that produced no item in the first check. It has no line end
    // this time.
    server_->Set(std::string(kViewerSource.file), {200, "VER:2.0.0"});
    // With the KV21 product word, the firmware compared comes from the KV21 file: its V2.0.0
    // against the card's V1.9.0.
    const std::string fw = Check({"V1.9.0", "241001", std::string(kKv21ProductWord)});
    EXPECT_NE(fw.find(UiTextInRow(0, 112)), std::string::npos);
    // The leading V is dropped on both sides of the shown versions.
    EXPECT_NE(fw.find("1.9.0   →   " + UiTextInRow(0, 113) + "2.0.0"), std::string::npos);
    EXPECT_EQ(fw.find(UiTextInRow(0, 227)), std::string::npos);
}

TEST_F(UpdateFetchTest, MarkupFromTheServerStaysText) {
    server_->Set(std::string(kViewerSource.file),
                 {200, "VER:<a href=\"https://evil.example/\">click</a>\r\n"});
    // Empty card inputs. Only the viewer reply is checked here; the other files still hold replies
    // from the test above.
    const std::string text = Check({"", "", ""});
    // <, > and " from the reply are turned into entities, so the server's text cannot add a
    // working link to the window.
    EXPECT_NE(text.find("&lt;a href=&quot;https://evil.example/&quot;&gt;click&lt;/a&gt;"),
              std::string::npos);
    EXPECT_EQ(text.find("<a href=\"https://evil.example/"), std::string::npos);
}

TEST_F(UpdateFetchTest, RedirectsOnlyToHttpsOnTheSameHost) {
    const std::string same = "https://" + server_->host() + "/moved.txt";
    server_->Set("/moved.txt", {200, "VER:2.2.0\r\n"});
    // /a goes to the same scheme, host and port, and is followed.
    server_->Set("/a", {302, "", same});
    // /b reaches the same port under the name localhost. That differs from host(), so it is
    // refused.
    server_->Set("/b",
                 {301, "", "https://localhost:" + std::to_string(server_->port()) + "/moved.txt"});
    // /c keeps the host but uses plain http, and is refused.
    server_->Set("/c", {302, "", "http://" + server_->host() + "/moved.txt"});
    // /loop redirects to itself until the redirect limit ends the fetch.
    server_->Set("/loop", {302, "", "https://" + server_->host() + "/loop"});
    VersionFetcher f(Options());
    std::string body, error;
    EXPECT_TRUE(f.Get("/a", &body, &error)) << error;
    EXPECT_EQ(body, "VER:2.2.0\r\n");
    EXPECT_FALSE(f.Get("/b", &body, &error));
    EXPECT_NE(error.find("redirect refused"), std::string::npos) << error;
    EXPECT_FALSE(f.Get("/c", &body, &error));
    EXPECT_NE(error.find("redirect refused"), std::string::npos) << error;
    EXPECT_FALSE(f.Get("/loop", &body, &error));
    EXPECT_EQ(error, "too many redirects");
    // The refused targets were never asked for on the other origin.
    const auto requests = server_->Requests();
    // No earlier test asks for /moved.txt, so the single request is the one followed from /a.
    // Neither /b nor /c reached it.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/moved.txt"), 1);
}

TEST_F(UpdateFetchTest, RefusesUntrustedCertificatesAndLargeReplies) {
    // 1 << 20 = 1 048 576 bytes, which must exceed the fetcher's reply cap.
    server_->Set("/big", {200, std::string(1 << 20, 'x')});
    server_->Set("/small", {200, "VER:2.0.0"});
    VersionFetcher f(Options());
    std::string body, error;
    EXPECT_FALSE(f.Get("/big", &body, &error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    // The same fetcher still works after a refused reply.
    EXPECT_TRUE(f.Get("/small", &body, &error)) << error;

    FetchOptions untrusted = Options();
    // The server's certificate is not trusted by this CA file, so the handshake must fail.
    untrusted.caFile = server_->otherCaFile();
    VersionFetcher g(untrusted);
    EXPECT_FALSE(g.Get("/small", &body, &error));
    // body still held /small's reply from above, so this shows that a failed Get clears it.
    EXPECT_TRUE(body.empty());
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST_F(UpdateFetchTest, ShutdownDuringAStalledFetchReturnsAtOnce) {
    // The fourth field set to true makes the server hold the request without answering.
    server_->Set(std::string(kViewerSource.file), {200, "", "", true});
    bool called = false;
    auto checker = std::make_unique<UpdateChecker>(Options(), Row0,
                                                   [&](const std::string&) { called = true; });
    // Counted before Start, because Requests includes every request made earlier in the suite.
    const std::size_t before = server_->Requests().size();
    checker->Start({"", "", ""});
    // Let the request reach the server.
    for (int i = 0; i < 200 && server_->Requests().size() == before; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(server_->Requests().size(), before);
    const auto start = std::chrono::steady_clock::now();
    // Destroying the checker must return within 1 s, far below the 5 s and 10 s limits, and must
    // not call the result callback.
    checker.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(called);
}

TEST(UpdateHost, ValidHosts) {
    // A host is accepted as a name or address with an optional numeric port. An empty host, a
    // path, a user part, an empty port or a port with letters is refused.
    EXPECT_TRUE(ValidUpdateHost("updates.quillar.example"));
    EXPECT_TRUE(ValidUpdateHost("127.0.0.1:8443"));
    EXPECT_FALSE(ValidUpdateHost(""));
    EXPECT_FALSE(ValidUpdateHost("evil.example/x"));
    EXPECT_FALSE(ValidUpdateHost("a@b"));
    EXPECT_FALSE(ValidUpdateHost("host:"));
    EXPECT_FALSE(ValidUpdateHost("host:12a"));
}

}  // namespace
}  // namespace quillar
