// The emulator's UDT side. The calls go to the UDT module as loaded on first
// use (platform/net/UdtLibrary.h).
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <thread>

#include "platform/net/UdtLibrary.h"
#include "tools/device-emulator/EmulatorTransport.h"

namespace lumora::devemu {

namespace {

const UdtLibrary& lib() { return UdtLibrary::get(); }

// The library is ended before the process exits, as its documentation asks
// (its garbage-collection thread would otherwise outlive its locks).
void startUdtOnce() {
    // call_once runs startup at most once across threads. If the module did not load, nothing
    // starts and openUdtListener reports the load error.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!lib().loaded()) return;
        lib().startup();
        std::atexit([] { lib().cleanup(); });
    });
}

std::string udtPeerText(const sockaddr_in& a) {
    // Zero-filled so a failed inet_ntop leaves an empty host.
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string lastError() { return lib().lastError(); }

class UdtTransport : public EmulatorTransport {
public:
    UdtTransport(int s, std::string peer) : sock_(s), peer_(std::move(peer)) {
        // Blocking mode lets receive wait for the timeout set on each call, and the send timeout
        // bounds a stalled send.
        lib().setOption(s, LUMORA_UDT_RCVSYN, 1);
        lib().setOption(s, LUMORA_UDT_SNDSYN, 1);
        lib().setOption(s, LUMORA_UDT_SNDTIMEO, 15000);
    }
    ~UdtTransport() override { close(false); }

    std::string describe() const override { return "udt " + peer_; }

    int receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        int s = current();
        if (s < 0) return -1;
        // A timeout below 1 is raised to 1, so a zero budget still waits briefly.
        int t = timeoutMs < 1 ? 1 : timeoutMs;
        // timeout_ starts at -2, which t never takes, so the first receive always sets the option;
        // later calls set it only when it changes.
        if (t != timeout_) {
            lib().setOption(s, LUMORA_UDT_RCVTIMEO, t);
            timeout_ = t;
        }
        int n = lib().recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity));
        if (n > 0) return n;
        // A timeout comes back as 0 so the caller can tell an idle link from a lost one (-1); any
        // other failure, or a receive of 0 bytes, counts as lost.
        if (n < 0 && lib().lastErrorTimedOut()) return 0;
        return -1;
    }

    bool sendAll(const uint8_t* data, size_t size) override {
        int s = current();
        size_t done = 0;
        // Each send may take only part of the buffer, so the loop resends from done until
        // everything is out, and any n <= 0 fails the whole write.
        while (s >= 0 && done < size) {
            int n = lib().send(s, reinterpret_cast<const char*>(data + done), static_cast<int>(size - done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        // With no socket (s < 0), even an empty write reports failure.
        return s >= 0;
    }

    void close(bool reset) override {
        // The mutex lets interrupt close the socket from another thread while the session thread
        // reads sock_ through current().
        std::lock_guard<std::mutex> lock(mutex_);
        if (sock_ < 0) return;
        // A reset turns linger off so unsent data is dropped at once; otherwise linger is on with
        // a time of 3, leaving unsent data time to go.
        lib().setLinger(sock_, reset ? 0 : 1, reset ? 0 : 3);
        lib().close(sock_);
        // Once set to -1, a later close returns at once, receive returns -1 and sendAll returns
        // false.
        sock_ = -1;
    }

    void interrupt() override {
        // Closing the socket wakes a blocked receive or send.
        close(true);
    }

private:
    int current() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sock_;
    }
    std::mutex mutex_;
    int sock_;
    std::string peer_;
    int timeout_ = -2;
};

class UdtListener : public EmulatorListener {
public:
    UdtListener(int s, uint16_t port) : sock_(s), port_(port) {}
    ~UdtListener() override { lib().close(sock_); }
    uint16_t port() const override { return port_; }

    std::unique_ptr<EmulatorTransport> accept(int timeoutMs) override {
        // The listener is non-blocking, so stopping never waits behind accept.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            sockaddr_in peer{};
            int len = sizeof peer;
            int s = lib().accept(sock_, reinterpret_cast<sockaddr*>(&peer), &len);
            if (s >= 0) return std::make_unique<UdtTransport>(s, udtPeerText(peer));
            if (std::chrono::steady_clock::now() >= until) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    int sock_;
    uint16_t port_;
};

}  // namespace

std::unique_ptr<EmulatorListener> openUdtListener(const std::string& host, uint16_t port, std::string& error) {
    startUdtOnce();
    if (!lib().loaded()) {
        error = lib().error();
        return nullptr;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Only dotted IPv4 text is accepted, so a host name fails here.
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        error = "not an IPv4 address: " + host;
        return nullptr;
    }
    int s = lib().socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        error = "udt socket: " + lastError();
        return nullptr;
    }
    // Turning receive-blocking off makes the listening socket non-blocking, which the polling
    // accept loop relies on.
    lib().setOption(s, LUMORA_UDT_RCVSYN, 0);
    // If bind or listen fails, the socket is closed before returning, so nothing is left open.
    if (lib().bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || lib().listen(s, 64) < 0) {
        error = "udt " + host + ":" + std::to_string(port) + ": " + lastError();
        lib().close(s);
        return nullptr;
    }
    int len = sizeof a;
    // Reading the bound address back gives the actual port when port 0 was asked for.
    lib().getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // The listener owns s from here and closes it in its destructor.
    return std::make_unique<UdtListener>(s, ntohs(a.sin_port));
}

}  // namespace lumora::devemu
