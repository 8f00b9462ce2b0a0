#include "ui/common/DeviceStatePoll.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/AllSearchDelegate.h"
#include "base/link/DeviceSearch.h"
#include "base/link/TxConManager.h"
#include "base/network/NETStatusObj.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/Config.h"
#include "platform/runloop/RunLoop.h"

namespace lumora {

namespace {
// How long pre-connections wait for the network watcher's first report.
constexpr std::chrono::milliseconds kFirstReportWait{2000};
}  // namespace

DeviceStatePoll::DeviceStatePoll() : search_(DeviceSearch::create()) {}

DeviceStatePoll::~DeviceStatePoll() {
    if (onlineObserver_) NotificationCenter::defaultCenter().removeObserver(onlineObserver_);
    if (pollTimer_) pollTimer_->invalidate();
    if (search_) {
        search_->setAllSearchDelegate(nullptr);
        // Nobody is left to hear of its searches: they end now, not after
        // their receive time-outs.
        search_->stop();
    }
}

const DispatchQueuePtr& DeviceStatePoll::queryQueue() {
    if (!queryQueue_) queryQueue_ = DispatchQueue::createSerial("com.lumora.queryqueue");
    return queryQueue_;
}

void DeviceStatePoll::preconnectAndOpenRelays() {
    // Before the network watcher's first report "no network" only means "not
    // known yet": a pre-connection then would fail at once and report the
    // device unreachable. It waits for the report, or at most a moment when
    // none comes (the watcher could not start).
    // A device whose pre-connection someone else started meanwhile (the
    // application delegate does on the report) is left to that one.
    std::vector<std::pair<std::weak_ptr<Device>, uint64_t>> asked;
    for (const auto& d : QvDeviceManager::sharedInstance().devices()) asked.emplace_back(d, d->preConnectionStarts());
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto preconnect = [once, asked] {
        if (once->exchange(true)) return;
        for (const auto& [weak, starts] : asked) {
            auto d = weak.lock();
            if (!d || d->preConnectionStarts() != starts) continue;
            const std::string udid = d->udid.value();
            if (!udid.empty() && !d->isStartPreCon.load()) d->startPreConnection();
        }
    };
    NETStatusObj& net = NETStatusObj::sharedInstance();
    if (net.hasReported()) {
        preconnect();
    } else {
        net.afterFirstReport([preconnect] { DispatchQueue::main()->async(preconnect); });
        DispatchQueue::main()->after(Config::shared().scaled(kFirstReportWait), preconnect);
    }
    // The relay/look-up servers speak only for devices reached by their UID:
    // with none listed they are left alone.
    bool relaysNeeded = false;
    for (const auto& d : QvDeviceManager::sharedInstance().devices())
        relaysNeeded = relaysNeeded || (d->deviceConType.load() != devicecon::kByAddress && !d->udid.value().empty());
    if (!relaysNeeded) return;
    const Config& cfg = Config::shared();
    for (const auto& host : cfg.relayHosts)
        TxConManager::sharedInstance().createConTolvSer(host, cfg.relayTcpPort, search_);
}

void DeviceStatePoll::searchAllDeviceState(const std::weak_ptr<AllSearchDelegate>& delegate) {
    // The relays speak for the devices reached by identifier; the others
    // answer a probe of their own (one under way already is left to run).
    for (const auto& d : QvDeviceManager::sharedInstance().devices())
        if (d->deviceConType.load() == devicecon::kByAddress) d->goforgetisOnline();
    std::shared_ptr<DeviceSearch> search = search_;
    queryQueue()->async([search, delegate] {
        auto d = delegate.lock();
        if (!d || !search) return;
        search->setAllSearchDelegate(d);
        search->searchAllDevice();
    });
}

void DeviceStatePoll::beginsearch(const std::weak_ptr<AllSearchDelegate>& delegate, double interval) {
    searchAllDeviceState(delegate);
    if (pollTimer_) pollTimer_->invalidate();
    // The timer only queues a search; it never keeps the delegate alive.
    const auto every = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval));
    pollTimer_ = RunLoopTimer::scheduled(RunLoop::main(), every, true, [this, delegate](RunLoopTimer&) {
        searchAllDeviceState(delegate);
    });
}

void DeviceStatePoll::observeOnlineState(std::function<void(int32_t deviceId)> changed) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (onlineObserver_) center.removeObserver(onlineObserver_);
    onlineObserver_ = center.addObserver(DeviceOnlineStateDidChangeNotification, nullptr,
                                         [changed = std::move(changed)](const Notification& n) {
                                             const int32_t* id = std::any_cast<int32_t>(&n.userInfo);
                                             if (id && changed) changed(*id);
                                         });
}

bool DeviceStatePoll::showsStateWhileBlinking(const Device& device) { return device.loggedInLinks() > 0; }

}  // namespace lumora
