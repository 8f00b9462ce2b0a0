#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/kit/UIGeometry.h"

namespace lumora {

// Opens the application in one real window (X11 or Wayland; offscreen when
// there is no display): the phone delegate at a phone profile, or the
// tablet one. The mouse is one finger, Ctrl+drag pinches with two; keys:
// R turns the device, A resigns / becomes active, M sends a memory warning,
// S writes a screenshot into the data root, Q quits. The root screen is the phone live view or
// the tablet home screen.
class WindowHost {
public:
    struct Options {
        bool pad = false;
        bool tallPhone = false;  // 320x568 instead of 320x480
        double scale = 1;
        // With a file: the taps happen (0.3 s apart), then after `after`
        // seconds the window is written as PNG and the host quits.
        std::string screenshot;
        double after = 1.0;
        // A tap at a window point, or (name not empty) on the middle of the
        // view of that name, found when the tap is due.
        struct Tap {
            CGPoint point{};
            std::string name;
        };
        std::vector<Tap> taps;
        // Starts relay and device emulators on loopback and a data root of
        // its own (dataRoot, or a new temporary folder) before the launch.
        // A temporary root is removed at the end unless it holds something
        // the user made (screenshots, and what `userFiles` names); a kept
        // one is named on standard error.
        bool demo = false;
        std::string dataRoot;
        // The emulators of the demo, handed in by the program's main (they
        // live in the demo library, which the host does not link): `start`
        // starts them for the data root and says where they listen, or
        // answers false with the reason; `stop` ends them, also when they
        // never started. Without `start`, the demo cannot run. `userFiles`
        // names what the user made under a data root (snapshots,
        // recordings, album copies: "1 snapshot, 1 recording"), empty for
        // nothing.
        struct DemoPeers {
            std::function<bool(const std::string& dataRoot, std::string& error)> start;
            std::function<void()> stop;
            std::function<std::string(const std::string& dataRoot)> userFiles;
        };
        DemoPeers demoPeers;
        // Runs once on the main run loop kAheadDelay seconds after the
        // first screen was put on a window on a display (never offscreen),
        // when a user has it before him: work that the first tap on some screen would otherwise wait
        // for (the program has the browser engine made ahead of the first
        // web page).
        std::function<void()> ahead;
    };
    static constexpr double kAheadDelay = 2.0;

    // Answers the exit status.
    static int run(const Options& options);
};

}  // namespace lumora
