/*
 * Answers reachability questions from the kernel's IPv4 routing table over rtnetlink, and watches
 * that table for changes. Each query opens its own netlink socket, sends one RTM_GETROUTE request
 * (a single look-up or a full dump) and passes the reply messages that carry its sequence number
 * to a visitor. parseRoute reduces each RTM_NEWROUTE message to a Route, and the output
 * interface's flags are then read with SIOCGIFFLAGS. Watching starts with the first listener:
 * listenersChanged binds a non-blocking socket to the link, address and route groups and gives it
 * to a thread that polls it together with an eventfd. The destructor writes that eventfd, joins
 * the thread and closes the eventfd; lock_ guards watcher_ and stopFd_ between those steps.
 */
#include "platform/net/NetlinkReachabilityProvider.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Config.h"
#include "platform/Log.h"

namespace lumora {

namespace rf = reachability_flags;

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    // Takes ownership; a negative value is kept and never closed, so a failed socket() result can
    // be wrapped at once and tested through get().
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Each exchange stamps its request with the next number; fetch_add keeps the numbers distinct when
// exchanges run on several threads, and replies carrying another number are skipped.
std::atomic<uint32_t> gSequence{1};

// What a route look-up found.
struct Route {
    bool found = false;      // a route answered the look-up
    bool usable = false;     // unicast or local, link not down
    bool local = false;      // the target is an address of this host
    bool hasGateway = false;
    int outputInterface = 0;
};

// Parses the attributes of one RTM_NEWROUTE message into route.
void parseRoute(const nlmsghdr* nh, Route& route) {
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
    route.found = true;
    // Judged from the header alone; a first multipath hop that is down clears it again below.
    route.usable = (rt->rtm_type == RTN_UNICAST || rt->rtm_type == RTN_LOCAL) && !(rt->rtm_flags & RTNH_F_LINKDOWN) &&
                   !(rt->rtm_flags & RTNH_F_DEAD);
    route.local = rt->rtm_type == RTN_LOCAL;
    // RTM_PAYLOAD is the length after the rtmsg header; RTA_NEXT decrements len, so the loop stops
    // at the message end or at an attribute whose length does not fit.
    int len = static_cast<int>(RTM_PAYLOAD(nh));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        switch (a->rta_type) {
            case RTA_OIF:
                // The size check keeps a truncated attribute from being read past its end.
                if (RTA_PAYLOAD(a) >= sizeof(int)) std::memcpy(&route.outputInterface, RTA_DATA(a), sizeof(int));
                break;
            // Only the presence of a gateway matters; its address is not read.
            case RTA_GATEWAY:
            case RTA_VIA:
                route.hasGateway = true;
                break;
            case RTA_MULTIPATH: {
                // Take the first next hop.
                if (RTA_PAYLOAD(a) < sizeof(rtnexthop)) break;
                const auto* nhop = static_cast<const rtnexthop*>(RTA_DATA(a));
                // The hop must cover its own header and fit inside the attribute, else it is
                // ignored.
                if (nhop->rtnh_len < sizeof(rtnexthop) || nhop->rtnh_len > RTA_PAYLOAD(a)) break;
                route.outputInterface = nhop->rtnh_ifindex;
                if (nhop->rtnh_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) route.usable = false;
                // The hop's nested attributes follow its 8-byte header: rtnh_len 16 leaves 8
                // bytes, room for one IPv4 RTA_GATEWAY (4-byte header and 4-byte address).
                int nlen = static_cast<int>(nhop->rtnh_len - sizeof(rtnexthop));
                for (const rtattr* na = RTNH_DATA(nhop); RTA_OK(na, nlen); na = RTA_NEXT(na, nlen))
                    if (na->rta_type == RTA_GATEWAY || na->rta_type == RTA_VIA) route.hasGateway = true;
                break;
            }
            default:
                break;
        }
    }
}

// rtm_table is only 8 bits wide, so a table number above 255 is carried in RTA_TABLE; that
// attribute, when present, overrides the header value.
uint32_t routeTableOf(const nlmsghdr* nh) {
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
    uint32_t table = rt->rtm_table;
    int len = static_cast<int>(RTM_PAYLOAD(nh));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&table, RTA_DATA(a), 4);
    return table;
}

