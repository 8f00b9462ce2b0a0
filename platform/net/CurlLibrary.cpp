/*
 * Loads libcurl at run time with dlopen and runs one blocking GET per perform() call. The
 * constructor resolves each needed symbol into a local Calls and runs curl_global_init. Only when
 * all of that succeeds does it copy the calls into calls_ and set loaded_. get() builds the single
 * instance once. perform() sets up an easy handle and routes body blocks and progress checks
 * through two free callbacks, which get the Transfer back through the user-data pointer. It then
 * maps curl's result codes to Outcome.
 */
#include "platform/net/CurlLibrary.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <type_traits>

namespace lumora {

// The calls the transfers make, with the library's own types.
struct CurlLibrary::Calls {
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* handle) = nullptr;
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* handle) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;

    // The calls as curl.h declares them, so that a change of the header
    // shows here at compile time. (curl.h may wrap curl_easy_setopt and
    // curl_easy_getinfo in macros that check their arguments' types; the
    // names in parentheses are the functions.)
    static_assert(std::is_same_v<decltype(&(curl_easy_init)), decltype(easyInit)>);
    static_assert(std::is_same_v<decltype(&(curl_easy_setopt)), decltype(easySetopt)>);
    static_assert(std::is_same_v<decltype(&(curl_easy_perform)), decltype(easyPerform)>);
    static_assert(std::is_same_v<decltype(&(curl_easy_getinfo)), decltype(easyGetinfo)>);
    static_assert(std::is_same_v<decltype(&(curl_easy_cleanup)), decltype(easyCleanup)>);
    static_assert(std::is_same_v<decltype(&(curl_easy_strerror)), decltype(easyStrerror)>);
};

namespace {

// Keeps only the first failure's text in error, so the message names the first missing symbol.
template <class F>
bool resolve(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out && error.empty()) error = std::string(LUMORA_CURL_LIBRARY) + " has no " + name;
    return out != nullptr;
}

size_t writeCallback(char* data, size_t size, size_t count, void* transfer) {
    const auto& t = *static_cast<const CurlLibrary::Transfer*>(transfer);
    const size_t n = size * count;
    // Returning a count other than n makes curl stop with CURLE_WRITE_ERROR, which perform() maps
    // to kAborted.
    if (t.onData && !t.onData(data, n)) return 0;  // aborts the transfer
    return n;
}

int progressCallback(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<const CurlLibrary::Transfer*>(transfer);
    // A nonzero return stops the transfer with CURLE_ABORTED_BY_CALLBACK, which is also reported
    // as kAborted.
    return t.proceed && !t.proceed() ? 1 : 0;
}

}  // namespace

const CurlLibrary& CurlLibrary::get() {
    // Never destroyed: transfers still finishing while the process exits
    // read it.
    static const CurlLibrary& library = *new CurlLibrary;
    return library;
}

CurlLibrary::~CurlLibrary() = default;

CurlLibrary::CurlLibrary() : calls_(std::make_unique<Calls>()) {
    // Never closed: its global state lives until the process ends.
    void* handle = dlopen(LUMORA_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error_ = std::string(LUMORA_CURL_LIBRARY) + " cannot be loaded: " + (why ? why : "unknown reason");
        return;
    }
    // Used only once, in this constructor, so it is not kept in Calls.
    CURLcode (*globalInit)(long flags) = nullptr;
    static_assert(std::is_same_v<decltype(&curl_global_init), decltype(globalInit)>);
    Calls calls;
    bool ok = resolve(handle, "curl_global_init", globalInit, error_);
    // resolve() runs before the && ok test, so every symbol is still looked up after an earlier
    // one fails.
    ok = resolve(handle, "curl_easy_init", calls.easyInit, error_) && ok;
    ok = resolve(handle, "curl_easy_setopt", calls.easySetopt, error_) && ok;
    ok = resolve(handle, "curl_easy_perform", calls.easyPerform, error_) && ok;
    ok = resolve(handle, "curl_easy_getinfo", calls.easyGetinfo, error_) && ok;
    ok = resolve(handle, "curl_easy_cleanup", calls.easyCleanup, error_) && ok;
    ok = resolve(handle, "curl_easy_strerror", calls.easyStrerror, error_) && ok;
    // The short circuit on ok keeps globalInit from being called when any symbol failed to
    // resolve.
    if (ok && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        error_ = std::string(LUMORA_CURL_LIBRARY) + " did not set itself up (curl_global_init)";
        ok = false;
    }
    // On failure calls_ keeps its null pointers; perform() checks loaded_ before using them.
    if (!ok) return;  // all or nothing
    *calls_ = calls;
    loaded_ = true;
}

CurlLibrary::Result CurlLibrary::perform(const Transfer& transfer) const {
    Result result;
    if (!loaded_) {
        result.text = "cannot create a transfer: " + error_;
        return result;
    }
    const Calls& lib = *calls_;
    struct Cleanup {
        void operator()(CURL* c) const { easyCleanup(c); }
        void (*easyCleanup)(CURL*);
    };
    // The deleter runs the library's cleanup on every return path. A null handle from easyInit is
    // never passed to it.
    std::unique_ptr<CURL, Cleanup> curl(lib.easyInit(), Cleanup{lib.easyCleanup});
    if (!curl) {
        result.text = "cannot create a transfer";
        return result;
    }
    long timeoutMs = static_cast<long>(transfer.timeout.count());
    // A timeout of 0 would mean no limit in curl, so, for example, a 0 ms request gets 1 ms
    // instead.
    if (timeoutMs < 1) timeoutMs = 1;
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    lib.easySetopt(c, CURLOPT_URL, transfer.url.c_str());
    lib.easySetopt(c, CURLOPT_HTTPGET, 1L);
    lib.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    lib.easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    lib.easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easySetopt(c, CURLOPT_MAXREDIRS, 5L);
    lib.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Loopback never goes through a proxy the environment may name.
    lib.easySetopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    lib.easySetopt(c, CURLOPT_USERAGENT, "lumora");
    lib.easySetopt(c, CURLOPT_WRITEFUNCTION, &writeCallback);
    // The callbacks get the Transfer by address; perform() is synchronous, so the caller's object
    // outlives the transfer.
    lib.easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    // curl calls the progress function only when NOPROGRESS is 0; without it, proceed would never
    // be asked.
    lib.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(c, CURLOPT_XFERINFOFUNCTION, &progressCallback);
    lib.easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    lib.easySetopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode rc = lib.easyPerform(c);
    // Read even after a failure, so a reply that came before an error still reports its status;
    // the status stays 0 when no reply came.
    lib.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    if (rc == CURLE_OK) {
        result.outcome = Outcome::kDone;
        return result;
    }
    // The error buffer holds curl's detailed text and is copied into a string before the local
    // buffer goes away.
    result.text = errorText[0] ? errorText : lib.easyStrerror(rc);
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: result.outcome = Outcome::kTimedOut; break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_PROXY: result.outcome = Outcome::kCannotConnect; break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: result.outcome = Outcome::kBadURL; break;
        case CURLE_WRITE_ERROR:
        case CURLE_ABORTED_BY_CALLBACK: result.outcome = Outcome::kAborted; break;
        default: result.outcome = Outcome::kFailed; break;
    }
    return result;
}

}  // namespace lumora
