/*
 * Runs a controller's device searches and turns their answers into device state. A LAN search
 * multicasts one query from a UDP socket, marks each answering listed device as in the LAN, online
 * and with its media address, and reports every answer to the LAN delegate. The all-device poll
 * runs that LAN search on its own serial queue, then sends per-UID status queries to four relay
 * connections. Their answers come back in pieces through connectTolvServerDidReadData, which
 * reassembles them in a shared buffer under the lock. A process-wide counter tracks queued and
 * running searches, and the stop flag cuts both kinds of search short.
 */
#include "base/link/DeviceSearch.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <span>
#include <thread>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/RkMessageBuilder.h"
#include "base/link/RkMessageParser.h"
#include "base/link/TxConManager.h"
#include "base/network/NETStatusObj.h"
#include "base/network/SocketFunctions.h"
#include "platform/bytes/ByteReader.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace lumora {

// The constructor takes the private Private tag, so outside code cannot name it and can only build
// the object through create(); shared_from_this then always finds an owning shared_ptr.
std::shared_ptr<DeviceSearch> DeviceSearch::create() { return std::make_shared<DeviceSearch>(Private{}); }

// The delegates are held weakly, so this returns null once the delegate has been destroyed.
std::shared_ptr<lanSearchDelegate> DeviceSearch::lanSearchdelegate() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lanSearchDelegate_.lock();
}
void DeviceSearch::setLanSearchDelegate(const std::shared_ptr<lanSearchDelegate>& d) {
    std::lock_guard<std::mutex> g(mutex_);
    lanSearchDelegate_ = d;
}
std::shared_ptr<AllSearchDelegate> DeviceSearch::allSearchdelegate() const {
    std::lock_guard<std::mutex> g(mutex_);
    return allSearchDelegate_.lock();
}
void DeviceSearch::setAllSearchDelegate(const std::shared_ptr<AllSearchDelegate>& d) {
    std::lock_guard<std::mutex> g(mutex_);
    allSearchDelegate_ = d;
}

namespace {

// Takes the bytes up to the first zero or the end of the array; bytes 'A','B',0,... give "AB", and
// a leading zero gives the empty string.
std::string idText(const RkDeviceId& id) {
    size_t n = 0;
    while (n < id.size() && id[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(id.data()), n);
}

constexpr int kLanReceives = 20;
constexpr int kLanReceiveMs = 1000;

// Process-wide, shared by every DeviceSearch object.
std::atomic<int> gSearchesUnderWay{0};

// Counts a queued search from the moment it is queued until it has ended
// (held by the queued block, so also when the block is dropped unrun).
class SearchUnderWay {
public:
    SearchUnderWay() { gSearchesUnderWay.fetch_add(1); }
    ~SearchUnderWay() { gSearchesUnderWay.fetch_sub(1); }
    SearchUnderWay(const SearchUnderWay&) = delete;
    SearchUnderWay& operator=(const SearchUnderWay&) = delete;
};

}  // namespace

int DeviceSearch::searchesUnderWay() { return gSearchesUnderWay.load(); }

void DeviceSearch::startLanSearch() { startLanSearch(shared_from_this()); }

void DeviceSearch::startLanSearch(const std::shared_ptr<void>& owner) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!lansearchqueue_) lansearchqueue_ = DispatchQueue::createSerial("lansearch");
    }
    // The search holds its owner from the moment it is queued, so a caller
    // that lets go of the owner right away still gets its search (and its
    // delegate calls).
    lansearchqueue_->async(
        [owner, self = shared_from_this(), counted = std::make_shared<SearchUnderWay>()] {
            // The captured owner and self stay alive until the block is destroyed, and so does
            // counted, whose destruction lowers the counter whether or not the block ran.
            if (!self->stopped()) self->localSearch();
        });
}

