/*
 * Fetches small files over HTTPS with libcurl and runs the update check on a worker thread. Get
 * builds the address from the configured host and loops over GetOnce. GetOnce performs one
 * transfer through a private multi handle, so that Abort can wake its poll from another thread.
 * Get retries transient failures and follows redirects only to the same origin. FetchVersion pulls
 * the version out of the reply, and UpdateChecker's thread feeds it to CompareVersions and hands
 * the text to its callback. aborted_, and multi_ under lock_, are the state that the transfer and
 * Abort share.
 */
#include "maintenance/VersionFetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quillar {

namespace {

constexpr int kMaxRedirects = 5;

void GlobalInit() {
    // libcurl's global setup must run before any handle is created; every VersionFetcher
    // constructor calls this, and calls after the first do nothing.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    std::size_t cap;
    bool tooLarge = false;
};

std::size_t Write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // The check comes before the append, so the body never exceeds the cap: with a cap of 16384
    // and 16000 bytes held, a 500-byte chunk is refused.
    if (sink->body->size() + n > sink->cap) {
        // Recorded so that GetOnce can report the size rather than the generic write error that
        // this return causes.
        sink->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    sink->body->append(data, n);
    return n;
}

std::string Lower(std::string s) {
    // Passing each byte through unsigned char keeps bytes above 127 out of tolower's undefined
    // range.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Scheme, host and port of an address; false when it cannot be parsed.
bool Origin(const std::string& url, std::string* scheme, std::string* host, std::string* port) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&](CURLUPart which, std::string* out, unsigned flags) {
        char* text = nullptr;
        if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK) return false;
        *out = Lower(text);
        curl_free(text);
        return true;
    };
    return part(CURLUPART_SCHEME, scheme, 0) && part(CURLUPART_HOST, host, 0) &&
           part(CURLUPART_PORT, port, CURLU_DEFAULT_PORT);
}

