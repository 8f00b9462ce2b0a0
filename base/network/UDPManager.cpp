/*
 * Sends datagrams through one asynchronous UDP socket and tells a delegate about replies and
 * missing replies. create builds the manager first, then the socket, whose callbacks reach the
 * manager through a Forwarder that holds only a weak pointer. Each sendData arms a one-shot
 * read-timeout timer tagged with a send generation. A reply sets replied_, and reportTimeoutOnce
 * lets at most one timeout report through per send. mutex_ guards the socket pointer and the
 * delegate, and replied_ is an atomic flag that timer and socket callbacks both touch.
 */
#include "base/network/UDPManager.h"

#include <cstdio>
#include <cstdlib>

#include "base/network/SocketFunctions.h"
#include "platform/bytes/ByteReader.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// Tags of every datagram any manager sends, starting at 1.
std::atomic<long> sendCounter{1};

// Caps the result at 9e18 ns (about 285 years) so the cast to int64_t cannot overflow; 2.5 s gives
// 2,500,000,000 ns.
std::chrono::nanoseconds secondsToNanos(double seconds) {
    double ns = seconds * 1e9;
    if (ns >= 9.0e18) return std::chrono::nanoseconds(static_cast<int64_t>(9.0e18));
    return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

}  // namespace

// The socket's delegate: forwards the two callbacks the manager handles.
class UDPManager::Forwarder : public GCDAsyncUdpSocketDelegate {
public:
    // The weak pointer keeps the socket's delegate from holding the manager alive; once the
    // manager is gone, each callback is dropped.
    explicit Forwarder(std::weak_ptr<UDPManager> manager) : manager_(std::move(manager)) {}
    void udpSocketDidReceiveData(const SocketPtr&, ByteBuffer data, const ByteBuffer& address,
                                 const std::any&) override {
        if (auto m = manager_.lock()) m->udpSocketDidReceiveData(data, address);
    }
    void udpSocketDidNotSendDataWithTag(const SocketPtr&, long tag, const Error& error) override {
        if (auto m = manager_.lock()) m->udpSocketDidNotSendDataWithTag(tag, error);
    }

private:
    std::weak_ptr<UDPManager> manager_;
};

std::shared_ptr<UDPManager> UDPManager::create(std::weak_ptr<UDPManagerDelegate> delegate) {
    // The socket is made after make_shared because the Forwarder needs a weak pointer to the
    // finished manager.
    auto manager = std::make_shared<UDPManager>(Private{});
    manager->udpasynSocket_ =
        GCDAsyncUdpSocket::create(std::make_shared<Forwarder>(manager), DispatchQueue::main());
    manager->delegate_ = std::move(delegate);
    return manager;
}

UDPManager::~UDPManager() {
    GCDAsyncUdpSocketPtr sock;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The socket is moved out under the lock and shut down after the lock is released, so no
        // socket call runs while mutex_ is held. Clearing the delegate first stops callbacks from
        // reaching the manager being destroyed.
        sock = std::move(udpasynSocket_);
    }
    if (!sock) return;
    sock->synchronouslySetDelegate(nullptr);
    sock->pauseReceiving();
    sock->close();
}

void UDPManager::setReceivePort(uint16_t port) {
    // receivePort_ keeps the asked port even when the bind falls back to a port from
    // randomLocalPort; if receiving cannot start, the socket is closed.
    receivePort_ = port;
    GCDAsyncUdpSocketPtr sock = udpasynSocket();
    if (!sock) return;
    Error err;
    if (!sock->bindToPort(port, &err)) {
        Log::warn("UDPManager", "bind to port %u failed (%s); trying a random port", port, err.toString().c_str());
        uint16_t fallback = randomLocalPort();
        sock->bindToPort(fallback, &err);
    }
    if (!sock->beginReceiving(&err)) {
        Log::warn("UDPManager", "receiving cannot start (%s)", err.toString().c_str());
        sock->close();
    }
}