int DeviceSearch::localSearch() {
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();
    // The flags are cleared first so that only this search's answers set them again; the snapshot
    // lets a stopped search restore them.
    std::vector<std::shared_ptr<Device>> wereInLan;
    for (const auto& d : manager.devices()) {
        if (d->isInIner) wereInLan.push_back(d);
        d->isInIner = false;
    }
    const Config& cfg = Config::shared();
    int fd = udpSocketCreateBind(cfg.lanLocalPort);
    // If the configured port cannot be bound, a random one is tried; if that also fails, the
    // search ends without sending.
    if (fd <= 0) fd = udpSocketCreateBind(randomLocalPort());
    if (fd <= 0) return 0;
    std::vector<uint8_t> query = RkMessageBuilder::buildMsgForSearchDeviceRequest(RkDeviceId{});
    udpSocketSendTo(fd, cfg.lanGroup, cfg.lanPort, query.data(), query.size());
    std::vector<uint8_t> buf(1024);
    int receives = 0;
    // Every receive counts, whether it timed out or got an unusable packet, so the loop ends after
    // 20 receives of up to a scaled second each. It ends earlier only when stop() is seen.
    for (; receives < kLanReceives && !stopped(); ++receives) {
        std::string from;
        uint16_t fromPort = 0;
        int n = udpSocketRecvFrom(fd, from, fromPort, buf.data(), buf.size(), cfg.scaledMs(kLanReceiveMs));
        // The first 4 bytes are a header whose first two bytes give the message type in
        // little-endian order; the body after the header is what gets parsed.
        if (n < 4) continue;
        ByteReader r(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
        uint16_t type = 0;
        if (!r.u16le(type) || type != rk::kSearchDeviceResponse) continue;
        RkDeviceId id{};
        uint16_t udtPort = 0, tcpPort = 0;
        std::string addr;
        if (!RkMessageParser::parseSearchDeviceResponse(std::span<const uint8_t>(buf.data() + 4, size_t(n) - 4), id,
                                                        udtPort, addr, tcpPort))
            continue;
        std::string uid = idText(id);
        // An answer without an id names no device (and must not match the
        // devices reached by address, which have none).
        if (uid.empty()) continue;
        std::shared_ptr<Device> device = manager.deviceWithUID(uid);
        // An answering device that is not in the list still reaches the delegate, as a fresh
        // object.
        if (!device) device = std::make_shared<Device>();  // not added to the list
        device->udid = uid;
        device->address = addr;
        device->mediaPort = fromPort;
        device->connType = 0;
        device->setOnLine(true);
        device->isInIner = true;
        // A UDT port of 0 or 0xFFFF counts as none, so the media port stays the sender's UDP port.
        if (udtPort != 0 && udtPort != 0xFFFF) {
            device->mediaPort = udtPort;
            device->isUDTConnect = true;
        } else {
            device->isUDTConnect = false;
        }
        std::string ext = QvApplicationPreference::sharedInstance().ipstr().value_or("(null)");
        // Four comma-separated fields: the stored external IP or "(null)", the answered address,
        // the media port, and 1 or 0 for UDT.
        device->inHourseIpStr = ext + "," + addr + "," + std::to_string(device->mediaPort.load()) + "," +
                                (device->isUDTConnect ? "1" : "0");
        if (auto l = lanSearchdelegate()) l->newDeviceDidFoundInLan(device, 0);
    }
    socketClose(fd);
    // A search stopped before its end tells nothing of the devices it did
    // not hear from: they keep what the last search found.
    if (receives < kLanReceives)
        for (const auto& d : wereInLan) d->isInIner = true;
    return 0;
}

std::vector<uint8_t> DeviceSearch::buildNetSearch(const std::string& udid) {
    // The UID's own bytes: the answer's id is matched against the UID text.
    return RkMessageBuilder::buildMsgForOpenVSConnectionRequest(RkMessageBuilder::deviceIdBytes(udid));
}

namespace {

// The devices a single-server query asks for.
std::vector<std::shared_ptr<Device>> unfoundDevices(bool searchAll) {
    std::vector<std::shared_ptr<Device>> chosen;
    for (const auto& d : QvDeviceManager::sharedInstance().devices()) {
        if (d->deviceConType == devicecon::kByAddress) continue;
        // With searchAll, devices already found in the LAN are skipped; otherwise devices already
        // online are skipped. Devices reached by address are never asked about.
        if (searchAll ? d->isInIner.load() : d->isOnLine.load()) continue;
        chosen.push_back(d);
    }
    return chosen;
}

}  // namespace

void DeviceSearch::netSearch2(const std::string& host, bool searchAll) {
    auto server = TxConManager::sharedInstance().createConTolvSer(host, Config::shared().relayTcpPort,
                                                                  shared_from_this());
    if (!server) return;
    // The answers arrive later in connectTolvServerDidReadData, because this object is passed as
    // the connection's delegate.
    for (const auto& d : unfoundDevices(searchAll)) server->sendMessage(buildNetSearch(d->udid.value()));
}

void DeviceSearch::netSearch(const std::string& host, bool searchAll) {
    const Config& cfg = Config::shared();
    std::string addr = resolveFirstIPv4(host);
    if (addr.empty()) {
        Log::info("DeviceSearch", "cannot resolve %s", host.c_str());
        return;
    }
    // Only a failed connect leads to another attempt, up to 4. The first connection that succeeds
    // serves every query and then the method returns.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Sends never raise the broken-pipe signal (MSG_NOSIGNAL).
        int fd = tcpSocketConnectTimeout(addr, cfg.relayTcpPort, cfg.scaledMs(4000));
        if (fd <= 0) {
            Log::info("DeviceSearch", "no connection to %s", host.c_str());
            continue;
        }
        for (const auto& d : unfoundDevices(searchAll)) {
            Log::debug("DataController", "serverfd===%d", fd);
            std::vector<uint8_t> query = buildNetSearch(d->udid.value());
            int sent = tcpSocketSendTimeout(fd, query.data(), query.size(), cfg.scaledMs(5000));
            // A short send is tried once more with a shorter time-out; if it is still short, only
            // this device is skipped.
            if (sent != static_cast<int>(query.size()))
                sent = tcpSocketSendTimeout(fd, query.data(), query.size(), cfg.scaledMs(3000));
            if (sent != static_cast<int>(query.size())) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::vector<uint8_t> buf(1024);
            int n = tcpSocketRecvTimeout(fd, buf.data(), buf.size(), cfg.scaledMs(3000));
            if (n < static_cast<int>(rk::kHeaderSize)) continue;
            // The answer's type is read little-endian from the first two bytes, as in the LAN
            // search.
            if ((buf[0] | buf[1] << 8) != rk::kOpenVSConnectionResponse) continue;
            int result = 0, mode = 0;
            std::string address;
            uint16_t port = 0;
            uint32_t connectionId = 0;
            RkDeviceId id{};
            if (!RkMessageParser::parseOpenVSConnResponse(
                    std::span<const uint8_t>(buf.data() + rk::kHeaderSize, size_t(n) - rk::kHeaderSize), result,
                    address, port, connectionId, id, mode))
                continue;
            // A result of 0 means online, and the query fields are stored; any other readable
            // result means offline. An unreadable answer leaves the device as it was.
            if (result == 0) {
                d->setOnLine(true);
                d->queryAddress = address;
                d->queryMediaPort = port;
                d->queryMode = static_cast<uint32_t>(mode);
                d->serverIP = host;
            } else {
                d->setOnLine(false);
            }
        }
        socketClose(fd);
        return;
    }
}

