#include "demo/EmulatorWorld.h"

#include <filesystem>
#include <random>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/Config.h"
#include "platform/storage/DataFolder.h"
#include "platform/text/PrintableText.h"
#include "tools/relay-emulator/LanSearchResponder.h"
#include "tools/relay-emulator/RelayTcpEmulator.h"
#include "tools/relay-emulator/RelayUdpEmulator.h"

namespace lumora {

namespace {
std::string relayHost(int i) { return "127.0.0.1" + std::to_string(i + 1); }

// The files at any depth under a folder (none when it is missing).
int filesUnder(const std::string& folder) {
    int n = 0;
    // The error_code overloads never throw: a missing or unreadable folder sets ec and the loop
    // ends, so counting stops at the first error and keeps what was counted so far.
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) ++n;
    return n;
}

// "1 snapshot", "2 snapshots"; nothing for none.
void name(std::string& out, int n, const char* one, const char* many) {
    if (n == 0) return;
    // Later parts are joined to earlier ones with ", ": 2 snapshots, 1 recording and 0 copies
    // yield "2 snapshots, 1 recording".
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + (n == 1 ? one : many);
}
}  // namespace

std::vector<EmulatorWorld::DemoDevice> EmulatorWorld::defaultDevices() {
    DemoDevice gate;
    gate.name = "Gate";
    gate.channels = 4;
    gate.options.tcpHost = "127.0.0.2";
    DemoDevice yard;
    yard.name = "Yard";
    yard.channels = 2;
    yard.byUid = true;
    yard.uid = "LUMO-000002-YARDB";
    yard.options.tcpHost = "127.0.0.3";
    return {gate, yard};
}

std::string EmulatorWorld::userFiles(const std::string& dataRoot) {
    // An empty root scans nothing, rather than folders relative to the working directory.
    if (dataRoot.empty()) return {};
    // The media folders FileManager keeps under a data root, and the album's.
    const int snapshots = filesUnder(dataRoot + "/Data/Photos");
    // Finished and temporary recordings are summed under one word.
    const int recordings = filesUnder(dataRoot + "/Data/Records") + filesUnder(dataRoot + "/Data/TempRecords");
    const int copies = filesUnder(dataRoot + "/" + PhotoAlbum::kFolderName);
    std::string words;
    name(words, snapshots, "snapshot", "snapshots");
    name(words, recordings, "recording", "recordings");
    name(words, copies, "album copy", "album copies");
    return words;
}

EmulatorWorld::EmulatorWorld() = default;
EmulatorWorld::~EmulatorWorld() { stop(); }

void EmulatorWorld::stop() {
    // Device emulators are stopped and dropped, the UDP relay and LAN responder are destroyed, but
    // the four relays are only stopped and kept, so relay(i) still reaches them.
    for (auto& e : emulators_)
        if (e) e->stop();
    emulators_.clear();
    for (auto& r : relays_)
        if (r) r->stop();
    udp_.reset();
    lan_.reset();
}

std::string EmulatorWorld::summary() const {
    const Config& cfg = Config::shared();
    // Only the first and last relay host are named, as Config holds them; before start() this
    // shows whatever Config was set to.
    std::string line = "relay servers " + cfg.relayHosts[0] + ".." + cfg.relayHosts[3] + " port " +
                       std::to_string(cfg.relayTcpPort) + "; devices";
    // A device's name as a diagnostic writes it: a direction mark or an
    // escape in it does not steer the terminal.
    for (const auto& e : emulators_)
        line += " " + PrintableText::escaped(e->options().deviceName) + "(" + e->options().tcpHost + ":" +
                std::to_string(e->tcpPort()) + ")";
    return line;
}

