/*
 * Makes a certificate authority, a server certificate it signs and a second unrelated authority
 * with the openssl program, loads the server pair into an SSL context, binds a listening socket to
 * a loopback port the kernel picks, and then starts an acceptor thread. Each accepted connection
 * gets its own handler thread, which completes the TLS handshake, reads the request head, records
 * the path and answers from the table filled by Set, or with a 404. Set, Requests and the handlers
 * share replies_, requests_ and stopping_ under one mutex. The destructor wakes stalled handlers,
 * breaks the blocked accept and joins every thread before freeing the socket and the context.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 for the network tests: a certificate authority and a server
// certificate for 127.0.0.1 and localhost are made with the `openssl` program in a temporary
// folder; the client is handed the CA file. Replies are set per path; a path may stall (the
// reply never comes until the server stops).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillar::test {

// The defaults give a 200 with an empty body. Serve copies the reply under the lock, so a later
// Set does not change a reply that is already being sent.
struct TestReply {
    TestReply(int s = 200, std::string b = {}, std::string l = {}, bool st = false)
        : status(s), body(std::move(b)), location(std::move(l)), stall(st) {}
    int status;
    std::string body;
    std::string location;  // a Location header for 3xx
    bool stall;            // never answer
};

class TlsTestServer {
  public:
    // Makes the certificates in `folder`; ok() tells whether the server runs.
    explicit TlsTestServer(const std::filesystem::path& folder) {
        // other.pem is written to the same folder as ca.pem, which is how otherCaFile finds it.
        ca_ = folder / "ca.pem";
        const std::string d = folder.string();
        const std::string script =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
            "ca.key -out ca.pem -days 2 -subj /CN=QuillarTestCA "
            "-addext basicConstraints=critical,CA:TRUE -addext "
            "keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
            "server.key -out server.csr -subj /CN=127.0.0.1 && "
            "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > "
            "ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
            "server.pem -days 2 "
            "-extfile ext.cnf && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "
            "other.key -out other.pem -days 2 -subj /CN=OtherCA";
        // The steps run in one subshell with their output discarded. If any step fails, ctx_ stays
        // null and port_ stays 0, so ok() reports false.
        if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) return;
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ ||
            SSL_CTX_use_certificate_file(ctx_, (folder / "server.pem").c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, (folder / "server.key").c_str(), SSL_FILETYPE_PEM) !=
                1)
            return;
        // addr{} leaves the port at 0, so bind takes any free loopback port; getsockname then
        // writes the chosen one back into addr. If socket fails, fd_ is -1 and bind fails, which
        // also returns early.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        // port_ is set only after every step has succeeded, and ok() depends on exactly that.
        port_ = ntohs(addr.sin_port);
        // The thread starts last because AcceptLoop and Serve use fd_ and ctx_, which must already
        // be ready.
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    // The order matters. stopping_ is set under the lock so stalled waits see it. shutdown makes
    // the blocked accept fail so AcceptLoop returns. The acceptor is joined before handlers_ is
    // walked, so no thread is added during that loop. The socket and context are freed only after
    // every user has finished.
    ~TlsTestServer() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : handlers_) t.join();
        if (fd_ >= 0) close(fd_);
        if (ctx_) SSL_CTX_free(ctx_);
    }

    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string caFile() const { return ca_.string(); }
    // A certificate authority that did not sign the server's certificate.
    std::string otherCaFile() const { return (ca_.parent_path() / "other.pem").string(); }

    // This replaces any earlier reply for the same path. Paths match the request target exactly,
    // including any query text.
    void Set(const std::string& path, TestReply reply) {
        std::lock_guard<std::mutex> hold(lock_);
        replies_[path] = std::move(reply);
    }
    // Paths requested so far, in order.
    std::vector<std::string> Requests() const {
        // A copy is returned, so callers can inspect it while handlers keep appending.
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }

  private:
    void AcceptLoop() {
        for (;;) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard<std::mutex> hold(lock_);
            // stopping_ is checked under the same lock the destructor sets it with. A connection
            // accepted after that point is closed without a handler.
            if (stopping_) {
                close(client);
                return;
            }
            handlers_.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buf[2048];
            // Reading stops at the blank line that ends the headers, at 64 KiB, or on a read
            // error. Any request body is ignored.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, std::size_t(n));
            }
            // The path is the second space-separated token, so "GET /v.txt HTTP/1.1" gives
            // "/v.txt". A request line without two spaces gives an empty path, which still gets
            // recorded and looked up.
            const std::size_t sp1 = request.find(' ');
            const std::size_t sp2 = request.find(' ', sp1 + 1);
            const std::string path = sp1 == std::string::npos || sp2 == std::string::npos
                                         ? std::string()
                                         : request.substr(sp1 + 1, sp2 - sp1 - 1);
            TestReply reply{404, "not found", "", false};
            {
                std::unique_lock<std::mutex> hold(lock_);
                requests_.push_back(path);
                if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
                // The path is recorded before the stall, so Requests also lists requests that
                // never get an answer. wait releases the lock, so Set and Requests keep working
                // meanwhile.
                if (reply.stall) wake_.wait(hold, [this] { return stopping_; });
            }
            if (!reply.stall) {
                // The reason phrase is a fixed "X". Content-Length and Connection: close tell the
                // client where the body ends.
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                                   " X\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                   "\r\nConnection: close\r\n";
                if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
                const std::string all = head + "\r\n" + reply.body;
                std::size_t sent = 0;
                while (sent < all.size()) {
                    const int n = SSL_write(ssl, all.data() + sent, int(all.size() - sent));
                    if (n <= 0) break;
                    sent += std::size_t(n);
                }
                // A stalled reply skips both the write and the TLS close, so its client only sees
                // the socket being closed.
                SSL_shutdown(ssl);
            }
        }
        SSL_free(ssl);
        close(client);
    }

    std::filesystem::path ca_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> handlers_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    // stopping_ is only read or written under lock_, and wake_ waits on it.
    bool stopping_ = false;
    std::map<std::string, TestReply> replies_;
    std::vector<std::string> requests_;
};

}  // namespace quillar::test