void DeviceSearch::searchAllDevice() { searchAllDevice(weak_from_this()); }

void DeviceSearch::searchAllDevice(const std::weak_ptr<void>& owner) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!allsearchqueue_) allsearchqueue_ = DispatchQueue::createSerial("searchDevice");
    }
    std::weak_ptr<DeviceSearch> weak = weak_from_this();
    // The owner is held weakly while the block is queued. Once locked, it is held for the whole
    // run, as is self.
    allsearchqueue_->async([owner, weak, counted = std::make_shared<SearchUnderWay>()] {
        auto held = owner.lock();
        auto self = held ? weak.lock() : nullptr;
        if (!self || self->stopped()) return;
        self->localSearch();
        if (self->stopped()) return;
        // Without a network, the relays are skipped, but the end is still reported.
        if (NETStatusObj::sharedInstance().isHaveNet()) {
            std::vector<std::vector<uint8_t>> queries;
            for (const auto& d : QvDeviceManager::sharedInstance().devices()) {
                if (d->isInIner) continue;
                std::string uid = d->udid.value();
                if (uid.empty() || d->deviceConType == devicecon::kByAddress) {
                    // A device reached by address tests itself (online probe).
                    if (!d->address.value().empty()) d->goforgetisOnline();
                    continue;
                }
                queries.push_back(buildNetSearch(uid));
            }
            // The servers are asked only for devices they speak for: with
            // none to ask about, they are left alone.
            if (!queries.empty()) {
                const Config& cfg = Config::shared();
                // One connection per configured relay host, 0 to 3. Each query goes to every
                // connection that was made; a null connection is skipped.
                std::array<std::shared_ptr<ConnetTolvServer>, 4> servers;
                for (size_t i = 0; i < servers.size(); ++i)
                    servers[i] = TxConManager::sharedInstance().createConTolvSer(cfg.relayHosts[i], cfg.relayTcpPort,
                                                                                 self);
                for (const auto& query : queries)
                    for (auto& server : servers)
                        if (server) server->sendMessage(query);
            }
        }
        // This end is reported as soon as the queries are sent. Relay answers that arrive later
        // can report the end again.
        if (auto a = self->allSearchdelegate()) a->AllSearchdidEnd();
    });
}