// A route without RTA_PRIORITY counts as metric 0 and so wins against any route that has a metric.
uint32_t priorityOf(const nlmsghdr* nh) {
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
    uint32_t prio = 0;
    int len = static_cast<int>(RTM_PAYLOAD(nh));
    for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == RTA_PRIORITY && RTA_PAYLOAD(a) >= sizeof(uint32_t)) std::memcpy(&prio, RTA_DATA(a), 4);
    return prio;
}

int openRouteSocket() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return -1;
    // Two-second receive time-out: recv in exchange then fails instead of waiting forever for an
    // answer.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

bool sendRequest(int fd, nlmsghdr* nh) {
    // A zeroed address with only the family set (port id 0) is the kernel; a short send counts as
    // failure.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t n = ::sendto(fd, nh, nh->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    return n == static_cast<ssize_t>(nh->nlmsg_len);
}

// NLMSG_OK, without its comparison of the header's unsigned length with the
// signed one left in the buffer.
bool messageFits(const nlmsghdr* nh, int len) {
    // Needs at least a full header left, a header length no smaller than a header, and the whole
    // message inside what is left: with 20 bytes left and nlmsg_len 36 the walk stops.
    return len >= static_cast<int>(sizeof(nlmsghdr)) && nh->nlmsg_len >= sizeof(nlmsghdr) &&
           nh->nlmsg_len <= static_cast<unsigned>(len);
}

// Sends one request and hands every reply message of its sequence to the
// visitor until the kernel says done (dump) or one answer came (single).
// False when the socket failed; an NLMSG_ERROR answer is handed to the
// visitor like any other message.
template <class Visitor>
bool exchange(nlmsghdr* request, bool dump, Visitor&& visit) {
    // Fd closes the socket on every return path below.
    Fd fd(openRouteSocket());
    if (fd.get() < 0) return false;
    uint32_t seq = gSequence.fetch_add(1);
    request->nlmsg_seq = seq;
    if (!sendRequest(fd.get(), request)) return false;
    std::vector<char> buffer(32768);
    while (true) {
        // A receive time-out returns -1 with a non-EINTR errno and ends the exchange as a failure.
        ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        int len = static_cast<int>(n);
        // NLMSG_NEXT steps by the aligned message length and shrinks len; when the datagram is
        // used up without NLMSG_DONE, the outer loop reads the next one.
        for (auto* nh = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(nh, len); nh = NLMSG_NEXT(nh, len)) {
            if (nh->nlmsg_seq != seq) continue;
            // NLMSG_DONE ends a dump and is not handed to the visitor.
            if (nh->nlmsg_type == NLMSG_DONE) return true;
            visit(nh);
            // A single request ends with its first matching message; an error message also ends a
            // dump.
            if (!dump || nh->nlmsg_type == NLMSG_ERROR) return true;
        }
    }
}

// Header, rtmsg and attribute room lie contiguously, so attributes can be written right after the
// aligned header and rtmsg.
struct RouteRequest {
    nlmsghdr nh;
    rtmsg rt;
    char attributes[64];
};

// Route to one IPv4 address, as the kernel would choose it now.
std::optional<Route> routeTo(in_addr address) {
    RouteRequest req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.nh.nlmsg_type = RTM_GETROUTE;
    req.nh.nlmsg_flags = NLM_F_REQUEST;
    req.rt.rtm_family = AF_INET;
    // A prefix of 32 asks for the route to this exact address.
    req.rt.rtm_dst_len = 32;
    auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.nh.nlmsg_len));
    a->rta_type = RTA_DST;
    a->rta_len = RTA_LENGTH(sizeof(in_addr));
    std::memcpy(RTA_DATA(a), &address, sizeof(in_addr));
    // NLMSG_LENGTH gives 16 + 12 = 28 (already aligned), and the RTA_DST attribute adds
    // RTA_LENGTH(4) = 8, for 36 bytes in all.
    req.nh.nlmsg_len = NLMSG_ALIGN(req.nh.nlmsg_len) + RTA_ALIGN(a->rta_len);

    Route route;
    bool failed = false;
    bool ok = exchange(&req.nh, false, [&](const nlmsghdr* nh) {
        if (nh->nlmsg_type == NLMSG_ERROR) {
            const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(nh));
            int e = -err->error;
            // No route (or no such network) is an answer; anything else is not.
            if (e != ENETUNREACH && e != EHOSTUNREACH && e != ENETDOWN && e != EINVAL && e != EACCES &&
                e != EPERM)
                failed = true;
            // These errors leave route with found false, which flagsForAddress turns into flags 0
            // rather than nullopt.
            return;
        }
        if (nh->nlmsg_type == RTM_NEWROUTE) parseRoute(nh, route);
    });
    // nullopt only for a socket failure or an unlisted kernel error; otherwise route may still be
    // unfound.
    if (!ok || failed) return std::nullopt;
    return route;
}

