/*
 * Runs the live video demonstration. After the common start it loads the device list and prints
 * each device with its address or uid. It then hands control to the given demo function, with a
 * stop test tied to the signal flag.
 */
#include "app/LiveMain.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "app/EngineStart.h"
#include "app/core/ConnectModes.h"
#include "app/core/QvDeviceManager.h"
#include "platform/text/PrintableText.h"

namespace lumora {

int LiveMain::run(const CommandLine& line, const LiveDemoMode& liveDemo) {
    if (const int status = EngineStart::prepare()) return status;
    std::signal(SIGPIPE, SIG_IGN);
    QvDeviceManager& devices = QvDeviceManager::sharedInstance();
    devices.readDeviceList();
    // Names and addresses are the user's (or a device's) text: what would
    // steer the terminal is written out.
    const auto shown = [](const std::string& text) { return PrintableText::escaped(text); };
    std::printf("lumora: device list %s: %u device(s)\n", shown(devices.storePath()).c_str(),
                devices.countOfDevices());
    for (const auto& d : devices.devices()) {
        // Devices reached by address print their description; all others print their uid.
        if (d->deviceConType.load() == devicecon::kByAddress)
            std::printf("lumora:   %d \"%s\" at %s, %d channel(s)\n", d->deviceId, shown(d->name.value()).c_str(),
                        shown(d->description()).c_str(), d->channelNum.load());
        else
            std::printf("lumora:   %d \"%s\" uid %s, %d channel(s)\n", d->deviceId, shown(d->name.value()).c_str(),
                        shown(d->udid.value()).c_str(), d->channelNum.load());
    }
    std::fflush(stdout);

    // The live road so far, against a device emulator on loopback.
    if (!liveDemo) {
        std::fprintf(stderr, "lumora: live demo failed: this program has none\n");
        return 1;
    }
    try {
        // The demo's own return value becomes the exit status. An exception instead ends the mode
        // with status 1 after a message on standard error.
        return liveDemo(line, [] { return EngineStart::interrupted(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumora: ended by an exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lumora: ended by an exception\n");
    }
    return 1;
}

}  // namespace lumora
