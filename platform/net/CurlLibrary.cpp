#include "platform/net/CurlLibrary.h"

#include <dlfcn.h>

#include <type_traits>

namespace lumora {

namespace {

template <class F>
bool resolve(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out && error.empty()) error = std::string(LUMORA_CURL_LIBRARY) + " has no " + name;
    return out != nullptr;
}

// The calls as curl.h declares them, so that a change of the header shows
// here at compile time. (curl.h may wrap curl_easy_setopt and
// curl_easy_getinfo in macros that check their arguments' types; the names
// in parentheses are the functions.)
static_assert(std::is_same_v<decltype(&(curl_easy_init)), decltype(CurlLibrary::easyInit)>);
static_assert(std::is_same_v<decltype(&(curl_easy_setopt)), decltype(CurlLibrary::easySetopt)>);
static_assert(std::is_same_v<decltype(&(curl_easy_perform)), decltype(CurlLibrary::easyPerform)>);
static_assert(std::is_same_v<decltype(&(curl_easy_getinfo)), decltype(CurlLibrary::easyGetinfo)>);
static_assert(std::is_same_v<decltype(&(curl_easy_cleanup)), decltype(CurlLibrary::easyCleanup)>);
static_assert(std::is_same_v<decltype(&(curl_easy_strerror)), decltype(CurlLibrary::easyStrerror)>);

}  // namespace

const CurlLibrary& CurlLibrary::get() {
    // Never destroyed: transfers still finishing while the process exits
    // read it.
    static const CurlLibrary& library = *new CurlLibrary;
    return library;
}

CurlLibrary::CurlLibrary() {
    // Never closed: its global state lives until the process ends.
    void* handle = dlopen(LUMORA_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error_ = std::string(LUMORA_CURL_LIBRARY) + " cannot be loaded: " + (why ? why : "unknown reason");
        return;
    }
    CURLcode (*globalInit)(long flags) = nullptr;
    static_assert(std::is_same_v<decltype(&curl_global_init), decltype(globalInit)>);
    bool ok = resolve(handle, "curl_global_init", globalInit, error_);
    ok = resolve(handle, "curl_easy_init", easyInit, error_) && ok;
    ok = resolve(handle, "curl_easy_setopt", easySetopt, error_) && ok;
    ok = resolve(handle, "curl_easy_perform", easyPerform, error_) && ok;
    ok = resolve(handle, "curl_easy_getinfo", easyGetinfo, error_) && ok;
    ok = resolve(handle, "curl_easy_cleanup", easyCleanup, error_) && ok;
    ok = resolve(handle, "curl_easy_strerror", easyStrerror, error_) && ok;
    if (ok && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        error_ = std::string(LUMORA_CURL_LIBRARY) + " did not set itself up (curl_global_init)";
        ok = false;
    }
    if (!ok) {
        // All or nothing.
        easyInit = nullptr;
        easySetopt = nullptr;
        easyPerform = nullptr;
        easyGetinfo = nullptr;
        easyCleanup = nullptr;
        easyStrerror = nullptr;
        return;
    }
    loaded_ = true;
}

}  // namespace lumora