// The default route of the main table with the lowest metric.
std::optional<Route> defaultRoute() {
    RouteRequest req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.nh.nlmsg_type = RTM_GETROUTE;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.rt.rtm_family = AF_INET;

    Route best;
    uint32_t bestPriority = 0;
    bool ok = exchange(&req.nh, true, [&](const nlmsghdr* nh) {
        if (nh->nlmsg_type != RTM_NEWROUTE) return;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
        // Keeps IPv4 routes with prefix length 0 (the default) from the main table.
        if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || routeTableOf(nh) != RT_TABLE_MAIN) return;
        Route r;
        parseRoute(nh, r);
        if (!r.usable) return;
        uint32_t prio = priorityOf(nh);
        // The first usable route, or one with a strictly lower metric, wins: metrics 600 then 100
        // pick 100, and a tie keeps the earlier route.
        if (!best.found || prio < bestPriority) {
            best = r;
            bestPriority = prio;
        }
    });
    if (!ok) return std::nullopt;
    // When nothing matched, best.found is false and flagsForAddress answers 0.
    return best;
}

// The interface flags (IFF_*) of interface `index`, and its name; nullopt
// when there is no such interface.
std::optional<short> interfaceFlags(int index, std::string& name) {
    char buf[IF_NAMESIZE] = {0};
    // name is set before the flag read, so it may be filled even when nullopt is returned.
    if (!if_indextoname(static_cast<unsigned>(index), buf)) return std::nullopt;
    name = buf;
    // SIOCGIFFLAGS needs some socket; this datagram one is opened for it alone and closed by Fd.
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::nullopt;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, buf, sizeof ifr.ifr_name);
    if (::ioctl(fd.get(), SIOCGIFFLAGS, &ifr) < 0) return std::nullopt;
    return ifr.ifr_flags;
}

// False both for an interface that is down and for one whose flags cannot be read.
bool interfaceIsUp(int index, std::string& name) {
    std::optional<short> flags = interfaceFlags(index, name);
    return flags && (*flags & IFF_UP) != 0;
}

}  // namespace

NetlinkReachabilityProvider::~NetlinkReachabilityProvider() {
    // The thread and descriptor are taken out under the lock, then woken and joined outside it.
    std::thread watcher;
    int stopFd;
    {
        std::lock_guard<std::mutex> g(lock_);
        watcher = std::move(watcher_);
        stopFd = stopFd_;
        stopFd_ = -1;
    }
    if (stopFd >= 0) {
        uint64_t one = 1;
        // Adding 1 to the eventfd counter makes it readable and wakes the poll in watch.
        ssize_t n = ::write(stopFd, &one, sizeof one);
        (void)n;
    }
    if (watcher.joinable()) {
        // Joining from the watcher thread itself throws std::system_error
        // (resource_deadlock_would_occur), so that case detaches.
        if (watcher.get_id() == std::this_thread::get_id())
            watcher.detach();  // dropped by one of its own listeners
        else
            watcher.join();
    }
    // Closed last, after the wake-up write and the join.
    if (stopFd >= 0) ::close(stopFd);
}

std::optional<uint32_t> NetlinkReachabilityProvider::flagsForAddress(const sockaddr_in& address) {
    if (address.sin_family != AF_INET) return std::nullopt;
    std::optional<Route> route =
        address.sin_addr.s_addr == htonl(INADDR_ANY) ? defaultRoute() : routeTo(address.sin_addr);
    if (!route) return std::nullopt;
    // A look-up that worked but found no usable route answers 0 (not reachable) rather than
    // nullopt (unknown).
    if (!route->found || !route->usable) return 0u;
    std::string name;
    // Without an output interface index the up check is skipped and name stays empty, so kIsWWAN
    // cannot be set.
    if (route->outputInterface > 0 && !interfaceIsUp(route->outputInterface, name)) return 0u;
    // An up interface matching a cellular pattern, reached through a gateway: kReachable |
    // kIsWWAN, that is 0x2 | 0x40000.
    uint32_t flags = rf::kReachable;
    if (!route->hasGateway) flags |= rf::kIsDirect;
    if (route->local) flags |= rf::kIsLocalAddress;
    if (!name.empty() && isCellularInterface(name)) flags |= rf::kIsWWAN;
    return flags;
}

