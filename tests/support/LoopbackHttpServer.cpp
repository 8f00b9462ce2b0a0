/*
 * Serves HTTP on the loopback interface for tests. The constructor binds a port and starts an
 * accepting thread, which starts one worker per connection. Each worker reads the request head,
 * records it, asks the handler for a Reply and writes it out, with a delay, pauses between body
 * parts, or no answer at all. Workers and test threads share the event and request lists under
 * lock_, and changed_ wakes waitForEvents as events are logged; the destructor's write to the
 * eventfd wakes every poll so all threads end and can be joined.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumora::test {

namespace {

// Loops until every byte is written and retries after a signal; MSG_NOSIGNAL makes a peer that
// already closed give a false return instead of a SIGPIPE that would end the test program.
bool sendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Statuses without a phrase here still get the word Status, so the status line keeps its three
// fields.
const char* reasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The zero-initialised port lets the kernel choose a free one, which getsockname then reads
    // back into port_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd_, 16) < 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The stop signal is written once and never read, so it stays readable: from then on every
    // poll that includes it, in the acceptor and in each worker, returns at once.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    uint64_t one = 1;
    ssize_t n = ::write(stopFd_, &one, sizeof one);
    (void)n;
    changed_.notify_all();
    // The acceptor is joined before workers_ is taken, so no worker can be added after the swap
    // and be left unjoined.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(lock_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
    ::close(listenFd_);
    ::close(stopFd_);
}

std::string LoopbackHttpServer::url(const std::string& path) const { return "http://" + hostAndPort() + path; }

std::string LoopbackHttpServer::hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackHttpServer::events() const {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

// False when the timeout passes with fewer than n events logged.
bool LoopbackHttpServer::waitForEvents(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, timeout, [&] { return events_.size() >= n; });
}

void LoopbackHttpServer::log(const std::string& event) {
    {
        std::lock_guard<std::mutex> g(lock_);
        events_.push_back(event);
    }
    changed_.notify_all();
}

void LoopbackHttpServer::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop is checked before accepting, so a pending connection is not served once stopping.
        if (fds[1].revents) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> g(lock_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackHttpServer::serve(int fd) {
    // Waits on the stop signal; false when the server stops meanwhile.
    auto pause = [this](std::chrono::milliseconds d) {
        pollfd p{stopFd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(d.count())) == 0;
    };
    std::string head;
    char buf[4096];
    // Reads only the request head, up to the blank line or 64 KiB, and gives up after 10 s without
    // data or when stopping; a request body is never read.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, 10000) <= 0 || fds[1].revents) {
            ::close(fd);
            return;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        head.append(buf, static_cast<size_t>(n));
    }
    Request req;
    // The request line is split at its first two spaces, so GET /a?b HTTP/1.1 gives method GET and
    // target /a?b; without two spaces both stay empty and the request is still recorded and
    // answered.
    size_t sp1 = head.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) {
        req.method = head.substr(0, sp1);
        req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(req);
    }
    log("recv " + req.target);
    // The handler runs on this worker thread without the lock, so overlapping connections call it
    // at the same time.
    Reply reply = handler_(req);
    if (reply.hang) {
        pollfd p{stopFd_, POLLIN, 0};
        ::poll(&p, 1, 60000);
        ::close(fd);
        return;
    }
    // A stop during the delay drops the connection with no reply at all.
    if (reply.delay.count() > 0 && !pause(reply.delay)) {
        ::close(fd);
        return;
    }
    size_t length = 0;
    for (auto& p : reply.parts) length += p.size();
    std::string status = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) +
                         "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " + std::to_string(length) +
                         "\r\nConnection: close\r\n\r\n";
    // "done" is logged just before the last bytes go out, so that nothing
    // the client does after reading the whole reply can be logged before it.
    if (reply.parts.empty()) log("done " + req.target);
    bool ok = sendAll(fd, status);
    for (size_t i = 0; ok && i < reply.parts.size(); ++i) {
        if (i > 0 && !pause(reply.gap)) {
            ok = false;
            break;
        }
        if (i + 1 == reply.parts.size()) log("done " + req.target);
        ok = sendAll(fd, reply.parts[i]);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace lumora::test
