/*
 * Keeps the TCP sockets to the relay servers and sends them requests. connectAll opens a start-up
 * socket to each of four configured hosts on a global queue; the first becomes the current socket
 * unless an ask has already set one. ask sends a Request over the current socket or a fresh one,
 * reconnects once if the send fails, and then waits through the request's list of receive
 * timeouts. Start-up sockets stay open until the set is destroyed, while other sockets are closed
 * when they are replaced. A socket value of 0 means no socket throughout.
 */
#include "base/link/RelayServerSockets.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/link/RkMessageBuilder.h"
#include "base/network/NETStatusObj.h"
#include "base/network/SocketFunctions.h"
#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// connect makes up to 5 attempts and pauses 100 µs after each failed one.
constexpr int kServerConnectAttempts = 5;
constexpr std::chrono::microseconds kServerConnectPause{100};
constexpr size_t kAnswerBufferSize = 1024;

// Send and receive waits are in milliseconds and pass through Config::scaledMs before use.
constexpr int kOpenSendMs = 1000;
constexpr int kOpenReceiveMs = 2000;
constexpr int kUdtFailedSendMs = 3000;
constexpr int kUdtFailedFirstReceiveMs = 3000;
constexpr int kUdtFailedReceiveMs = 2000;
// The UDT-failure request's receive waits come out as {3000, 2000, 2000, 2000}.
constexpr int kUdtFailedMoreReceives = 3;
constexpr int kTcpFailedSendMs = 1000;
constexpr int kTcpFailedReceiveMs = 2000;

}  // namespace

RelayServerSockets::~RelayServerSockets() {
    std::lock_guard<std::mutex> g(mutex_);
    // All start-up sockets are closed first. The current socket is closed only when it is not one
    // of them, so no descriptor is closed twice.
    for (int fd : startup_) socketClose(fd);
    bool isStartup = false;
    for (int fd : startup_) isStartup = isStartup || fd == current_;
    if (!isStartup) socketClose(current_);
}

const std::string& RelayServerSockets::host(int index) {
    // Any index below 0 or above 3 falls back to host 3, so index 7 reads relayHosts[3].
    return Config::shared().relayHosts[static_cast<size_t>(index < 0 || index > 3 ? 3 : index)];
}

RelayServerSockets::Request RelayServerSockets::openRequest(const std::string& uid, const std::string& host) {
    // Sent over the current socket; host is used only if a failed send forces a reconnect.
    return {RkMessageBuilder::buildMsgForOpenVSConnectionRequest(RkMessageBuilder::deviceIdForUid(uid)), kOpenSendMs,
            host, false, {kOpenReceiveMs}};
}

RelayServerSockets::Request RelayServerSockets::udtFailedRequest(const std::string& uid, const std::string& host) {
    std::vector<int> waits{kUdtFailedFirstReceiveMs};
    waits.insert(waits.end(), kUdtFailedMoreReceives, kUdtFailedReceiveMs);
    // This request always opens a fresh socket to host, which then becomes current.
    return {RkMessageBuilder::buildMsgForFailedUDTVSConnectionRequest(RkMessageBuilder::deviceIdForUid(uid)),
            kUdtFailedSendMs, host, true, std::move(waits)};
}

RelayServerSockets::Request RelayServerSockets::tcpFailedRequest(const std::string& uid) {
    // A reconnect, if needed, always goes to host(0).
    return {RkMessageBuilder::buildMsgForFailedUPNPVSConnectionRequest(RkMessageBuilder::deviceIdForUid(uid)),
            kTcpFailedSendMs, host(0), false, {kTcpFailedReceiveMs}};
}

int RelayServerSockets::indexOf(const std::string& host) {
    const auto& hosts = Config::shared().relayHosts;
    for (int i = 0; i < 3; ++i)
        if (host == hosts[static_cast<size_t>(i)]) return i;
    // Any host other than the first three, an empty one included, maps to 3, matching host()'s
    // fallback.
    return 3;
}

int RelayServerSockets::connect(const std::string& host) {
    // Answers 0 without network, without an IPv4 address for host, or after five failed attempts;
    // otherwise it answers the connected descriptor.
    if (!NETStatusObj::sharedInstance().isHaveNet()) return 0;
    std::string addr = resolveFirstIPv4(host);
    if (addr.empty()) {
        // The device that needed the server says so (TolvClient).
        Log::info("TolvClient", "cannot resolve %s", host.c_str());
        return 0;
    }
    uint16_t port = Config::shared().relayTcpPort;
    int fd = 0;
    for (int i = 0; i < kServerConnectAttempts && fd == 0; ++i) {
        fd = tcpSocketConnectHost(addr, port);
        if (fd == 0) {
            // errno is copied before the log call can change it.
            int err = errno;
            Log::info("TolvClient", "no connection to %s: %s", host.c_str(), std::strerror(err));
            std::this_thread::sleep_for(kServerConnectPause);
        }
    }
    return fd;
}

