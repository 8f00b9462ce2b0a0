// The UDT module (lumora-udt.so): the UDT library behind the plain C
// interface of platform/net/UdtModule.h. Linked with libudt in the ordinary
// way, so every call below is the library's own declaration, called with its
// own types. Built apart from the platform library (the top CMakeLists.txt)
// and loaded by UdtLibrary when UDT is first used.
// The module is built with hidden symbols: what the interface declares is
// all it exports.
#pragma GCC visibility push(default)
#include "platform/net/UdtModule.h"
#pragma GCC visibility pop

#include <sys/socket.h>
#include <udt/udt.h>

#include <cstring>
#include <string>

namespace {

// UDT reports failure as UDT::ERROR, which becomes -1 so callers never see udt.h's constants. Any
// other value passes through unchanged, such as 0 or a byte count from send and recv.
int result(int r) { return r == UDT::ERROR ? -1 : r; }

// Maps the interface's option numbers onto UDT's. isBool marks the options that are passed to UDT
// as a bool rather than an int. An unknown number answers false, and lumora_udt_set_option then
// returns -1 without calling UDT.
bool toOption(int option, UDT::SOCKOPT& out, bool& isBool) {
    isBool = false;
    switch (option) {
        case LUMORA_UDT_MSS: out = UDT_MSS; return true;
        case LUMORA_UDT_SNDSYN: out = UDT_SNDSYN; isBool = true; return true;
        case LUMORA_UDT_RCVSYN: out = UDT_RCVSYN; isBool = true; return true;
        case LUMORA_UDT_FC: out = UDT_FC; return true;
        case LUMORA_UDT_SNDBUF: out = UDT_SNDBUF; return true;
        case LUMORA_UDT_RCVBUF: out = UDT_RCVBUF; return true;
        case LUMORA_UDT_UDP_SNDBUF: out = UDP_SNDBUF; return true;
        case LUMORA_UDT_UDP_RCVBUF: out = UDP_RCVBUF; return true;
        case LUMORA_UDT_RENDEZVOUS: out = UDT_RENDEZVOUS; isBool = true; return true;
        case LUMORA_UDT_SNDTIMEO: out = UDT_SNDTIMEO; return true;
        case LUMORA_UDT_RCVTIMEO: out = UDT_RCVTIMEO; return true;
        case LUMORA_UDT_REUSEADDR: out = UDT_REUSEADDR; isBool = true; return true;
    }
    return false;
}

}  // namespace

// The number compiled into the module; UdtLibrary compares it with its own before resolving any
// other call.
int lumora_udt_version(void) { return LUMORA_UDT_INTERFACE_VERSION; }

int lumora_udt_startup(void) { return result(UDT::startup()); }

int lumora_udt_cleanup(void) { return result(UDT::cleanup()); }

int lumora_udt_socket(int family, int type, int protocol) {
    UDTSOCKET s = UDT::socket(family, type, protocol);
    // UDT's invalid-socket value becomes -1; a valid socket id is returned as the interface's int.
    return s == UDT::INVALID_SOCK ? -1 : s;
}

int lumora_udt_bind(int sock, const struct sockaddr* address, int length) {
    return result(UDT::bind(sock, address, length));
}

int lumora_udt_bind_udp(int sock, int udp_fd) { return result(UDT::bind2(sock, udp_fd)); }

int lumora_udt_listen(int sock, int backlog) { return result(UDT::listen(sock, backlog)); }

int lumora_udt_accept(int sock, struct sockaddr* address, int* length) {
    UDTSOCKET s = UDT::accept(sock, address, length);
    return s == UDT::INVALID_SOCK ? -1 : s;
}

int lumora_udt_connect(int sock, const struct sockaddr* address, int length) {
    return result(UDT::connect(sock, address, length));
}

int lumora_udt_close(int sock) { return result(UDT::close(sock)); }

int lumora_udt_state(int sock) {
    const UDTSTATUS state = UDT::getsockstate(sock);
    // UDT's NONEXIST state means an unknown socket and becomes -1. Every other state keeps UDT's
    // number, e.g. connected answers 5.
    return state == NONEXIST ? -1 : static_cast<int>(state);
}

int lumora_udt_counts(int sock, long long* sent, long long* received, int* unsent) {
    UDT::TRACEINFO perf{};
    // A perfmon failure returns -1 before any output pointer is written. clear=false reads the
    // totals without resetting them.
    if (UDT::perfmon(sock, &perf, false) == UDT::ERROR) return -1;
    if (sent) *sent = perf.pktSentTotal;
    if (received) *received = perf.pktRecvTotal;
    if (unsent) {
        // The packets still waiting to be sent come from the UDT_SNDDATA option, read straight
        // into the caller's int. If that read fails the call answers -1, though sent and received
        // may already be written.
        int size = sizeof *unsent;
        if (UDT::getsockopt(sock, 0, UDT_SNDDATA, unsent, &size) == UDT::ERROR) return -1;
    }
    return 0;
}

int lumora_udt_getsockname(int sock, struct sockaddr* address, int* length) {
    return result(UDT::getsockname(sock, address, length));
}

int lumora_udt_set_option(int sock, int option, int value) {
    UDT::SOCKOPT opt;
    bool isBool = false;
    if (!toOption(option, opt, isBool)) return -1;
    if (isBool) {
        // Any nonzero value means true, e.g. 2 turns the option on.
        bool b = value != 0;
        return result(UDT::setsockopt(sock, 0, opt, &b, sizeof b));
    }
    return result(UDT::setsockopt(sock, 0, opt, &value, sizeof value));
}

int lumora_udt_set_linger(int sock, int on, int seconds) {
    linger l{on ? 1 : 0, seconds};
    return result(UDT::setsockopt(sock, 0, UDT_LINGER, &l, sizeof l));
}

int lumora_udt_send(int sock, const char* data, int length) {
    return result(UDT::send(sock, data, length, 0));
}

int lumora_udt_recv(int sock, char* data, int length) {
    return result(UDT::recv(sock, data, length, 0));
}

// UDT keeps its last error per thread, so these report the calling thread's failure.
int lumora_udt_last_error_code(void) { return UDT::getlasterror_code(); }

int lumora_udt_last_error_timed_out(void) {
    return UDT::getlasterror_code() == CUDTException::ETIMEOUT ? 1 : 0;
}

int lumora_udt_last_error_text(char* text, int capacity) {
    const std::string description = UDT::getlasterror_desc();
    // A null buffer or a capacity of 0 or less writes nothing, but the description's length is
    // still returned.
    if (text && capacity > 0) {
        // At most capacity - 1 bytes are copied so the terminator fits. With capacity 4 and a
        // 10-byte description, 3 bytes are copied, text[3] is 0 and 10 is returned, so the caller
        // can tell the text was cut.
        const size_t n = description.size() < static_cast<size_t>(capacity) ? description.size()
                                                                             : static_cast<size_t>(capacity) - 1;
        std::memcpy(text, description.data(), n);
        text[n] = '\0';
    }
    return static_cast<int>(description.size());
}
