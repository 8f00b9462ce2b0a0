#include "platform/net/UdtLibrary.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <udt/udt.h>

#include <type_traits>

namespace lumora {

namespace {

// The library's names for its calls (C++ names as the compiler writes them;
// the library's interface has not changed since its version 4).
template <class F>
bool resolve(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out && error.empty()) error = std::string(LUMORA_UDT_LIBRARY) + " has no " + name;
    return out != nullptr;
}

// The declarations in udt.h, so a change of the library's interface shows
// here at compile time.
static_assert(std::is_same_v<decltype(&UDT::socket), int (*)(int, int, int)>);
static_assert(std::is_same_v<decltype(&UDT::bind2), int (*)(UDTSOCKET, UDPSOCKET)>);
static_assert(std::is_same_v<decltype(&UDT::send), int (*)(UDTSOCKET, const char*, int, int)>);
static_assert(std::is_same_v<decltype(&UDT::recv), int (*)(UDTSOCKET, char*, int, int)>);
static_assert(std::is_same_v<decltype(&UDT::setsockopt), int (*)(UDTSOCKET, int, UDT::SOCKOPT, const void*, int)>);
static_assert(std::is_same_v<std::underlying_type_t<UDT::SOCKOPT>, unsigned> ||
              std::is_same_v<std::underlying_type_t<UDT::SOCKOPT>, int>);
static_assert(std::is_same_v<decltype(&UDT::getlasterror_desc), const char* (*)()>);

}  // namespace

const UdtLibrary& UdtLibrary::get() {
    static const UdtLibrary library;
    return library;
}

UdtLibrary::UdtLibrary() {
    // Never closed: its threads and statics live until the process ends.
    void* handle = dlopen(LUMORA_UDT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error_ = std::string(LUMORA_UDT_LIBRARY) + " cannot be loaded: " + (why ? why : "unknown reason");
        return;
    }
    bool ok = resolve(handle, "_ZN3UDT7startupEv", startup, error_);
    ok = resolve(handle, "_ZN3UDT7cleanupEv", cleanup, error_) && ok;
    ok = resolve(handle, "_ZN3UDT6socketEiii", socket, error_) && ok;
    ok = resolve(handle, "_ZN3UDT4bindEiPK8sockaddri", bind, error_) && ok;
    ok = resolve(handle, "_ZN3UDT5bind2Eii", bind2, error_) && ok;
    ok = resolve(handle, "_ZN3UDT6listenEii", listen, error_) && ok;
    ok = resolve(handle, "_ZN3UDT6acceptEiP8sockaddrPi", accept, error_) && ok;
    ok = resolve(handle, "_ZN3UDT7connectEiPK8sockaddri", connect, error_) && ok;
    ok = resolve(handle, "_ZN3UDT5closeEi", close, error_) && ok;
    ok = resolve(handle, "_ZN3UDT11getsocknameEiP8sockaddrPi", getsockname, error_) && ok;
    ok = resolve(handle, "_ZN3UDT10setsockoptEii6UDTOptPKvi", setsockopt, error_) && ok;
    ok = resolve(handle, "_ZN3UDT4sendEiPKcii", send, error_) && ok;
    ok = resolve(handle, "_ZN3UDT4recvEiPcii", recv, error_) && ok;
    ok = resolve(handle, "_ZN3UDT17getlasterror_codeEv", getlasterror_code, error_) && ok;
    ok = resolve(handle, "_ZN3UDT17getlasterror_descEv", getlasterror_desc, error_) && ok;
    const int* invalid = nullptr;
    const int* failed = nullptr;
    const int* timeout = nullptr;
    ok = resolve(handle, "_ZN3UDT12INVALID_SOCKE", invalid, error_) && ok;
    ok = resolve(handle, "_ZN3UDT5ERRORE", failed, error_) && ok;
    ok = resolve(handle, "_ZN13CUDTException8ETIMEOUTE", timeout, error_) && ok;
    if (ok) {
        invalidSocket = *invalid;
        errorResult = *failed;
        timeoutCode = *timeout;
    }
    if (!ok) {
        // All or nothing.
        startup = cleanup = nullptr;
        socket = nullptr;
        bind = connect = nullptr;
        bind2 = listen = nullptr;
        accept = getsockname = nullptr;
        close = nullptr;
        setsockopt = nullptr;
        send = nullptr;
        recv = nullptr;
        getlasterror_code = nullptr;
        getlasterror_desc = nullptr;
        return;
    }
    loaded_ = true;
}

}  // namespace lumora
