#pragma once

#include <curl/curl.h>

#include <string>

namespace lumora {

// The HTTP transfer library (libcurl), loaded when a transfer first starts
// instead of with the program. It brings some twenty-five libraries of its
// own (TLS, Kerberos, LDAP, SSH, IDN, ...) that a start which makes no
// transfer (the live video demonstration, a screen without web requests)
// does not load.
//
// The calls the programs make, with the library's own types: callers
// include curl.h for its types and constants, and reach the library only
// through here. When the library cannot be loaded, loaded() is false,
// error() says why and the calls are null.
class CurlLibrary {
public:
    // The library, loaded at the first call (from any thread); its global
    // set-up (curl_global_init) done once as well.
    static const CurlLibrary& get();

    bool loaded() const { return loaded_; }
    const std::string& error() const { return error_; }

    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* handle) = nullptr;
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* handle) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;

private:
    CurlLibrary();
    bool loaded_ = false;
    std::string error_;
};

}  // namespace lumora