void RelayServerSockets::connectAll(const std::shared_ptr<RelayServerSockets>& sockets) {
    std::weak_ptr<RelayServerSockets> weak = sockets;
    // The host names are read here, on the creating thread, not on the
    // global queue while the configuration may be changing.
    std::array<std::string, 4> hosts;
    for (int i = 0; i < 4; ++i) hosts[static_cast<size_t>(i)] = host(i);
    // The task holds the set only weakly. It stops connecting once the set is gone, and if the set
    // went away meanwhile it closes whatever it opened. Hosts that failed stay 0 in fds.
    DispatchQueue::global()->async([weak, hosts] {
        std::array<int, 4> fds{};
        for (int i = 0; i < 4; ++i) {
            if (weak.expired()) break;
            fds[static_cast<size_t>(i)] = connect(hosts[static_cast<size_t>(i)]);
        }
        auto self = weak.lock();
        if (!self) {
            for (int fd : fds) socketClose(fd);
            return;
        }
        self->adoptStartup(fds);
    });
}

void RelayServerSockets::adoptStartup(const std::array<int, 4>& fds) {
    std::lock_guard<std::mutex> g(mutex_);
    // The start-up entries are replaced as a whole; an earlier set's start-up sockets are not
    // closed here.
    startup_ = fds;
    // An attempt that already opened a socket of its own keeps it.
    if (current_ == 0) current_ = fds[0];
}

void RelayServerSockets::replaceCurrent(int fd) {
    std::lock_guard<std::mutex> g(mutex_);
    // The old socket is closed only when it differs from the new one, is not 0 and is not a
    // start-up socket. Replacing 7 with 7 closes nothing, and passing 0 leaves no current socket.
    int old = current_;
    current_ = fd;
    if (old == fd || old == 0) return;
    for (int s : startup_)
        if (s == old) return;  // start-up sockets stay open until the set goes
    socketClose(old);
}

int RelayServerSockets::current() const {
    std::lock_guard<std::mutex> g(mutex_);
    return current_;
}

int RelayServerSockets::startup(int index) const {
    std::lock_guard<std::mutex> g(mutex_);
    // An out-of-range index answers 0, the same as a host that never connected.
    return index >= 0 && index < 4 ? startup_[static_cast<size_t>(index)] : 0;
}

RelayServerSockets::Answer RelayServerSockets::ask(const Request& request) {
    // Results: kAnswered, with bytes and length, when any receive brings data. kNoSocket when the
    // retry cannot connect, and kNotSent when the retry's send fails too. After all waits it gives
    // kTimedOut if the last receive was negative, else kNoAnswer.
    Answer answer;
    int fd = 0;
    if (request.freshSocket) {
        fd = connect(request.retryHost);
        // A fresh socket becomes current at once, closing the previous one unless it is a start-up
        // socket.
        replaceCurrent(fd);
    } else {
        fd = current();
    }
    // send answers -1 for socket 0, so a failed connect above also leads to the single retry.
    if (send(fd, request.msg, request.sendMs) < 1) {
        // Once more, over a new socket.
        fd = connect(request.retryHost);
        replaceCurrent(fd);
        if (fd == 0) {
            answer.reply = Reply::kNoSocket;
            return answer;
        }
        if (send(fd, request.msg, request.sendMs) < 1) {
            answer.reply = Reply::kNotSent;
            return answer;
        }
    }
    int n = 0;
    // The waits run one after another, and an error on one does not stop the rest; only the last
    // wait's result picks between the timeout results.
    for (int ms : request.receiveMs) {
        n = receive(fd, answer.bytes, ms);
        if (n > 0) {
            answer.reply = Reply::kAnswered;
            answer.length = n;
            return answer;
        }
    }
    answer.reply = n < 0 ? Reply::kTimedOut : Reply::kNoAnswer;
    return answer;
}

int RelayServerSockets::send(int fd, const std::vector<uint8_t>& msg, int ms) {
    if (fd <= 0) return -1;
    int sent = tcpSocketSendTimeout(fd, msg.data(), msg.size(), Config::shared().scaledMs(ms));
    // A request cut short would leave the server out of step: only a whole
    // request counts as sent.
    return sent == static_cast<int>(msg.size()) ? sent : (sent > 0 ? 0 : sent);
}

int RelayServerSockets::receive(int fd, std::vector<uint8_t>& buf, int ms) {
    if (fd <= 0) return 0;
    // The buffer is refilled with 1024 zero bytes on each wait, so nothing from an earlier wait
    // lingers; the answer's length says how many bytes are valid.
    buf.assign(kAnswerBufferSize, 0);
    return tcpSocketRecvTimeout(fd, buf.data(), buf.size(), Config::shared().scaledMs(ms));
}

}  // namespace lumora
