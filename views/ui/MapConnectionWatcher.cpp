/*
 * Checks whether the tile host answers by sending HEAD requests with libcurl from a background
 * thread. Probe makes one request, discards any body and can be aborted through the progress
 * callback, which reads the stop flag. Start stops any earlier thread, stores the URL, proxy and
 * callback, and launches Run. Run waits until active, probes without holding the lock, then stores
 * the result and calls the callback only if still active. SetActive clears the last result and
 * wakes the thread, and Stop raises the flag, wakes the thread and joins it.
 */
#include "views/ui/MapConnectionWatcher.h"

#include <curl/curl.h>

#include <chrono>

namespace quillar::mapview {

namespace {

void GlobalInit() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so every probe shares this one call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Taking every byte keeps a response body from failing the transfer with a write error.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// A nonzero return makes libcurl abort the transfer, so a raised stop flag ends a probe early with
// a failure; a null flag never aborts.
int Progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(stop);
    return flag && flag->load() ? 1 : 0;
}

}  // namespace

MapConnectionWatcher::~MapConnectionWatcher() { Stop(); }

bool MapConnectionWatcher::Probe(const std::string& url, const std::string& proxy,
                                 const std::atomic<bool>* stop, long timeoutMs) {
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // NOBODY sends a HEAD request, so only headers cross the network.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillar map");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
    // The transfer-info callback runs only when progress is switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    struct curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Without a fail-on-error option, any HTTP status, even 404, still returns CURLE_OK and counts
    // as reachable.
    return rc == CURLE_OK;
}

void MapConnectionWatcher::Start(std::string probeUrl, std::string proxy, Callback onResult) {
    // Joining the previous thread first means only one Run loop ever uses these fields.
    Stop();
    url_ = std::move(probeUrl);
    proxy_ = std::move(proxy);
    onResult_ = std::move(onResult);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void MapConnectionWatcher::SetActive(bool active) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (active_ == active) return;
        active_ = active;
        // Cleared on each change, so reachable() stays empty until the next probe after an
        // activation.
        reachable_.reset();
    }
    wake_.notify_all();
}

void MapConnectionWatcher::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<bool> MapConnectionWatcher::reachable() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reachable_;
}

void MapConnectionWatcher::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stop_) {
        wake_.wait(guard, [this] { return stop_ || active_; });
        if (stop_) break;
        // The lock is released during the probe, which may last up to the 2500 ms timeout, so
        // SetActive and reachable() do not block.
        guard.unlock();
        const bool ok = Probe(url_, proxy_, &stop_);
        guard.lock();
        if (stop_) break;
        // A result that arrives after a deactivation is dropped rather than stored or reported.
        if (active_) {
            reachable_ = ok;
            // The callback runs without the lock, so it can call reachable() or SetActive without
            // deadlocking.
            guard.unlock();
            if (onResult_) onResult_(ok);
            guard.lock();
        }
        // Once a second while active; a deactivation or stop wakes the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        wake_.wait_until(guard, until, [this] { return stop_.load(); });
    }
}

}  // namespace quillar::mapview
