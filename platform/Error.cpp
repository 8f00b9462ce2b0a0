/*
 * Turns system-call and name look-up failures into Error values in two domains and sorts errno and
 * EAI_* codes into the platform-independent ErrorMeaning; resolver failures of kind EAI_SYSTEM
 * become POSIX errors, so callers classify both kinds through meaning().
 */
#include "platform/Error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace lumora {

Error Error::posix(int err) {
    return Error(kPosixDomain, err, std::strerror(err));
}

Error Error::posix(int err, const std::string& path) {
    return Error(kPosixDomain, err, path + ": " + std::strerror(err));
}

Error Error::resolver(int eaiCode) {
    // EAI_SYSTEM carries its cause in errno, so errno must still hold the look-up's value when
    // this runs; the result is in the POSIX domain, not kNetDbDomain.
    if (eaiCode == EAI_SYSTEM) return posix(errno);
    return Error(kNetDbDomain, eaiCode, gai_strerror(eaiCode));
}

bool Error::isPosix() const { return domain == kPosixDomain; }

ErrorMeaning errnoMeaning(int err) {
    switch (err) {
        case 0: return ErrorMeaning::None;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINPROGRESS:
        case EALREADY: return ErrorMeaning::WouldBlock;
        case EINTR: return ErrorMeaning::Interrupted;
        case ECONNREFUSED: return ErrorMeaning::Refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN: return ErrorMeaning::NetworkUnreachable;
        case ETIMEDOUT: return ErrorMeaning::TimedOut;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE: return ErrorMeaning::ConnectionReset;
        case ENOTCONN: return ErrorMeaning::NotConnected;
        case EADDRINUSE:
        case EADDRNOTAVAIL: return ErrorMeaning::AddressInUse;
        case EBADF:
        case ENOTSOCK: return ErrorMeaning::BadDescriptor;
        case EINVAL:
        case EAFNOSUPPORT: return ErrorMeaning::InvalidArgument;
        case EACCES:
        case EPERM: return ErrorMeaning::PermissionDenied;
        default: return ErrorMeaning::Other;
    }
}

ErrorMeaning Error::meaning() const {
    if (domain == kPosixDomain) return errnoMeaning(static_cast<int>(code));
    if (domain == kNetDbDomain) {
        switch (code) {
            case EAI_NONAME:
#ifdef EAI_NODATA
            case EAI_NODATA:
#endif
            case EAI_FAIL: return ErrorMeaning::HostNotFound;
            // A temporary resolver failure is reported as try-again-later, the same as EAGAIN.
            case EAI_AGAIN: return ErrorMeaning::WouldBlock;
            case EAI_FAMILY:
            case EAI_BADFLAGS:
            case EAI_SERVICE: return ErrorMeaning::InvalidArgument;
            default: return ErrorMeaning::Other;
        }
    }
    return ErrorMeaning::Other;
}

std::string Error::toString() const {
    // For example, domain kPosixDomain with code 2 gives "NSPOSIXErrorDomain 2", followed by ": "
    // and the description only when one is set.
    std::string s = domain + " " + std::to_string(code);
    if (!description.empty()) s += ": " + description;
    return s;
}

}  // namespace lumora