bool EmulatorWorld::start(const std::string& dataRoot, const std::vector<DemoDevice>& devices, std::string& error,
                          int lifetimeSeconds) {
    // Kept even when preparing the folder fails below.
    dataRoot_ = dataRoot;
    // Made private to the user (0700) when missing, as the program's data
    // folders are, and checked to take files before anything starts.
    if (!DataFolder::prepare(dataRoot, error)) return false;
    // With the default of 3600 seconds, each relay peer gets 3,600,000 ms.
    const std::chrono::milliseconds life = std::chrono::seconds(lifetimeSeconds);
    Config& cfg = Config::shared();
    cfg.dataRoot = dataRoot;
    // The folders under the data root follow it (a world started after
    // another one in the same process stores into its own root).
    FileManager::sharedInstance().setDefaultPaths();

    std::random_device rd;
    std::mt19937 gen(rd());
    // Each attempt draws one port from 20000 to 59000 and tries it on all four hosts. An attempt
    // fails as soon as one relay reports it could not start, and the next attempt replaces the
    // relays made so far. After 50 failed attempts start() gives up.
    std::uniform_int_distribution<int> pick(20000, 59000);
    bool ok = false;
    for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
        const auto port = static_cast<uint16_t>(pick(gen));
        ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            relays_[i] = std::make_unique<relayemu::RelayTcpEmulator>(relayHost(i), port,
                                                                      relayemu::RelayTcpEmulator::Script(), life);
            ok = relays_[i]->ok();
        }
        if (ok) {
            // Config is changed only once all four relays stand on the same port.
            for (int i = 0; i < 4; ++i) cfg.relayHosts[i] = relayHost(i);
            cfg.relayTcpPort = port;
        }
    }
    if (!ok) {
        error = "no free port for the relay servers";
        return false;
    }
    // The UDP relay is asked for port 0 and its actual port is read back. When it fails, Config
    // keeps its previous UDP port; the LAN responder below is handled the same way.
    udp_ = std::make_unique<relayemu::RelayUdpEmulator>(relayHost(0), 0, relayemu::RelayUdpEmulator::Script{}, life);
    if (udp_->ok()) cfg.relayUdpPort = udp_->port();
    lan_ = std::make_unique<relayemu::LanSearchResponder>("127.0.0.15", 0,
                                                          relayemu::LanSearchResponder::Script{true, -1}, life);
    if (lan_->ok()) {
        cfg.lanGroup = "127.0.0.15";
        cfg.lanPort = lan_->port();
    }
    cfg.lanLocalPort = 0;
    // The network counts as up when the loopback relay host is reachable.
    cfg.reachabilityHost = relayHost(0);

    // Devices are collected in the store and written once at the end. An emulator that cannot
    // start returns its error before anything is saved, leaving the emulators started so far in
    // emulators_.
    QvDeviceManager store(FileManager::sharedInstance());
    for (const DemoDevice& demo : devices) {
        devemu::EmulatorOptions o = demo.options;
        o.channels = demo.channels;
        o.deviceName = demo.name;
        o.quiet = true;
        auto emu = std::make_unique<devemu::DeviceEmulator>(o);
        if (!emu->start(error)) return false;
        auto d = std::make_shared<Device>();
        d->name = demo.name;
        d->userName = std::string("admin");
        d->password = demo.password;
        d->channelNum = demo.channels;
        // A device reached by identifier gets no address. Every relay learns its uid and answers
        // with the emulator's TCP host and port, and the same entry is used after a failed TCP
        // attempt.
        if (demo.byUid) {
            d->udid = demo.uid;
            d->deviceConType = 2;
            relayemu::RelayTcpEmulator::Device known;
            known.open.mode = 0;
            known.open.addr = o.tcpHost;
            known.open.port = emu->tcpPort();
            known.afterFailedTcp = known.open;
            for (auto& r : relays_) r->registerDevice(demo.uid, known);
        } else {
            // A device reached by address stores the emulator's host, with its TCP port as the
            // media port.
            d->address = o.tcpHost;
            d->mediaPort = emu->tcpPort();
            d->deviceConType = devicecon::kByAddress;
        }
        store.addDevice(d);
        emulators_.push_back(std::move(emu));
    }
    // Saving runs only after every emulator has started; a failure names the data root with its
    // control characters escaped.
    if (!store.saveDeviceList()) {
        error = "could not write the device list under " + PrintableText::escaped(dataRoot);
        return false;
    }
    return true;
}

}  // namespace lumora
