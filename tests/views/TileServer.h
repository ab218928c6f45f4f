/*
 * Runs a loopback HTTP server for tests. Start binds a listening socket and launches one thread in
 * Run, which accepts and answers one connection at a time and closes each after a single response.
 * Serve updates the request counters under lock_, and the test thread reads them through the const
 * getters. Stop raises stop_, joins the thread and closes the socket, so Start can be called again
 * on the port it returned.
 */
#pragma once
// A tile server on 127.0.0.1 for the map tests: one picture for every /z/x/y.png, "ok" for any
// other address, and a count of the requests by path. It can be stopped and started again on
// the same port (the map then loses and regains its connection).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillar::test {

class TileServer {
  public:
    explicit TileServer(std::string tile) : tile_(std::move(tile)) {}
    ~TileServer() { Stop(); }

    // Listens on `port` (0: any free port); returns the port.
    int Start(int port = 0) {
        // Closes any earlier socket and joins its thread first, so a restart never leaves two
        // loops running.
        Stop();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw std::runtime_error("tile server: cannot listen");
        }
        // With port 0 the kernel picks the port, so it is read back from the bound socket.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Must be cleared before the thread starts, or Run would exit at once after an earlier
        // Stop.
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return port_;
    }

    void Stop() {
        // The join comes before close, so Run never polls a closed descriptor. Run notices the
        // flag within one 50 ms poll.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int port() const { return port_; }
    std::string TileTemplate() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/{z}/{x}/{y}.png";
    }

    int Requests(const std::string& path) const {
        std::lock_guard<std::mutex> g(lock_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }
    int TileRequests() const {
        std::lock_guard<std::mutex> g(lock_);
        return tiles_;
    }
    int AllRequests() const {
        std::lock_guard<std::mutex> g(lock_);
        return all_;
    }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout keeps the loop checking stop_. Timeouts and errors both just loop
            // again.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            Serve(c);
            ::close(c);
        }
    }

    void Serve(int c) {
        std::string request;
        char buf[4096];
        // Reads only up to the blank line after the headers, capped near 64 KiB. Two seconds of
        // silence or a closed peer drops the request uncounted.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, size_t(n));
        }
        // For "GET /1/2/3.png HTTP/1.1", sp1 is 3 and sp2 is 14, so path is "/1/2/3.png". A query
        // string would stop it matching tilePath.
        const size_t sp1 = request.find(' ');
        const size_t sp2 = request.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        const std::string method = request.substr(0, sp1);
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        static const std::regex tilePath(R"(^/\d+/\d+/\d+\.png$)");
        const bool tile = std::regex_match(path, tilePath);
        {
            std::lock_guard<std::mutex> g(lock_);
            ++counts_[path];
            ++all_;
            if (tile) ++tiles_;
        }
        const std::string body = tile ? tile_ : std::string("ok");
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(tile ? "image/png" : "text/plain") +
            "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
        // HEAD still reports the body's Content-Length but sends no body.
        if (method != "HEAD") head += body;
        size_t sent = 0;
        while (sent < head.size()) {
            // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would
            // end the test process.
            const ssize_t n = ::send(c, head.data() + sent, head.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += size_t(n);
        }
    }

    std::string tile_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Mutable so the const getters can lock it. It guards counts_, tiles_ and all_.
    mutable std::mutex lock_;
    std::map<std::string, int> counts_;
    int tiles_ = 0;
    int all_ = 0;
};

}  // namespace quillar::test
