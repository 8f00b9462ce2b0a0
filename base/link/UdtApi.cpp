// The UDT library's calls as the device link makes them, through the module
// loaded on first use (platform/net/UdtLibrary.h).
#include "base/link/UdtApi.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sys/socket.h>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/UdtLibrary.h"

namespace lumora::UdtApi {

namespace {

const UdtLibrary& lib() { return UdtLibrary::get(); }

int toOption(int option) {
    switch (option) {
        case kMss: return LUMORA_UDT_MSS;
        case kSndSyn: return LUMORA_UDT_SNDSYN;
        case kRcvSyn: return LUMORA_UDT_RCVSYN;
        case kFc: return LUMORA_UDT_FC;
        case kSndBuf: return LUMORA_UDT_SNDBUF;
        case kRcvBuf: return LUMORA_UDT_RCVBUF;
        case kUdpSndBuf: return LUMORA_UDT_UDP_SNDBUF;
        case kUdpRcvBuf: return LUMORA_UDT_UDP_RCVBUF;
        case kRendezvous: return LUMORA_UDT_RENDEZVOUS;
        case kSndTimeo: return LUMORA_UDT_SNDTIMEO;
        case kRcvTimeo: return LUMORA_UDT_RCVTIMEO;
        case kReuseAddr: return LUMORA_UDT_REUSEADDR;
    }
    return 0;  // refused by the module
}

// Every call still inside the library (a receive loop blocked in recv, a
// lingering close on a worker, a blocking connect) and every socket still
// open. The library's own state is torn down by static destructors at
// process exit; a call still inside it then would crash. So exit first
// refuses new calls, closes every open socket (which wakes blocked receives
// and sends), and waits (bounded) until no call is left inside.
// Never destroyed: threads still finishing a call after exit's wait touch it.
struct ExitState {
    std::mutex lock;
    std::condition_variable done;
    int inside = 0;
    bool shutDown = false;
    std::set<int> open;
    int closing = 0;  // closes still inside the library
};
ExitState& st() {
    static ExitState* state = new ExitState;
    return *state;
}

// Counts one call into the library; false once the process is exiting.
class Inside {
public:
    Inside() {
        // The library is loaded by the first call (see UdtLibrary).
        const bool loaded = lib().loaded();
        std::lock_guard<std::mutex> lock(st().lock);
        entered_ = loaded && !st().shutDown;
        if (entered_) ++st().inside;
    }
    ~Inside() {
        if (!entered_) return;
        {
            std::lock_guard<std::mutex> lock(st().lock);
            --st().inside;
        }
        st().done.notify_all();
    }
    explicit operator bool() const { return entered_; }

private:
    bool entered_ = false;
};

void shutDownAtExit() {
    std::set<int> open;
    {
        std::lock_guard<std::mutex> lock(st().lock);
        st().shutDown = true;
        open.swap(st().open);
    }
    for (int s : open) lib().close(s);
    bool idle = false;
    {
        std::unique_lock<std::mutex> lock(st().lock);
        idle = st().done.wait_for(lock, std::chrono::seconds(5), [] { return st().inside == 0; });
    }
    // Then end the library as its documentation asks (cleanup before the
    // application exits): that stops its garbage-collection thread, which
    // otherwise keeps taking the library's locks while its static destructors
    // free them. A call still inside would meet a library being taken down.
    if (idle) lib().cleanup();
}

}  // namespace

void startup() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!lib().loaded()) return;  // every call then fails (lastErrorMessage says why)
        lib().startup();
        // Registered after the library's statics were made (it was loaded
        // just now), so it runs before they are destroyed.
        std::atexit(shutDownAtExit);
    });
}

int socket(int family, int type, int protocol) {
    startup();
    if (!lib().loaded()) return -1;
    std::lock_guard<std::mutex> lock(st().lock);
    if (st().shutDown) return -1;
    int s = lib().socket(family, type, protocol);
    if (s < 0) return -1;
    st().open.insert(s);
    return s;
}

int openSockets() {
    std::lock_guard<std::mutex> lock(st().lock);
    return static_cast<int>(st().open.size()) + st().closing;
}

bool shuttingDown() {
    std::lock_guard<std::mutex> lock(st().lock);
    return st().shutDown;
}

bool setInt(int sock, int option, int value) {
    Inside in;
    return in && lib().setOption(sock, toOption(option), value) == 0;
}

bool setBool(int sock, int option, bool value) {
    Inside in;
    return in && lib().setOption(sock, toOption(option), value ? 1 : 0) == 0;
}

bool setLinger(int sock, bool on, int seconds) {
    Inside in;
    return in && lib().setLinger(sock, on ? 1 : 0, seconds) == 0;
}

bool bindUdp(int sock, int udpFd) {
    Inside in;
    return in && lib().bindUdp(sock, udpFd) == 0;
}

bool connect(int sock, const sockaddr* address, int length) {
    Inside in;
    return in && lib().connect(sock, address, length) == 0;
}

int send(int sock, const uint8_t* data, int length) {
    Inside in;
    if (!in) return -1;
    return lib().send(sock, reinterpret_cast<const char*>(data), length);
}

int recv(int sock, uint8_t* data, int length) {
    Inside in;
    if (!in) return -1;
    return lib().recv(sock, reinterpret_cast<char*>(data), length);
}

namespace {
// Closes a socket this process still holds open (exit may have closed it).
void closeOpen(int sock) {
    Inside in;
    if (!in) return;
    {
        std::lock_guard<std::mutex> lock(st().lock);
        if (st().open.erase(sock) == 0) return;
        ++st().closing;
    }
    lib().close(sock);
    std::lock_guard<std::mutex> lock(st().lock);
    --st().closing;
}
}  // namespace

void close(int sock) {
    if (sock < 0) return;
    closeOpen(sock);
}

void closeInBackground(int sock) {
    if (sock < 0) return;
    auto in = std::make_shared<Inside>();  // counted from now: exit waits for the worker
    if (!*in) return;
    DispatchQueue::global()->async([sock, in] { closeOpen(sock); });
}

// The last error lives in the library's state too: read it only while the
// library is still there.
std::string lastErrorMessage() {
    if (!lib().loaded()) return lib().error();
    Inside in;
    if (!in) return "the process is exiting";
    return lib().lastError();
}

bool lastErrorWasTimeout() {
    Inside in;
    return in && lib().lastErrorTimedOut() != 0;
}

}  // namespace lumora::UdtApi
