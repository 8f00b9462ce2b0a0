#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lumora {

// The HTTP transfer library (libcurl), loaded when a transfer first starts
// instead of with the program. It brings some twenty-five libraries of its
// own (TLS, Kerberos, LDAP, SSH, IDN, ...) that a start which makes no
// transfer (the live video demonstration, a screen without web requests)
// does not load.
//
// What the programs do with it: one HTTP GET at a time per call, on the
// calling thread. The library's types and constants stay in CurlLibrary.cpp
// (no header names them); HttpRequest is the one caller, and everything
// else fetches through HttpRequest.
class CurlLibrary {
public:
    // The library, loaded at the first call (from any thread); its global
    // set-up (curl_global_init) done once as well.
    static const CurlLibrary& get();

    bool loaded() const { return loaded_; }
    const std::string& error() const { return error_; }

    struct Transfer {
        // An http:// or https:// URL; the transfer follows up to 5
        // redirects, to http and https only. Any other scheme is refused
        // without a fetch.
        std::string url;
        // Bounds both the connect and the whole transfer (at least 1 ms).
        std::chrono::milliseconds timeout{0};
        // Each block of the body as it arrives; answering false aborts.
        std::function<bool(const char* data, size_t size)> onData;
        // Asked now and then while the transfer runs; answering false aborts.
        std::function<bool()> proceed;
    };
    enum class Outcome {
        kDone,           // a reply came (any status)
        kTimedOut,       // no complete reply within the time-out
        kCannotConnect,  // host not found, refused, unreachable
        kBadURL,         // not an http(s) URL, or malformed
        kAborted,        // onData or proceed said stop
        kFailed,         // any other failure (also: the library is not loaded)
    };
    struct Result {
        Outcome outcome = Outcome::kFailed;
        long status = 0;   // the final reply's HTTP status (0 when none came)
        std::string text;  // what went wrong (empty when done)
    };
    // Runs one GET to its end on the calling thread.
    Result perform(const Transfer& transfer) const;

    ~CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

private:
    struct Calls;  // the library's calls, with its own types (CurlLibrary.cpp)
    CurlLibrary();
    bool loaded_ = false;
    std::string error_;
    std::unique_ptr<Calls> calls_;
};

}  // namespace lumora
