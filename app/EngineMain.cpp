#include "app/EngineMain.h"

#include <cstdio>
#include <string>

#include "app/CommandLine.h"
#include "app/DevicePreConnector.h"
#include "app/EngineStart.h"
#include "app/ProcessEntry.h"
#include "platform/Config.h"
#include "platform/InterfaceIdiom.h"
#include "platform/text/Localization.h"
#include "platform/text/PrintableText.h"

namespace lumora {

int EngineMain::run(const CommandLine& line, const LiveDemoMode& liveDemo) {
    if (!line.app) return LiveMain::run(line, liveDemo);

    // Devices pre-connect through their own peer-to-peer client.
    DevicePreConnector::install();
    if (const int status = EngineStart::prepare()) return status;
    // The application's alerts take their texts from the strings table.
    if (const std::string missing = Config::shared().missingResources({Localization::kTableFile}); !missing.empty()) {
        std::fprintf(stderr, "lumora: %s\n", PrintableText::escaped(missing).c_str());
        return 2;
    }
    // ProcessEntry ignores the broken-pipe signal itself.
    InterfaceIdiom::setCurrent(line.pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    std::fflush(stdout);
    ProcessEntry::Options entry;
    entry.shouldStop = [] { return EngineStart::interrupted(); };
    return ProcessEntry::run(entry);
}

}  // namespace lumora
