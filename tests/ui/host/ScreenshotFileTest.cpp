#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "ui/host/ScreenshotFile.h"

using namespace lumora;
using lumora::test::TempDir;

namespace {

// The S key's screenshot goes one past the highest number already in the
// data root: an earlier run's pictures are never written over, and a gap
// below them is not filled (the newest picture has the highest number).
TEST(ScreenshotFile, TheNumberGoesOnPastTheHighestInTheFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> there;
        const char* next;
    } cases[] = {
        {"none yet", {}, "lumora-screenshot-1.png"},
        {"a gap below the highest", {"lumora-screenshot-1.png", "lumora-screenshot-7.png"}, "lumora-screenshot-8.png"},
        {"only a later one", {"lumora-screenshot-2.png"}, "lumora-screenshot-3.png"},
        {"leading zeros", {"lumora-screenshot-010.png"}, "lumora-screenshot-11.png"},
        {"other names do not count",
         {"lumora-screenshot-9.jpg", "lumora-screenshot-x.png", "lumora-screenshot-.png", "lumora-screenshot--4.png",
          "my-screenshot-5.png", "lumora-screenshot-3.png.bak"},
         "lumora-screenshot-1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& name : c.there) std::ofstream(dir.file(name)) << "x";
        EXPECT_EQ(ScreenshotFile::nextInFolder(dir.path()), dir.path() + "/" + c.next);
    }
    TempDir dir;
    EXPECT_EQ(ScreenshotFile::nextInFolder(dir.file("missing")), dir.file("missing") + "/lumora-screenshot-1.png");
}

// A picture that cannot be written says why, naming the folder that is not
// there; one that can is a PNG of the image.
TEST(ScreenshotFile, APictureThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    std::ofstream(dir.file("plain")) << "x";
    QImage image(4, 3, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    struct Case {
        std::string path;
        std::string why;  // empty: written
    } cases[] = {
        {dir.file("none/deeper/s.png"), "No such file or directory (no folder " + dir.file("none") + ")"},
        {dir.file("plain/s.png"), "Not a directory (" + dir.file("plain") + " is no folder)"},
        {dir.file("plain/sub/s.png"), "Not a directory (" + dir.file("plain") + " is no folder)"},
        {dir.path(), "Is a directory"},
        {dir.file("s.png"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_EQ(ScreenshotFile::write(image, c.path, why), c.why.empty());
        EXPECT_EQ(why, c.why);
        if (c.why.empty()) {
            QImage back(QString::fromStdString(c.path), "PNG");
            EXPECT_EQ(back.size(), image.size());
            EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::red));
        }
    }
}

}  // namespace
