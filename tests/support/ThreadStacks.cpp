#include "support/ThreadStacks.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define LUMORA_SANITIZER_STACKS 1
#endif

namespace lumora::test {

namespace {

// What the handler does uses only calls that are safe in a signal handler
// (write, open, getdents64, tgkill, nanosleep), but for the stack itself:
// the sanitizer's printer, or backtrace (its library loaded beforehand).
std::atomic<int> gAnswered{0};
std::atomic<bool> gDumping{false};

void say(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// n in decimal, written at the end of `digits`; the first digit.
const char* decimal(long n, char (&digits)[24]) {
    int i = sizeof digits;
    digits[--i] = '\0';
    if (n <= 0) digits[--i] = '0';
    for (; n > 0 && i > 0; n /= 10) digits[--i] = static_cast<char>('0' + n % 10);
    return digits + i;
}

void sayNumber(long n) {
    char digits[24];
    say(decimal(n, digits));
}

// "--- thread TID (NAME):" then the calling thread's stack.
void printOwnStack() {
    const long tid = ::syscall(SYS_gettid);
    say("--- thread ");
    sayNumber(tid);
    char path[64] = "/proc/self/task/";
    char digits[24];
    std::strcat(path, decimal(tid, digits));
    std::strcat(path, "/comm");
    char name[32] = {0};
    if (int fd = ::open(path, O_RDONLY | O_CLOEXEC); fd >= 0) {
        ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n > 0 && name[n - 1] == '\n') name[n - 1] = '\0';
    }
    say(" (");
    say(name);
    say("):\n");
#ifdef LUMORA_SANITIZER_STACKS
    __sanitizer_print_stack_trace();
#else
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
#endif
}

void onSignal(int signal, siginfo_t* info, void*) {
    // A thread asked by the one that took the process's signal.
    if (info->si_code == SI_TKILL && info->si_pid == ::getpid()) {
        printOwnStack();
        gAnswered.fetch_add(1);
        return;
    }
    if (gDumping.exchange(true)) return;
    say("=== stacks of every thread of process ");
    sayNumber(::getpid());
    say("\n");
    printOwnStack();
    const long self = ::syscall(SYS_gettid);
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buffer[4096];
        long got = 0;
        while ((got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < got;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
                unsigned short reclen = 0;
                std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
                const char* entry = buffer + at + 19;
                at += reclen;
                long tid = 0;
                for (const char* c = entry; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
                if (tid <= 0 || tid == self) continue;
                // One at a time, so that the stacks do not mix; a thread that
                // holds the signal blocked does not answer.
                const int before = gAnswered.load();
                if (::syscall(SYS_tgkill, ::getpid(), tid, signal) != 0) continue;
                for (int waited = 0; gAnswered.load() == before && waited < 200; ++waited) {
                    timespec pause{0, 10 * 1000 * 1000};
                    ::nanosleep(&pause, nullptr);
                }
                if (gAnswered.load() == before) {
                    say("--- thread ");
                    sayNumber(tid);
                    say(": no answer within 2 s (the signal blocked?)\n");
                }
            }
        }
        ::close(dir);
    }
    say("=== end of the stacks\n");
    ::_exit(128 + signal);
}

}  // namespace

void ThreadStacks::dumpOn(int signal) {
#ifndef LUMORA_SANITIZER_STACKS
    // Loads the unwinder now, not in the handler.
    void* frame[1];
    ::backtrace(frame, 1);
#endif
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace lumora::test