void DeviceSearch::connectTolvServerDidReadData(ConnetTolvServer& server, const std::vector<uint8_t>& data,
                                                long) {
    const Config& cfg = Config::shared();
    const std::string host = server.tolvServerIP();
    // Any host other than the first three sets index 3. Below, index 3 sets isInEng on success but
    // clears isInDeg on failure.
    int index = 3;  // any other host counts as server 4
    // Servers 1, 2 and 3 are tried in that order: the first host that
    // matches names the server.
    for (int i = 0; i < 3; ++i) {
        if (host == cfg.relayHosts[static_cast<size_t>(i)]) {
            index = i;
            break;
        }
    }
    std::vector<std::vector<uint8_t>> answers;
    {
        std::lock_guard<std::mutex> g(mutex_);
        bufferdata_.insert(bufferdata_.end(), data.begin(), data.end());
        // Each message is cut by its own length field.
        while (bufferdata_.size() >= 4) {
            // The length is little-endian in bytes 2 and 3 and counts the body after the 4-byte
            // header. For example, length bytes 0x10, 0x00 give 16, so a message is taken only
            // once 20 bytes are buffered.
            size_t length = size_t(bufferdata_[2]) | size_t(bufferdata_[3]) << 8;
            if (bufferdata_.size() < length + 4) break;
            uint16_t type = static_cast<uint16_t>(bufferdata_[0] | bufferdata_[1] << 8);
            // A message of any other type drops the whole buffer, including any partial message
            // after it.
            if (type != rk::kOpenVSConnectionResponse) {
                bufferdata_.clear();
                break;
            }
            answers.emplace_back(bufferdata_.begin() + 4, bufferdata_.begin() + 4 + static_cast<long>(length));
            bufferdata_.erase(bufferdata_.begin(), bufferdata_.begin() + 4 + static_cast<long>(length));
        }
    }
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();
    // The answers are parsed after the lock is released; only the buffering needs it.
    for (const auto& payload : answers) {
        int result = 0, mode = 0;
        std::string address;
        uint16_t port = 0;
        uint32_t connectionId = 0;
        RkDeviceId id{};
        // An answer too short to read changes no device but still counts as
        // a reply of this search.
        bool read = RkMessageParser::parseOpenVSConnResponse(payload, result, address, port, connectionId, id, mode);
        // An answer without an id changes no device either.
        const std::string uid = read ? idText(id) : std::string();
        if (auto device = uid.empty() ? nullptr : manager.deviceWithUID(uid)) {
            if (result != 0) {
                if (index == 0) device->isInHub1 = false;
                else if (index == 1) device->isInhub2 = false;
                else device->isInDeg = false;
            } else {
                device->queryAddress = address;
                device->queryMediaPort = port;
                device->queryMode = static_cast<uint32_t>(mode);
                device->serverIP = host;
                device->serverPort = server.tolvserverport();
                if (index == 0) device->isInHub1 = true;
                else if (index == 1) device->isInhub2 = true;
                else if (index == 2) device->isInDeg = true;
                else device->isInEng = true;
            }
            // Online means found by at least one of the first three servers; isInEng plays no
            // part.
            device->setOnLine(device->isInHub1 || device->isInhub2 || device->isInDeg);
        }
        int counted = ++searchtimes_;
        // The count includes unusable answers. For example, with 5 listed devices the 4th counted
        // answer reports the end and resets the count to 0.
        if (counted == static_cast<int>(manager.devices().size()) - 1) {
            searchtimes_ = 0;
            if (auto a = allSearchdelegate()) a->AllSearchdidEnd();
        }
    }
}

}  // namespace lumora
