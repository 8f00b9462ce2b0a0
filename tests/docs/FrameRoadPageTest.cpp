#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docs/FrameRoadPage.h"

using lumora::test::FrameRoadPage;

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = LUMORA_SOURCE_DIR;
const fs::path kPage = kSourceDir / "docs" / "frame-road.md";

std::string pageText() {
    std::ifstream in(kPage);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const FrameRoadPage& tree() {
    static const FrameRoadPage page(kSourceDir);
    return page;
}

std::string lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += "  " + p + "\n";
    return out;
}

}  // namespace

// The page as it stands: its files, its code names and each stop's queues
// are the code's.
TEST(FrameRoadPage, ThePageIsTrueToTheSourceTree) {
    const std::string page = pageText();
    ASSERT_FALSE(page.empty()) << kPage;
    const auto problems = tree().problems(page);
    EXPECT_TRUE(problems.empty()) << kPage.string() << " says what the code does not:\n" << lines(problems);
}

// Small pages that name what the code does not: each is reported, with the
// stop it is in where it concerns a queue; the same page told right is not.
TEST(FrameRoadPage, EachUntruthOfAFixturePageIsReported) {
    const std::string right =
        "1. **Decoder** (`QvVideoDecoder`, base/decoder/QvVideoDecoder.cpp).\n"
        "   **Queue:** \"com.lumora.decoder\" (base/decoder/QvVideoDecoder.h), on a TCP link drained on\n"
        "   \"com.lumora.socket\" (base/link/PUConnection.cpp), the target set by\n"
        "   `decoder->decoderQueue()->setTarget(std::move(socketQueue))` (base/link/DataController.cpp).\n"
        "2. **Render** (`QvGLView`, base/utilities/QvGLView.cpp).\n"
        "   **Queue:** \"com.lumora.render.N\" (platform/graphics/RenderThread.cpp).\n";
    EXPECT_TRUE(tree().problems(right).empty()) << lines(tree().problems(right));

    struct Case {
        const char* what;
        std::string from, to;  // replaced in `right`
        const char* reported;  // a part of the problem's line
    };
    const Case cases[] = {
        {"a label the named file gives no queue", "\"com.lumora.socket\" (base/link/PUConnection.cpp)",
         "\"com.lumora.socket\" (base/decoder/QvVideoDecoder.cpp)",
         "stop 1: base/decoder/QvVideoDecoder.cpp gives no"},
        {"a label no queue has", "\"com.lumora.decoder\"", "\"com.lumora.decode\"",
         "stop 1: base/decoder/QvVideoDecoder.h"},
        {"a queue used in another file", "(base/link/DataController.cpp)", "(base/decoder/QvVideoDecoder.cpp)",
         "stop 1: base/decoder/QvVideoDecoder.cpp does not use"},
        {"a numbered label of another prefix", "com.lumora.render.N", "com.lumora.draw.N", "stop 2: platform/graphics"},
        {"a label without its file", "\"com.lumora.render.N\" (platform/graphics/RenderThread.cpp)",
         "\"com.lumora.render.N\"", "stop 2: a queue label without its file"},
        {"a stop without its queue",
         "   **Queue:** \"com.lumora.render.N\" (platform/graphics/RenderThread.cpp).\n", "",
         "stop 2: no **Queue:**"},
        {"a file that is not there", "base/utilities/QvGLView.cpp", "base/utilities/QvGLDrawer.cpp",
         "no file or folder base/utilities/QvGLDrawer.cpp"},
        {"a class the code does not have", "`QvGLView`", "`QvGLDrawer`", "QvGLDrawer is in no source file"},
        {"a member its class does not have", "`QvVideoDecoder`", "`QvVideoDecoder::decodeNow`",
         "QvVideoDecoder.h/.cpp have no decodeNow"},
    };
    for (const Case& c : cases) {
        std::string page = right;
        const size_t at = page.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        page.replace(at, c.from.size(), c.to);
        const auto problems = tree().problems(page);
        bool reported = false;
        for (const auto& p : problems)
            if (p.find(c.reported) != std::string::npos) reported = true;
        EXPECT_TRUE(reported) << c.what << ": expected a problem with \"" << c.reported << "\", got:\n"
                              << lines(problems);
    }
}
