#pragma once

namespace lumora::test {

// Brings the engine's process-wide objects (the device list, the settings,
// the relay links, the network flags, the installed presenters and
// factories) back to what a new process has. Run before every case; a case
// that starts the application again as a new process would runs it too.
void startAsAFreshProcess();

}  // namespace lumora::test
