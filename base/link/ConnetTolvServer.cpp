/*
 * Keeps one TCP link to a server through a GCDAsyncSocket on the main queue. connectToHost stores
 * host and port and starts the connect, and the socket's callbacks re-arm a single read after each
 * connect, write and read, handing read data to a weakly held delegate. A drop with an error arms
 * one timer unless close() set closed_, and when it fires it reconnects to the stored host and
 * port. host_, port_, socket_ and delegate_ are shared under mutex_, the link states are atomic
 * flags, and socket calls are made with the lock released.
 */
#include "base/link/ConnetTolvServer.h"

#include <chrono>
#include <cstdio>

#include "base/network/GCDAsyncSocket.h"
#include "base/network/NETStatusObj.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// Unscaled: sendMessage multiplies it by Config timeScale, so a scale of 0.5 gives 5 s.
constexpr double kWriteTimeout = 10.0;  // seconds
// The same tag goes with every write and every read.
constexpr long kTag = 1;
// Reconnect delays, passed through Config::scaled before use.
constexpr std::chrono::milliseconds kShortPause{100};
constexpr std::chrono::seconds kLongPause{60};

}  // namespace

std::shared_ptr<ConnetTolvServer> ConnetTolvServer::create() {
    auto s = std::make_shared<ConnetTolvServer>(Private{});
    // The socket takes the new shared_ptr as its delegate, so this cannot be done inside the
    // constructor.
    s->socket_ = GCDAsyncSocket::create(s, DispatchQueue::main());
    return s;
}

std::shared_ptr<ConnetTolvServer> ConnetTolvServer::create(const DelegatePtr& delegate, const std::string& host,
                                                           uint16_t port) {
    auto s = create();
    // The delegate is set before the connect starts so the connect callback can reach it.
    s->setDelegate(delegate);
    s->connectToHost(host, port);
    return s;
}

ConnetTolvServer::~ConnetTolvServer() {
    std::shared_ptr<GCDAsyncSocket> sock;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // The socket is taken out under the lock and handled outside it; its delegate is cleared
        // first so the disconnect does not call back into an object being destroyed.
        sock = std::move(socket_);
    }
    if (sock) {
        sock->setDelegate(nullptr);
        sock->disconnect();
    }
}

bool ConnetTolvServer::connectToHost(const std::string& host, uint16_t port) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        host_ = host;
        port_ = port;
        if (!socket_) return false;
    }
    // Cleared so that later drops reconnect again.
    closed_ = false;
    return startConnect(host, port);
}

bool ConnetTolvServer::startConnect(const std::string& host, uint16_t port) {
    std::shared_ptr<GCDAsyncSocket> sock;
    {
        std::lock_guard<std::mutex> g(mutex_);
        sock = socket_;
    }
    if (!sock) return false;
    Error err;
    // A -1 time-out lets the connect wait without limit.
    bool started = sock->connectToHost(host, port, "", -1, &err);
    if (!started) Log::warn("ConnetTolvServer", "connect to %s:%u not started: %s", host.c_str(), port,
                              err.toString().c_str());
    // A close() meanwhile (another thread) ends what was just started: its
    // own disconnect may have come before it.
    if (started && closed_) sock->disconnect();
    return started;
}

void ConnetTolvServer::sendMessage(const std::vector<uint8_t>& data) {
    DelegatePtr d = delegate();
    // The no-network error is posted through weak pointers, so the task keeps neither object
    // alive; without a delegate the write is still tried.
    if (!NETStatusObj::sharedInstance().isHaveNet() && d) {
        std::weak_ptr<ConnetTolvServer> weak = weak_from_this();
        DispatchQueue::main()->async([weak, wd = std::weak_ptr<ConnectTolvServerDelegate>(d)] {
            auto self = weak.lock();
            auto del = wd.lock();
            if (self && del)
                del->connectTolvServerWithError(*self, Error(errors::kNetErr, errors::kCodeNet, "no network"));
        });
        return;
    }
    std::shared_ptr<GCDAsyncSocket> sock;
    {
        std::lock_guard<std::mutex> g(mutex_);
        sock = socket_;
    }
    // The pointer is copied under the lock, and the write runs without mutex_ held.
    if (sock) sock->writeData(data, kWriteTimeout * Config::shared().timeScale, kTag);
}