// Returns false so that a failure can be recorded and returned in one statement.
bool SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool ValidUpdateHost(std::string_view host) {
    const std::size_t colon = host.find(':');
    // With no colon, substr takes the whole text as the name.
    const std::string_view name = host.substr(0, colon);
    if (name.empty() || name.size() > 253 || name.front() == '-' || name.front() == '.')
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    // Only the digit count is checked, not the value: "host:8443" passes, while "host:" and
    // "host:1:2" fail.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

VersionFetcher::VersionFetcher(FetchOptions options) : options_(std::move(options)) {
    GlobalInit();
}

VersionFetcher::~VersionFetcher() = default;

void VersionFetcher::Abort() {
    // The flag is set before taking the lock. A GetOnce that has not yet published its multi
    // handle then sees the flag under that lock and gives up, and one that has published it is
    // woken here.
    aborted_ = true;
    std::lock_guard<std::mutex> hold(lock_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

VersionFetcher::Outcome VersionFetcher::GetOnce(const std::string& url, std::string* body,
                                                std::string* location, std::string* error) {
    body->clear();
    location->clear();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Accept: */*"), curl_slist_free_all);
    if (!easy || !multi || !headers) {
        SetError(error, "libcurl could not start");
        return Outcome::kFail;
    }
    Sink sink{body, options_.maxBytes};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // libcurl does not follow redirects itself; GetOnce hands the target back, and Get decides
    // whether it stays on the same origin.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
    if (!options_.proxy.empty()) curl_easy_setopt(e, CURLOPT_PROXY, options_.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An abort during the name lookup leaves the resolver thread to finish on its own instead
    // of waiting for it: shutdown never waits for the network.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    // Refuses a reply whose announced size is over the cap before its body arrives; Write catches
    // replies that announce no size.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBytes));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Quillar/2.0.0");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);

    {
        std::lock_guard<std::mutex> hold(lock_);
        if (aborted_) {
            SetError(error, "aborted");
            return Outcome::kFail;
        }
        // Published under the lock so that Abort can wake this poll.
        multi_ = multi.get();
    }
    curl_multi_add_handle(multi.get(), e);
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!aborted_) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
                done = true;
            }
        }
        // If running reaches zero without a done message, done stays false and the transfer is
        // reported below as unfinished.
        if (done || running == 0) break;
        // Waits up to a second for activity; curl_multi_wakeup from Abort ends the wait early so
        // the loop sees the flag.
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Cleared before the handle is removed and freed, so Abort never wakes a handle that no
        // longer exists.
        multi_ = nullptr;
    }
    curl_multi_remove_handle(multi.get(), e);
    if (aborted_) {
        SetError(error, "aborted");
        return Outcome::kFail;
    }
    if (!done) {
        SetError(error, "transfer did not finish");
        return Outcome::kFail;
    }
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        SetError(error, "reply larger than " + std::to_string(options_.maxBytes) + " bytes");
        return Outcome::kFail;
    }
    if (code != CURLE_OK) {
        SetError(error, curl_easy_strerror(code));
        // Only these connection-level failures are tried again; timeouts, certificate errors and
        // all other codes end the fetch.
        const bool transient = code == CURLE_COULDNT_CONNECT || code == CURLE_GOT_NOTHING ||
                               code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR;
        return transient ? Outcome::kRetry : Outcome::kFail;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Any other success status, such as 204, counts as a failure.
    if (status == 200) return Outcome::kOk;
    if (status >= 300 && status < 400) {
        char* target = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &target);
        if (target) *location = target;
    }
    SetError(error, "HTTP status " + std::to_string(status));
    // A 3xx reply returns kFail with location set, and Get decides whether to follow it; a status
    // of 500 or more is retried.
    return status >= 500 ? Outcome::kRetry : Outcome::kFail;
}

bool VersionFetcher::Get(std::string_view path, std::string* body, std::string* error) {
    if (!ValidUpdateHost(options_.host)) return SetError(error, "no valid update host");
    std::string url = UpdateAddress(options_.host, path);
    std::string wantScheme, wantHost, wantPort;
    // Every redirect target must match the origin of this first address.
    if (!Origin(url, &wantScheme, &wantHost, &wantPort)) return SetError(error, "bad address");
    int redirects = 0;
    int attempt = 0;
    while (!aborted_) {
        std::string location;
        const Outcome outcome = GetOnce(url, body, &location, error);
        if (outcome == Outcome::kOk) return true;
        if (outcome == Outcome::kRetry) {
            // With attempts at 2, the first retryable failure makes attempt 1 and tries again, and
            // the second makes 2 and stops. Zero or negative attempts still allow one try. Retries
            // follow at once, with no pause.
            if (++attempt >= std::max(1, options_.attempts)) break;
            continue;
        }
        if (location.empty()) break;
        // A redirect: only to https on the same host and port.
        std::string scheme, host, port;
        if (!Origin(location, &scheme, &host, &port) || scheme != "https" || host != wantHost ||
            port != wantPort) {
            body->clear();
            return SetError(error, "redirect refused: " + location);
        }
        // Five redirects are followed; the sixth ends the fetch.
        if (++redirects > kMaxRedirects) return SetError(error, "too many redirects");
        url = location;
    }
    // Every failure after the loop leaves the body empty, so no partial reply reaches the caller.
    body->clear();
    if (aborted_) return SetError(error, "aborted");
    return false;
}

bool VersionFetcher::FetchVersion(const VersionSource& source, std::string* version,
                                  std::string* error) {
    std::string body;
    if (!Get(source.file, &body, error)) return false;
    if (!ExtractVersion(body, source.marker, version))
        return SetError(error, "no version in the reply");
    return true;
}

UpdateChecker::UpdateChecker(FetchOptions options, TextLookup texts, Found found)
    : options_(std::move(options)),
      texts_(std::move(texts)),
      found_(std::move(found)),
      fetcher_(options_) {}

UpdateChecker::~UpdateChecker() { Stop(); }

bool UpdateChecker::Start(UpdateInputs inputs) {
    if (started_) return false;
    started_ = true;
    // The thread uses this object's members, so the destructor's Stop joins it before they are
    // destroyed.
    thread_ = std::thread([this, inputs = std::move(inputs)] {
        const VersionFetch fetch = [this](const VersionSource& source, std::string* version) {
            // Checking the flag before each fetch skips the remaining sources once Abort has been
            // called.
            return !fetcher_.aborted() && fetcher_.FetchVersion(source, version);
        };
        const std::vector<UpdateItem> items = CompareVersions(inputs, fetch);
        if (fetcher_.aborted() || items.empty()) return;
        if (found_) found_(BuildUpdateText(items, options_.host, texts_));
    });
    return true;
}

void UpdateChecker::Wait() {
    // The joinable test makes a call before Start, or a second call, do nothing.
    if (thread_.joinable()) thread_.join();
}

void UpdateChecker::Stop() {
    fetcher_.Abort();
    Wait();
}

}  // namespace quillar
