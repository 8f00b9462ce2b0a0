/*
 * Loads the UDT module at run time and binds its C calls into one UdtLibrary of function pointers.
 * get() builds a single process-wide instance through loadFrom() and load(). load() takes the
 * first candidate file that exists, checks its interface version and resolves every call, filling
 * the object only if all of them resolve. Otherwise the calls stay null, loaded_ stays false and
 * error_ holds the reason, which lastError() also returns while no module is loaded.
 */
#include "platform/Config.h"
#include "platform/net/UdtLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace lumora {

namespace {

// One function of the module by its plain name, as UdtModule.h declares it.
template <class F>
bool resolve(void* handle, const std::string& path, const char* name, F& out, std::string& error) {
    // The cast gives dlsym's pointer the member's declared type, so the member must match
    // UdtModule.h exactly. Only the first missing name is recorded; later misses leave error
    // unchanged.
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out && error.empty()) error = path + " has no " + name;
    return out != nullptr;
}

}  // namespace

// The local static is initialised once even when threads race to the first call. A failed load is
// kept as well, so later calls answer the same unloaded object.
const UdtLibrary& UdtLibrary::get() {
    // Never destroyed: calls still finishing while the process exits read it.
    static const UdtLibrary& library = *loadFrom(candidates()).release();
    return library;
}

std::vector<std::string> UdtLibrary::candidates() {
    return Config::moduleCandidates(kModuleName);
}

std::unique_ptr<UdtLibrary> UdtLibrary::loadFrom(const std::vector<std::string>& paths) {
    std::unique_ptr<UdtLibrary> library(new UdtLibrary);
    library->load(paths);
    return library;
}

void UdtLibrary::load(const std::vector<std::string>& paths) {
    std::string searched;
    for (const std::string& path : paths) {
        searched += (searched.empty() ? "" : ", ") + path;
        std::error_code ec;
        // A missing file moves on to the next path. A file that exists but fails to load or
        // resolve ends the search without trying later paths.
        if (!std::filesystem::exists(path, ec)) continue;
        // Never closed: the library's threads and statics live until the
        // process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            error_ = path + " cannot be loaded: " + (why ? why : "unknown reason");
            return;
        }
        decltype(&lumora_udt_version) version = nullptr;
        if (!resolve(handle, path, "lumora_udt_version", version, error_)) return;
        if (version() != LUMORA_UDT_INTERFACE_VERSION) {
            error_ = path + " offers interface " + std::to_string(version()) + ", not " +
                     std::to_string(LUMORA_UDT_INTERFACE_VERSION);
            return;
        }
        // The calls resolve into a scratch object, so *this keeps null calls unless all are found.
        // resolve runs before `&& ok`, so every name is still looked up after a miss.
        UdtLibrary calls;
        bool ok = resolve(handle, path, "lumora_udt_startup", calls.startup, error_);
        ok = resolve(handle, path, "lumora_udt_cleanup", calls.cleanup, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_socket", calls.socket, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_bind", calls.bind, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_bind_udp", calls.bindUdp, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_listen", calls.listen, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_accept", calls.accept, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_connect", calls.connect, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_close", calls.close, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_getsockname", calls.getsockname, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_set_option", calls.setOption, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_set_linger", calls.setLinger, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_send", calls.send, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_recv", calls.recv, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_state", calls.state, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_counts", calls.counts, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_last_error_code", calls.lastErrorCode, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_last_error_timed_out", calls.lastErrorTimedOut, error_) && ok;
        ok = resolve(handle, path, "lumora_udt_last_error_text", calls.lastErrorText, error_) && ok;
        if (!ok) return;  // all or nothing
        calls.loaded_ = true;
        calls.path_ = path;
        *this = std::move(calls);
        return;
    }
    // Reached only when no candidate exists; an empty list reads as "in any folder".
    error_ = std::string("cannot find ") + kModuleName + " in " +
             (searched.empty() ? std::string("any folder") : searched);
}

std::string UdtLibrary::lastError() const {
    if (!loaded_) return error_;
    char text[256] = {0};
    lastErrorText(text, sizeof text);
    return text;
}

}  // namespace lumora
