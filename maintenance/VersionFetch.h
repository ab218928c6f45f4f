#pragma once
// Fetching version files from the maker's server with libcurl, and the update check's worker.
//
// Fetches go over HTTPS only, with the peer's certificate and host name checked; a redirect is
// followed only to an https address on the same host and port (at most five); a reply must be
// 200 and no larger than the cap; connecting may take 10 s and the whole transfer 30 s; a
// failure to connect or a 5xx reply is tried again, at most `attempts` times in all. Abort()
// ends a transfer in progress at once from any thread.
//
// The proxy: the PROXY setting when it is set, else libcurl's usual environment variables
// (https_proxy, all_proxy, no_proxy).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "maintenance/UpdateCheck.h"

namespace quillar {

struct FetchOptions {
    std::string host;    // host name, optionally ":port"
    std::string proxy;   // empty: the environment's
    std::string caFile;  // empty: the system's certificate store
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    std::size_t maxBytes = 16384;
    int attempts = 2;
};

// True for a host name (letters, digits, '-', '.') with an optional ":port".
bool ValidUpdateHost(std::string_view host);

class VersionFetcher {
  public:
    explicit VersionFetcher(FetchOptions options);
    ~VersionFetcher();
    VersionFetcher(const VersionFetcher&) = delete;
    VersionFetcher& operator=(const VersionFetcher&) = delete;

    // GETs `path` on the host into *body. False (with a reason in *error) on any failure or
    // after Abort().
    bool Get(std::string_view path, std::string* body, std::string* error = nullptr);
    // The version of a source (ExtractVersion over the reply).
    bool FetchVersion(const VersionSource& source, std::string* version,
                      std::string* error = nullptr);

    // Ends the transfer in progress and every later one. Any thread.
    void Abort();
    bool aborted() const { return aborted_.load(); }

  private:
    enum class Outcome { kOk, kRetry, kFail };
    Outcome GetOnce(const std::string& url, std::string* body, std::string* location,
                    std::string* error);

    FetchOptions options_;
    std::atomic<bool> aborted_{false};
    std::mutex lock_;
    void* multi_ = nullptr;  // CURLM*, woken by Abort()
};

// The check's thread: Start() runs it at most once; the result (the update window's text, only
// when something differs) goes to `found` on the worker thread. The destructor aborts the
// transfer and joins the thread without waiting for the network.
class UpdateChecker {
  public:
    using Found = std::function<void(const std::string& text)>;
    UpdateChecker(FetchOptions options, TextLookup texts, Found found);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // False when it was started before.
    bool Start(UpdateInputs inputs);
    bool started() const { return started_; }
    // Waits for the check to end (tests).
    void Wait();
    // Aborts and joins.
    void Stop();

  private:
    FetchOptions options_;
    TextLookup texts_;
    Found found_;
    VersionFetcher fetcher_;
    bool started_ = false;
    std::thread thread_;
};

}  // namespace quillar
