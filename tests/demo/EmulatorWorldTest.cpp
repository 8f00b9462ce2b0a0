// The demo world's data root: what the user made there (and only that)
// keeps it when the program ends.
#include "demo/EmulatorWorld.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/Config.h"
#include "platform/text/PrintableText.h"
#include "support/TempDir.h"

using namespace lumora;

namespace {

void writeFile(const std::string& path) { std::ofstream(path) << "made by the user"; }

// The files land where the application itself puts them: the media folders
// of a FileManager on the data root, and the album.
struct Root {
    test::TempDir dir;
    std::string saved = Config::shared().dataRoot;
    std::unique_ptr<FileManager> files;
    Root() {
        Config::shared().dataRoot = dir.path();
        files = std::make_unique<FileManager>();
    }
    ~Root() { Config::shared().dataRoot = saved; }
    void snapshot(const std::string& stem) { writeFile(*files->getPhotoPath("Gate", 1, true) + stem + ".png"); }
    void recording(const std::string& stem) { writeFile(*files->getRecordPath("Gate", 2, true) + stem + ".mp4"); }
    // A recording the exit cut off before it was moved to its folder.
    void unfinishedRecording() { writeFile(*files->getTempRecordPath("Yard", 1, true) + "cut.mp4"); }
    void albumCopy() {
        RGBAImage image;
        image.width = 2;
        image.height = 2;
        image.pixels.assign(16, 0x80);
        PhotoAlbum::writeImageToSavedPhotosAlbum(image);
        PhotoAlbum::waitForPendingSaves();
    }
    // What the demo and the application write for themselves: the device
    // list and the empty folders of a channel whose recording never began.
    void ownFiles() {
        QvDeviceManager store(*files);
        store.addDevice(std::make_shared<Device>());
        ASSERT_TRUE(store.saveDeviceList());
        ASSERT_TRUE(files->getRecordPath("Gate", 3, true));
        ASSERT_TRUE(files->getPhotoPath("Gate", 3, true));
    }
};

}  // namespace

TEST(EmulatorWorldTest, TheUserFilesOfADataRootAreNamedAndNothingElseCounts) {
    struct Case {
        const char* what;
        std::function<void(Root&)> make;
        std::string said;
    } cases[] = {
        {"a fresh root", [](Root&) {}, ""},
        {"the demo's own files", [](Root& r) { r.ownFiles(); }, ""},
        {"a snapshot", [](Root& r) { r.snapshot("2024_05_01_10_00_00"); }, "1 snapshot"},
        {"two recordings, one cut off",
         [](Root& r) {
             r.recording("2024_05_01_10_00_00");
             r.unfinishedRecording();
         },
         "2 recordings"},
        {"album copies",
         [](Root& r) {
             r.albumCopy();
             r.albumCopy();
         },
         "2 album copies"},
        {"everything",
         [](Root& r) {
             r.ownFiles();
             r.snapshot("2024_05_01_10_00_00");
             r.snapshot("2024_05_01_10_00_01");
             r.recording("2024_05_01_10_00_00");
             r.albumCopy();
         },
         "2 snapshots, 1 recording, 1 album copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Root root;
        c.make(root);
        EXPECT_EQ(EmulatorWorld::userFiles(root.dir.path()), c.said);
    }
    EXPECT_EQ(EmulatorWorld::userFiles(""), "");
    EXPECT_EQ(EmulatorWorld::userFiles("/nonexistent/lumora-root"), "");
}

// The line the program prints about the world (where its emulators listen)
// writes the control characters of a device's name out: a right-to-left
// override in a name does not turn the rest of the line around.
TEST(EmulatorWorldTest, TheSummaryWritesControlCharactersInNamesOut) {
    test::TempDir dir;
    auto devices = EmulatorWorld::defaultDevices();
    devices[0].name = "Gate\xE2\x80\xAE";
    EmulatorWorld world;
    std::string error;
    ASSERT_TRUE(world.start(dir.path(), devices, error)) << error;
    const std::string line = world.summary();
    world.stop();
    EXPECT_NE(line.find("; devices Gate\\u202e(127.0.0.2:"), std::string::npos) << line;
    EXPECT_NE(line.find(" Yard(127.0.0.3:"), std::string::npos) << line;
    EXPECT_FALSE(PrintableText::hasControls(line)) << PrintableText::escaped(line);
}
