#include "platform/net/UdtLibrary.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <udt/udt.h>

#include <type_traits>

namespace lumora {

namespace {

// A call or constant of the library by its exported name (as the C++
// compiler writes the names of libudt.so.0's declarations in udt.h).
template <class F>
bool resolve(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out && error.empty()) error = std::string(LUMORA_UDT_LIBRARY) + " has no " + name;
    return out != nullptr;
}

// The calls as udt.h declares them, so that a change of the header shows
// here at compile time (setsockopt takes the UDTOpt enumeration as an int).
static_assert(std::is_same_v<decltype(&UDT::startup), decltype(UdtLibrary::startup)>);
static_assert(std::is_same_v<decltype(&UDT::cleanup), decltype(UdtLibrary::cleanup)>);
static_assert(std::is_same_v<decltype(&UDT::socket), decltype(UdtLibrary::socket)>);
static_assert(std::is_same_v<decltype(&UDT::bind), decltype(UdtLibrary::bind)>);
static_assert(std::is_same_v<decltype(&UDT::bind2), decltype(UdtLibrary::bind2)>);
static_assert(std::is_same_v<decltype(&UDT::listen), decltype(UdtLibrary::listen)>);
static_assert(std::is_same_v<decltype(&UDT::accept), decltype(UdtLibrary::accept)>);
static_assert(std::is_same_v<decltype(&UDT::connect), decltype(UdtLibrary::connect)>);
static_assert(std::is_same_v<decltype(&UDT::close), decltype(UdtLibrary::close)>);
static_assert(std::is_same_v<decltype(&UDT::getsockname), decltype(UdtLibrary::getsockname)>);
static_assert(std::is_same_v<decltype(&UDT::setsockopt), int (*)(UDTSOCKET, int, UDT::SOCKOPT, const void*, int)>);
static_assert(sizeof(UDT::SOCKOPT) == sizeof(int));
static_assert(std::is_same_v<decltype(&UDT::send), decltype(UdtLibrary::send)>);
static_assert(std::is_same_v<decltype(&UDT::recv), decltype(UdtLibrary::recv)>);
static_assert(std::is_same_v<decltype(&UDT::getlasterror_code), decltype(UdtLibrary::getlasterror_code)>);
static_assert(std::is_same_v<decltype(&UDT::getlasterror_desc), decltype(UdtLibrary::getlasterror_desc)>);

}  // namespace

const UdtLibrary& UdtLibrary::get() {
    // Never destroyed: calls still finishing while the process exits read it.
    static const UdtLibrary& library = *new UdtLibrary;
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