std::optional<std::vector<LocalRoute>> NetlinkReachabilityProvider::localRoutes() {
    RouteRequest req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.nh.nlmsg_type = RTM_GETROUTE;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.rt.rtm_family = AF_INET;

    struct Found {
        Route route;
        bool isDefault;
        uint32_t metric;
    };
    std::vector<Found> found;
    bool ok = exchange(&req.nh, true, [&](const nlmsghdr* nh) {
        if (nh->nlmsg_type != RTM_NEWROUTE) return;
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
        // Only unicast IPv4 routes of the main table count; local, broadcast and other types are
        // skipped.
        if (rt->rtm_family != AF_INET || rt->rtm_type != RTN_UNICAST || routeTableOf(nh) != RT_TABLE_MAIN) return;
        Route r;
        parseRoute(nh, r);
        if (!r.usable || r.outputInterface <= 0) return;
        // The default route is the one with prefix length 0; its metric is RTA_PRIORITY.
        found.push_back(Found{r, rt->rtm_dst_len == 0, priorityOf(nh)});
    });
    if (!ok) return std::nullopt;
    // Interfaces are asked after the dump: no call is made while it runs.
    std::vector<LocalRoute> routes;
    for (const Found& f : found) {
        LocalRoute route;
        std::optional<short> flags = interfaceFlags(f.route.outputInterface, route.interfaceName);
        if (!flags) continue;  // gone meanwhile
        route.interfaceUp = (*flags & IFF_UP) != 0;
        route.loopback = (*flags & IFF_LOOPBACK) != 0;
        route.viaGateway = f.route.hasGateway;
        route.isDefault = f.isDefault;
        route.metric = f.metric;
        routes.push_back(std::move(route));
    }
    return routes;
}

std::optional<uint32_t> NetlinkReachabilityProvider::flagsForHostName(const std::string& name) {
    if (name.empty()) return std::nullopt;
    addrinfo hints{};
    // IPv4 only; SOCK_STREAM gives one entry per address rather than one per socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        if (result) ::freeaddrinfo(result);
        return std::nullopt;  // a name that cannot be looked up: nothing to say of it
    }
    sockaddr_in address{};
    // Only the first address is judged; with AF_INET hints ai_addr holds a sockaddr_in.
    std::memcpy(&address, result->ai_addr, sizeof address);
    ::freeaddrinfo(result);
    return flagsForAddress(address);
}

void NetlinkReachabilityProvider::listenersChanged(size_t count) {
    // Dropping to zero listeners does not stop the watcher; it runs until the destructor.
    if (count == 0) return;
    std::lock_guard<std::mutex> g(lock_);
    // A watcher already exists; later listeners share it.
    if (watcher_.joinable()) return;
    // Subscribe before returning, so that a change right after the first
    // listener came (and after its first reading) is not missed.
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        Log::warn("reachability", "cannot open netlink socket: %s", std::strerror(errno));
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        Log::warn("reachability", "cannot watch netlink: %s", std::strerror(errno));
        ::close(fd);
        return;
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        Log::warn("reachability", "cannot create eventfd: %s", std::strerror(errno));
        ::close(fd);
        return;
    }
    // The thread takes over fd (watch wraps it in Fd) and receives its own copy of the eventfd
    // number.
    watcher_ = std::thread([this, fd, stopFd = stopFd_] { watch(fd, stopFd); });
}

void NetlinkReachabilityProvider::watch(int subscribedFd, int stopFd) {
    Fd fd(subscribedFd);
    std::vector<char> buffer(32768);
    while (true) {
        // Rebuilt on each pass, since poll overwrites revents.
        pollfd fds[2] = {{fd.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins over pending change messages.
        if (fds[1].revents) return;
        // POLLERR is included so that an overflow shows up and is read below as ENOBUFS.
        if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
        // Drain the whole burst, then report once.
        bool changed = false;
        while (true) {
            ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
            if (n > 0) {
                changed = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == ENOBUFS) {  // messages were lost: something changed
                changed = true;
                continue;
            }
            // Any other result, such as EAGAIN on an empty socket, ends the draining.
            break;
        }
        // Messages drained together give one call: ten route messages read in one burst notify
        // once.
        if (changed) notifyChange();
    }
}

}  // namespace lumora
