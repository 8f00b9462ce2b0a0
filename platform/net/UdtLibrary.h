#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/net/UdtModule.h"

namespace lumora {

// The UDT library, through a module of our own (lumora-udt.so: links libudt
// and offers its calls as the plain C functions of UdtModule.h), loaded when
// UDT is first used instead of with the program. The library's start-up
// measures the processor's clock by sleeping a tenth of a second; a program
// that does not speak UDT this time (a live view over TCP, a screen without
// devices on UDT) does not wait for that, nor load the library.
//
// The module is found the way the browser engine module is: in "lib/lumora"
// in the program's folder or up to three folders above it (an
// installation's prefix, a build tree). When it cannot be had, loaded() is
// false, error() says why (with the places searched) and the calls are null.
class UdtLibrary {
public:
    static constexpr const char* kModuleName = "lumora-udt.so";

    // The module, loaded at the first call (from any thread).
    static const UdtLibrary& get();

    // Where the module is looked for, in order.
    static std::vector<std::string> candidates();
    // Loads the first of these files that exists. The module stays loaded
    // for the life of the process; loading it again answers the same
    // library.
    static std::unique_ptr<UdtLibrary> loadFrom(const std::vector<std::string>& paths);

    bool loaded() const { return loaded_; }
    const std::string& error() const { return error_; }
    // The file the calls come from (empty when none loaded).
    const std::string& path() const { return path_; }

    // The calls, with UdtModule.h's types and meaning (-1: failed).
    decltype(&lumora_udt_startup) startup = nullptr;
    decltype(&lumora_udt_cleanup) cleanup = nullptr;
    decltype(&lumora_udt_socket) socket = nullptr;
    decltype(&lumora_udt_bind) bind = nullptr;
    decltype(&lumora_udt_bind_udp) bindUdp = nullptr;
    decltype(&lumora_udt_listen) listen = nullptr;
    decltype(&lumora_udt_accept) accept = nullptr;
    decltype(&lumora_udt_connect) connect = nullptr;
    decltype(&lumora_udt_close) close = nullptr;
    decltype(&lumora_udt_getsockname) getsockname = nullptr;
    decltype(&lumora_udt_set_option) setOption = nullptr;
    decltype(&lumora_udt_set_linger) setLinger = nullptr;
    decltype(&lumora_udt_send) send = nullptr;
    decltype(&lumora_udt_recv) recv = nullptr;
    decltype(&lumora_udt_state) state = nullptr;
    decltype(&lumora_udt_counts) counts = nullptr;
    decltype(&lumora_udt_last_error_code) lastErrorCode = nullptr;
    decltype(&lumora_udt_last_error_timed_out) lastErrorTimedOut = nullptr;
    decltype(&lumora_udt_last_error_text) lastErrorText = nullptr;

    // The calling thread's last failure described (error() when the module
    // is not loaded).
    std::string lastError() const;

private:
    UdtLibrary() = default;
    void load(const std::vector<std::string>& paths);
    bool loaded_ = false;
    std::string error_;
    std::string path_;
};

}  // namespace lumora