void ConnetTolvServer::close() {
    // Set before the disconnect so that socketDidDisconnect schedules nothing and a timer already
    // waiting finds reconnect() returning early.
    closed_ = true;
    std::shared_ptr<GCDAsyncSocket> sock;
    {
        std::lock_guard<std::mutex> g(mutex_);
        sock = socket_;
    }
    if (sock) sock->disconnect();
}

void ConnetTolvServer::reconnect() {
    if (closed_) return;
    std::string host;
    uint16_t port;
    {
        std::lock_guard<std::mutex> g(mutex_);
        host = host_;
        port = port_;
    }
    // Not connectToHost: a close() racing with this must stay closed.
    startConnect(host, port);
}

std::string ConnetTolvServer::tolvServerIP() const {
    std::lock_guard<std::mutex> g(mutex_);
    return host_;
}

uint16_t ConnetTolvServer::tolvserverport() const {
    std::lock_guard<std::mutex> g(mutex_);
    return port_;
}

ConnetTolvServer::DelegatePtr ConnetTolvServer::delegate() const {
    std::lock_guard<std::mutex> g(mutex_);
    return delegate_.lock();
}

void ConnetTolvServer::setDelegate(const DelegatePtr& delegate) {
    std::lock_guard<std::mutex> g(mutex_);
    delegate_ = delegate;
}

void ConnetTolvServer::queueRead() {
    // One read at a time: a read is re-armed when the last one finished, not
    // once per write, so reads never pile up on a quiet server.
    if (readOutstanding_.exchange(true)) return;
    std::shared_ptr<GCDAsyncSocket> sock;
    {
        std::lock_guard<std::mutex> g(mutex_);
        sock = socket_;
    }
    // A -1 time-out lets the read wait as long as the server stays quiet.
    if (sock) sock->readDataWithTimeout(-1, kTag);
}

void ConnetTolvServer::socketDidConnectToHost(const SocketPtr&, const std::string& host, uint16_t port) {
    connected_ = true;
    // A flag left over from the previous link would block the read armed just below.
    readOutstanding_ = false;
    if (DelegatePtr d = delegate()) d->connectTolvServerDidConnectToHost(*this, host, port);
    queueRead();
}

void ConnetTolvServer::socketDidWriteDataWithTag(const SocketPtr&, long) { queueRead(); }

void ConnetTolvServer::socketDidReadData(const SocketPtr&, std::vector<uint8_t> data, long tag) {
    // Cleared before the delegate call so the queueRead below arms the next read.
    readOutstanding_ = false;
    if (DelegatePtr d = delegate()) d->connectTolvServerDidReadData(*this, data, tag);
    queueRead();
}

bool ConnetTolvServer::isLongPauseError(const Error& err) {
    // In the socket's own domain only the "other" failure waits long, so any other code there
    // reconnects after 0.1 s.
    if (err.domain == errors::kGCDAsyncSocketErrorDomain) return err.code == errors::kGCDAsyncSocketOtherError;
    // Any failed name look-up waits long, a temporary one ("try again") too:
    // without a name server it fails at once, every time, and a short pause
    // would ask again ten times a second.
    if (err.domain == Error::kNetDbDomain) return true;
    ErrorMeaning m = err.meaning();
    return m == ErrorMeaning::HostNotFound || m == ErrorMeaning::Refused;
}

void ConnetTolvServer::socketDidDisconnect(const SocketPtr&, const Error& err) {
    connected_ = false;
    readOutstanding_ = false;
    // A drop without an error, or one after close(), is not followed by a reconnect.
    if (err.empty() || closed_) return;
    // Not the user's to act on: the devices that need the server say so
    // when they cannot be reached.
    Log::info("ConnetTolvServer", "%s: link dropped: %s", tolvServerIP().c_str(), err.toString().c_str());
    scheduleReconnect(isLongPauseError(err));
}

void ConnetTolvServer::scheduleReconnect(bool longPause) {
    // Only one timer waits at a time, so a second drop before it fires adds nothing, even one
    // whose pause would differ.
    if (reconnectPending_.exchange(true)) return;
    const Config& cfg = Config::shared();
    auto delay = longPause ? cfg.scaled(kLongPause) : cfg.scaled(kShortPause);
    std::weak_ptr<ConnetTolvServer> weak = weak_from_this();
    DispatchQueue::main()->after(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the connect so a drop during it can schedule the next attempt.
        self->reconnectPending_ = false;
        self->reconnect();
    });
}

}  // namespace lumora
