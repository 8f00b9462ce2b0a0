#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace lumora::test {

// Where tests keep what is worth a look after a run (screenshots):
// <build>/test-artifacts/<name>, the folder made when missing.
inline std::string testArtifact(const std::string& name) {
    const auto dir = std::filesystem::path(LUMORA_TOOLS_DIR).parent_path() / "test-artifacts";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Where a screenshot taken for a look goes: <LUMORA_SCREENSHOT_DIR>/<name>
// when that variable names a folder (made when missing), otherwise a file
// of a scratch folder of the test program's own, removed when it ends. The
// picture is saved either way, so the saving itself stays tested.
inline std::string screenshotPath(const std::string& name) {
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR"); out && *out) {
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        return (std::filesystem::path(out) / name).string();
    }
    static TempDir scratch;
    return scratch.file(name);
}

}  // namespace lumora::test