bool UDPManager::sendData(std::vector<uint8_t> data, const std::string& host, uint16_t port, double writeTimeout,
                          double readTimeout, long tag) {
    (void)tag;
    // The tag comes from the process-wide counter, not from the caller's tag, so each datagram any
    // manager sends carries its own tag.
    long sendTag = sendCounter.fetch_add(1);
    // Each send bumps the generation, and a timer armed by an earlier send finds a different value
    // and does nothing. For example, send A arms generation 1 and send B arms 2 before A's timer
    // fires; A's timer then finds 2 and returns, so only B's timeout can report.
    uint64_t generation = ++sendGeneration_;
    if (GCDAsyncUdpSocketPtr sock = udpasynSocket()) sock->sendData(std::move(data), host, port, writeTimeout, sendTag);
    // Cleared after the send is queued, which re-arms reportTimeoutOnce for this send.
    replied_ = false;
    DispatchQueue::main()->async([weak = weak_from_this(), readTimeout, generation] {
        // A readTimeout of zero or less arms no timer, so only a send failure can report a
        // timeout.
        if (readTimeout <= 0 || weak.expired()) return;
        RunLoopTimer::scheduled(RunLoop::main(), secondsToNanos(readTimeout), false,
                                [weak, generation](RunLoopTimer& timer) {
                                    auto self = weak.lock();
                                    if (!self || self->sendGeneration_ != generation) return;
                                    self->readTimeout(timer);
                                });
    });
    // Send failures are not returned here; they arrive later through
    // udpSocketDidNotSendDataWithTag.
    return true;
}

void UDPManager::readTimeout(RunLoopTimer&) { reportTimeoutOnce(); }

void UDPManager::udpSocketDidNotSendDataWithTag(long, const Error& error) {
    Log::warn("UDPManager", "datagram not sent (%s)", error.toString().c_str());
    reportTimeoutOnce();
}

void UDPManager::reportTimeoutOnce() {
    // exchange sets the flag and returns its old value, so the first caller after a send reports.
    // A reply that came first, or an earlier report, suppresses any later timer or send failure.
    if (replied_.exchange(true)) return;
    if (auto d = delegate()) d->didReceiveUdpDataTimeout(*this);
}

void UDPManager::udpSocketDidReceiveData(const std::vector<uint8_t>& data, const std::vector<uint8_t>& address) {
    // Set before the delegate check, so any datagram, even one nobody handles, suppresses the
    // pending timeout.
    replied_ = true;
    std::string host;
    uint16_t port = 0;
    GCDAsyncUdpSocket::getHost(&host, &port, address);
    auto d = delegate();
    if (!d) return;
    // Shorter datagrams count as the reply but carry no message; the type is
    // read only from bytes that arrived.
    if (data.size() < 4) return;
    uint16_t type = 0;
    ByteReader reader(data.data(), data.size());
    // The first two bytes, little-endian, hold the message type. An empty relay message clears
    // replied_ so the pending read timeout can still report, and it is passed to the delegate all
    // the same.
    reader.u16le(type);
    if (type == kEmptyRelayMessageType) replied_ = false;
    d->didReceiveUdpMessage(data, host, port);
}

void UDPManager::pauseReceiving() {
    if (GCDAsyncUdpSocketPtr sock = udpasynSocket()) sock->pauseReceiving();
}

void UDPManager::beginReceiving() {
    if (GCDAsyncUdpSocketPtr sock = udpasynSocket()) sock->beginReceiving();
}

void UDPManager::close() {
    if (GCDAsyncUdpSocketPtr sock = udpasynSocket()) sock->close();
}

int UDPManager::getUDPSocketFD() const {
    GCDAsyncUdpSocketPtr sock = udpasynSocket();
    // Returns -1 when the manager holds no socket.
    return sock ? sock->socket4FD() : -1;
}

std::shared_ptr<UDPManagerDelegate> UDPManager::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void UDPManager::setDelegate(std::weak_ptr<UDPManagerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

GCDAsyncUdpSocketPtr UDPManager::udpasynSocket() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return udpasynSocket_;
}

void UDPManager::setUdpasynSocket(GCDAsyncUdpSocketPtr socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    udpasynSocket_ = std::move(socket);
}

}  // namespace lumora
