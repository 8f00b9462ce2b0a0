/*
 * Checks how ArtResources turns a picture name and scale into a file path under
 * Config::shared().resourceDir. The fixture saves that folder before each test and restores it
 * afterwards, so a test can point it elsewhere without affecting later tests. One test uses the
 * build's resources and checks names with and without .png or @2x, and names that are missing,
 * empty or reach outside the folder, which all give an empty string. The other test builds a
 * temporary images folder and checks that it takes precedence.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Config.h"
#include "support/TempDir.h"
#include "ui/kit/ArtResources.h"

using namespace lumora;

namespace {

class ArtResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = Config::shared().resourceDir; }
    void TearDown() override { Config::shared().resourceDir = saved_; }
    std::string saved_;
};

}  // namespace

// The test program sits in a build tree: the resources beside it are the
// build's copy, with the pictures drawn at build time.
TEST_F(ArtResourcesTest, ImagesBesideTheProgramWhenTheResourcesHaveNone) {
    Config::shared().resourceDir = LUMORA_RESOURCE_DIR;
    // Both folders go through weakly_canonical, so paths that are spelled differently but name the
    // same folder still compare equal.
    EXPECT_EQ(std::filesystem::weakly_canonical(ArtResources::imagesDirectory()),
              std::filesystem::weakly_canonical(LUMORA_IMAGE_DIR));
    const std::string dir = LUMORA_IMAGE_DIR;
    const struct {
        const char* name;
        int scale;
        std::string expected;
    } cases[] = {
        {"check.png", 1, dir + "/check.png"},
        {"check", 1, dir + "/check.png"},
        {"check.png", 2, dir + "/check@2x.png"},
        {"photoseg_clk", 2, dir + "/photoseg_clk@2x.png"},
        {"check@2x.png", 1, dir + "/check@2x.png"},
        {"check@2x", 2, dir + "/check@2x.png"},
        {"no_such_picture.png", 1, ""},
        {"no_such_picture", 2, ""},
        {"", 1, ""},
        {".png", 1, ""},
        {"..", 1, ""},
        {"../images/check.png", 1, ""},
        {"/etc/passwd", 1, ""},
    };
    // Reading the cases: with or without .png a name finds the same file, scale 2 picks the @2x
    // file, and a name that already carries @2x keeps it at either scale.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(c.scale));
        EXPECT_EQ(ArtResources::imagePath(c.name, c.scale), c.expected);
    }
}

TEST_F(ArtResourcesTest, InstalledImagesFolderWinsAndOneTimesServesWhenTwoTimesIsMissing) {
    test::TempDir resources;
    const std::string images = resources.file("images");
    // mkdir returns 0 only when it made the folder, so on failure the test stops here.
    ASSERT_EQ(::mkdir(images.c_str(), 0700), 0);
    std::ofstream(images + "/only.png") << "x";
    Config::shared().resourceDir = resources.path();
    EXPECT_EQ(ArtResources::imagesDirectory(), images);
    // Only only.png exists, so scale 2 falls back to the 1x file; check.png is not found once this
    // folder is the one in use.
    EXPECT_EQ(ArtResources::imagePath("only.png", 2), images + "/only.png");
    EXPECT_EQ(ArtResources::imagePath("check.png", 1), "");
}
