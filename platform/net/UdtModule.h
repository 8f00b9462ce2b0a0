#pragma once

// The interface of the UDT module (lumora-udt.so, built from
// platform/net/udtmodule/): the module links the UDT library (libudt, a C++
// library) and offers what the programs call of it as plain C functions with
// plain types, so that the program resolves them by their plain names and
// calls them through pointers of exactly these types (UdtLibrary). Nothing
// of the library's own declarations (udt.h) crosses this line: a UDT socket
// is an int, options are the numbers below, a failed call answers -1.
//
// The module is loaded when UDT is first used (platform/net/UdtLibrary.h).

struct sockaddr;

#ifdef __cplusplus
extern "C" {
#endif

// What lumora_udt_version answers; a module that answers anything else is
// not used (it was built for another program).
#define LUMORA_UDT_INTERFACE_VERSION 1

// Socket options (UDT's UDTOpt, by names of our own).
enum LumoraUdtOption {
    LUMORA_UDT_MSS = 1,     // int: largest packet size
    LUMORA_UDT_SNDSYN,      // bool (0/1): blocking sends
    LUMORA_UDT_RCVSYN,      // bool (0/1): blocking receives, accepts and connects
    LUMORA_UDT_FC,          // int: flow window, packets
    LUMORA_UDT_SNDBUF,      // int: bytes
    LUMORA_UDT_RCVBUF,      // int: bytes
    LUMORA_UDT_UDP_SNDBUF,  // int: the UDP socket's, bytes
    LUMORA_UDT_UDP_RCVBUF,  // int: the UDP socket's, bytes
    LUMORA_UDT_RENDEZVOUS,  // bool (0/1)
    LUMORA_UDT_SNDTIMEO,    // int: milliseconds, -1 for none
    LUMORA_UDT_RCVTIMEO,    // int: milliseconds, -1 for none
    LUMORA_UDT_REUSEADDR,   // bool (0/1)
};

int lumora_udt_version(void);

// UDT::startup and UDT::cleanup; 0 or -1.
int lumora_udt_startup(void);
int lumora_udt_cleanup(void);

// A new socket, or -1.
int lumora_udt_socket(int family, int type, int protocol);
// 0 or -1.
int lumora_udt_bind(int sock, const struct sockaddr* address, int length);
// Binds onto an already bound UDP socket, which the library then owns.
int lumora_udt_bind_udp(int sock, int udp_fd);
int lumora_udt_listen(int sock, int backlog);
// An accepted socket, or -1.
int lumora_udt_accept(int sock, struct sockaddr* address, int* length);
int lumora_udt_connect(int sock, const struct sockaddr* address, int length);
int lumora_udt_close(int sock);
int lumora_udt_getsockname(int sock, struct sockaddr* address, int* length);
// One option of the list above (a bool option takes 0 or 1); 0 or -1
// (also for an option number not in the list).
int lumora_udt_set_option(int sock, int option, int value);
// UDT_LINGER: on (0/1) and the seconds a close waits for unsent data.
int lumora_udt_set_linger(int sock, int on, int seconds);
// Bytes sent or received, or -1.
int lumora_udt_send(int sock, const char* data, int length);
int lumora_udt_recv(int sock, char* data, int length);

// The calling thread's last failure: its code (UDT's error number), whether
// it was a time-out (1) or not (0), and its description, copied into
// `text` (at most capacity - 1 bytes and a terminating 0); answers the
// description's full length.
// The socket's state (UDT's numbering: 5 connected, 6 broken, 7 closing,
// 8 closed, 9 gone), -1 for a socket it does not know.
int lumora_udt_state(int sock);
// Packets sent and received so far and those still waiting to be sent
// (any pointer may be null); -1 when the socket is unknown.
int lumora_udt_counts(int sock, long long* sent, long long* received, int* unsent);

int lumora_udt_last_error_code(void);
int lumora_udt_last_error_timed_out(void);
int lumora_udt_last_error_text(char* text, int capacity);

#ifdef __cplusplus
}
#endif
