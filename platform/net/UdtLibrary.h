#pragma once

#include <string>

struct sockaddr;

namespace lumora {

// The UDT library (libudt), loaded when UDT is first used instead of with
// the program. Its start-up measures the processor's clock by sleeping a
// tenth of a second; a program that does not speak UDT this time (a live
// view over TCP, a screen without devices on UDT) does not wait for that.
//
// The calls the programs make, with the library's own types (udt.h: a
// socket is an int; `option` is a UDTOpt), and the library's constants that
// udt.h only declares (UDT::INVALID_SOCK, UDT::ERROR, CUDTException::ETIMEOUT).
// Callers may include udt.h for its types and enumerations, and reach the
// library only through here. When the library cannot be loaded,
// loaded() is false, error() says why and the calls are null.
class UdtLibrary {
public:
    // The library, loaded at the first call (from any thread).
    static const UdtLibrary& get();

    bool loaded() const { return loaded_; }
    const std::string& error() const { return error_; }

    int (*startup)() = nullptr;
    int (*cleanup)() = nullptr;
    int (*socket)(int family, int type, int protocol) = nullptr;
    int (*bind)(int sock, const sockaddr* address, int length) = nullptr;
    int (*bind2)(int sock, int udpSocket) = nullptr;
    int (*listen)(int sock, int backlog) = nullptr;
    int (*accept)(int sock, sockaddr* address, int* length) = nullptr;
    int (*connect)(int sock, const sockaddr* address, int length) = nullptr;
    int (*close)(int sock) = nullptr;
    int (*getsockname)(int sock, sockaddr* address, int* length) = nullptr;
    int (*setsockopt)(int sock, int level, int option, const void* value, int length) = nullptr;
    int (*send)(int sock, const char* data, int length, int flags) = nullptr;
    int (*recv)(int sock, char* data, int length, int flags) = nullptr;
    int (*getlasterror_code)() = nullptr;
    const char* (*getlasterror_desc)() = nullptr;
    int invalidSocket = -1;  // UDT::INVALID_SOCK
    int errorResult = -1;    // UDT::ERROR
    int timeoutCode = 6003;  // CUDTException::ETIMEOUT

private:
    UdtLibrary();
    bool loaded_ = false;
    std::string error_;
};

}  // namespace lumora
