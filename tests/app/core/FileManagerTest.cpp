/*
 * Tests FileManager against real folders under the fixture's temporary directory `dir`, which each
 * test reaches through the shared Config data root. Each test builds a manager and lays out files
 * straight on disk with writeFile. It then checks the manager's derived paths, listings, removals,
 * renames and moves, and its searches by time window. Config::shared() is global, so a test that
 * clears or changes the data root affects every manager made after that point.
 * TheTreeFollowsTheConfiguredDataRoot puts `dir` back as the root before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <stdlib.h>

#include "CoreFixture.h"
#include "app/core/FileManager.h"
#include "app/core/QvUtility.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// Makes any missing parent folders first, then writes `bytes` copies of 'x', so the file's size is
// exactly `bytes` (the listing tests compare sizes such as 10 and 5 against this). The temporary
// ofstream is flushed and closed at the end of the statement.
void writeFile(const std::string& path, size_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

bool exists(const std::string& p) { return fs::exists(p); }

// CoreTest supplies `dir`; this fixture adds nothing to it.
class FileManagerTest : public test::CoreTest {};

}  // namespace

// The four working folders must exist once the manager is built. documentsPath is compared as a
// string only, and the test does not check that it exists on disk.
TEST_F(FileManagerTest, BuildsTheTreeUnderTheDataRoot) {
    FileManager fm;
    EXPECT_EQ(fm.photoPath(), dir.path() + "/Data/Photos");
    EXPECT_EQ(fm.recordPath(), dir.path() + "/Data/Records");
    EXPECT_EQ(fm.tempRecordPath(), dir.path() + "/Data/TempRecords");
    EXPECT_EQ(fm.configPath(), dir.path() + "/Configuration");
    for (auto p : {fm.photoPath(), fm.recordPath(), fm.tempRecordPath(), fm.configPath()})
        EXPECT_TRUE(fs::is_directory(p)) << p;
    EXPECT_EQ(fm.documentsPath(), dir.path() + "/Documents");
}

TEST_F(FileManagerTest, UnsetRootRefusesEverything) {
    // The root is cleared before the manager is made, so the manager never has a root. Every call
    // must fail without creating folders under the file-system root, which the checks on "/Cam"
    // and "/Data" confirm.
    Config::shared().dataRoot.clear();
    FileManager fm;
    EXPECT_FALSE(fm.applicationPath());
    EXPECT_EQ(fm.recordPath(), "");
    EXPECT_FALSE(fm.getRecordPath("Cam", 1, true));
    EXPECT_FALSE(fm.getPhotoPath("Cam", 1, true));
    EXPECT_FALSE(fm.getAllRecords());
    EXPECT_TRUE(fm.getAllPhotosForDevice("Cam").empty());
    EXPECT_FALSE(fm.getAllDeviceFolders());
    EXPECT_FALSE(fm.removeDeviceFolder("Cam"));
    EXPECT_FALSE(fm.removePhotoDeviceFolder("Cam"));
    EXPECT_FALSE(fm.renameFolder("New", "Cam"));
    EXPECT_TRUE(fm.searchRecordFile(0, INT64_MAX, "Cam", {1}).empty());
    EXPECT_FALSE(exists("/Cam"));
    EXPECT_FALSE(exists("/Data"));

    // A root that cannot be made (a file is in the way) leaves it and the
    // later roots unset.
    Config::shared().dataRoot = dir.path();
    // A one-byte plain file named Data stops the tree from being created. configPath stays empty
    // too, although Configuration does not sit under Data, so one failure leaves all the roots
    // unset.
    writeFile(dir.path() + "/Data", 1);
    FileManager blocked;
    EXPECT_FALSE(blocked.setDefaultPaths());
    EXPECT_EQ(blocked.photoPath(), "");
    EXPECT_EQ(blocked.configPath(), "");
    EXPECT_FALSE(blocked.getPhotoPath("Cam", 1, true));
}

// The tree follows the configured data root: a manager made before the root
// changed works under the new one (made when missing), drops the last
// search's files of the old tree, and works under none once it is unset.
TEST_F(FileManagerTest, TheTreeFollowsTheConfiguredDataRoot) {
    FileManager fm;
    // The stem is in the time format, so the search over 0 to INT64_MAX counts it.
    writeFile(fm.recordPath() + "/Cam/1/2014_05_07_13_05_09.mp4", 5);
    ASSERT_EQ(fm.searchRecordFile(0, INT64_MAX, "Cam", {1}).size(), 1u);

    test::TempDir other;
    // The root ends in a slash, yet the expected paths have no doubled slash.
    Config::shared().dataRoot = other.path() + "/";
    EXPECT_EQ(fm.recordPath(), other.path() + "/Data/Records");
    EXPECT_EQ(fm.configPath(), other.path() + "/Configuration");
    EXPECT_TRUE(fs::is_directory(fm.photoPath()));
    // Changing the root empties searchResult before any new search runs.
    EXPECT_TRUE(fm.searchResult().empty());
    EXPECT_TRUE(fm.searchRecordFile(0, INT64_MAX, "Cam", {1}).empty());
    EXPECT_EQ(*fm.getPhotoPath("Cam", 2, true), other.path() + "/Data/Photos/Cam/2/");

    Config::shared().dataRoot.clear();
    EXPECT_EQ(fm.recordPath(), "");
    EXPECT_FALSE(fm.getRecordPath("Cam", 1, true));

    Config::shared().dataRoot = dir.path();
    // The first tree's files were never deleted, so they are found again once the root returns to
    // `dir`.
    EXPECT_EQ(fm.searchRecordFile(0, INT64_MAX, "Cam", {1}).size(), 1u) << "the first tree is still there";
}

TEST_F(FileManagerTest, ChannelFoldersAndFileNames) {
    FileManager fm;
    // Channel index 0 of device "Cam 1" records into folder 1.
    EXPECT_FALSE(fm.getRecordPath("Cam 1", 1, false));
    // Asking with create set to false returns nothing and leaves no device folder behind.
    EXPECT_FALSE(exists(fm.recordPath() + "/Cam 1"));
    auto path = fm.getRecordPath("Cam 1", 0 + 1, true);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, fm.recordPath() + "/Cam 1/1/");
    EXPECT_TRUE(fs::is_directory(*path));
    // Once the folder exists, a call without create returns the same path.
    EXPECT_EQ(fm.getRecordPath("Cam 1", 1, false), path);
    auto photo = fm.getPhotoPath("Cam 1", 2, true);
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo, fm.photoPath() + "/Cam 1/2/");
    std::string file = *path + QvUtility::stringWithCurrentTime() + ".mp4";
    // The name has six fields joined by underscores: a four-digit year, then five two-digit
    // fields, for example 2014_05_07_13_05_09.mp4.
    EXPECT_TRUE(std::regex_match(fs::path(file).filename().string(), std::regex(R"(\d{4}(_\d{2}){5}\.mp4)")));
}

TEST_F(FileManagerTest, UnsafeNamesNeverReachOutsideTheRoots) {
    FileManager fm;
    writeFile(fm.photoPath() + "/Keep/1/a.png", 3);
    writeFile(fm.recordPath() + "/Keep/1/a.mp4", 3);
    writeFile(dir.path() + "/outside/precious", 3);
    // The last entry is built with an explicit length of 3, so the embedded NUL is kept. A plain
    // literal would stop at the zero and become "a".
    const std::string unsafe[] = {"", ".", "..", "a/b", "../outside", "/", "Keep/..", std::string("a\0b", 3)};
    for (const auto& name : unsafe) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FileManager::isSafeName(name));
        EXPECT_FALSE(fm.getRecordPath(name, 1, true));
        EXPECT_FALSE(fm.getPhotoPath(name, 1, true));
        EXPECT_FALSE(fm.removeDeviceFolder(name));
        EXPECT_FALSE(fm.removePhotoDeviceFolder(name));
        EXPECT_FALSE(fm.removerecordDeviceFolder(name));
        EXPECT_FALSE(fm.renameFolder(name, "Keep"));
        // The unsafe name is tried as the new name here and as the old name on the line before.
        EXPECT_FALSE(fm.renameFolder("Keep2", name));
        EXPECT_TRUE(fm.getAllRecordsForDevice(name).empty());
        EXPECT_TRUE(fm.searchRecordFile(0, INT64_MAX, name, {1}).empty());
    }
    EXPECT_TRUE(exists(fm.photoPath() + "/Keep/1/a.png"));
    EXPECT_TRUE(exists(fm.recordPath() + "/Keep/1/a.mp4"));
    EXPECT_TRUE(exists(dir.path() + "/outside/precious"));
    // The entry "a/b" must not have created a folder "a" under the record root.
    EXPECT_FALSE(exists(fm.recordPath() + "/a"));
    // Dots inside or at the edges of a name, a leading dot, UTF-8 bytes and a leading dash are all
    // accepted and get a created folder.
    for (const std::string name : {"Cam 1", "..a", "a..", ".hidden", "caf\xc3\xa9", "-x"}) {
        EXPECT_TRUE(FileManager::isSafeName(name)) << name;
        EXPECT_TRUE(fm.getRecordPath(name, 1, true)) << name;
    }
}

TEST_F(FileManagerTest, ListingsAndDeviceFolders) {
    FileManager fm;
    EXPECT_FALSE(fm.getAllRecords());
    EXPECT_TRUE(fm.getAllRecordsForDevice("Unknown").empty());
    writeFile(fm.recordPath() + "/A/1/x.mp4", 10);
    writeFile(fm.recordPath() + "/A/2/y.mp4", 20);
    // A channel folder whose name is not a number still lists its files, with channel 0 (see the
    // z.txt check).
    writeFile(fm.recordPath() + "/A/junk/z.txt", 5);  // channel folder that is not a number
    // Three files are listed in all (x, y and z). This file at device level is not one of them.
    writeFile(fm.recordPath() + "/stray.mp4", 1);     // a file at device level is passed over
    fs::create_directories(fm.recordPath() + "/EmptyChannels/1");
    fs::create_directories(fm.recordPath() + "/NoChannels");
    writeFile(fm.photoPath() + "/B/1/p.png", 7);
    writeFile(fm.photoPath() + "/A/1/q.png", 8);

    auto all = fm.getAllRecords();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    auto find = [&](const std::string& name) {
        return *std::find_if(all->begin(), all->end(), [&](const QvFileItem& i) { return i.name == name; });
    };
    QvFileItem x = find("x.mp4");
    EXPECT_EQ(x.deviceName, "A");
    EXPECT_EQ(x.channel, 1);
    EXPECT_EQ(x.size, 10);
    EXPECT_EQ(x.fileType, QvFileItem::kRecording);
    EXPECT_EQ(x.path, fm.recordPath() + "/A/1/");
    // Time is 0 because "x" is not a time-stamped stem.
    EXPECT_EQ(x.time, 0);
    EXPECT_EQ(find("z.txt").channel, 0);
    EXPECT_EQ(fm.getAllRecordsForDevice("A").size(), 3u);
    auto photos = fm.getAllPhotosForDevice("B");
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0].fileType, QvFileItem::kSnapshot);

    auto recordFolders = fm.getRecordDeviceFolders();
    std::sort(recordFolders.begin(), recordFolders.end());
    // EmptyChannels counts because it holds a channel folder, even an empty one. NoChannels has
    // none and stray.mp4 is a file, so neither is listed.
    EXPECT_EQ(recordFolders, (std::vector<std::string>{"A", "EmptyChannels"}));

    auto folders = fm.getAllDeviceFolders();
    ASSERT_TRUE(folders);
    // Photo-root names first, each name once.
    ASSERT_EQ(folders->size(), 5u);
    std::vector<std::string> head(folders->begin(), folders->begin() + 2);
    std::sort(head.begin(), head.end());
    EXPECT_EQ(head, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(std::count(folders->begin(), folders->end(), "A"), 1);
}

// Listings come in name order (time order for the names snapshots get),
// not in the order the files were written or the file system keeps.
TEST_F(FileManagerTest, ListingsGoInNameOrder) {
    FileManager fm;
    const std::vector<std::string> names = {"2026_12_15_00_06_11.png", "2026_12_15_00_06_12.png",
                                            "2026_12_15_00_06_14.png", "2026_12_15_00_07_01.png"};
    // Channel 2 is written first and the files go in index order 2, 0, 3, 1. Neither the write
    // order nor the directory order matches the expected list, so passing requires sorting by
    // channel and then by name.
    for (const char* channel : {"2", "1"})
        for (size_t i : {2u, 0u, 3u, 1u}) writeFile(fm.photoPath() + "/A/" + channel + "/" + names[i], 4);
    std::vector<std::string> listed;
    std::vector<int> channels;
    for (const QvFileItem& item : fm.getAllPhotosForDevice("A")) {
        listed.push_back(item.name);
        channels.push_back(item.channel);
    }
    std::vector<std::string> expected = names;
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(channels, (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2}));
}

TEST_F(FileManagerTest, RemovalsReportTheirRealResult) {
    FileManager fm;
    writeFile(fm.photoPath() + "/A/1/p.png", 1);
    writeFile(fm.recordPath() + "/A/1/r.mp4", 1);
    // A single call removes the device from both roots, and the roots themselves remain.
    EXPECT_TRUE(fm.removeDeviceFolder("A"));
    EXPECT_FALSE(exists(fm.photoPath() + "/A"));
    EXPECT_FALSE(exists(fm.recordPath() + "/A"));
    EXPECT_TRUE(exists(fm.photoPath()));
    EXPECT_TRUE(exists(fm.recordPath()));
    // A folder that is absent counts as removed.
    EXPECT_TRUE(fm.removePhotoDeviceFolder("NeverThere"));  // nothing left to remove
    writeFile(fm.recordPath() + "/B/1/r.mp4", 1);
    EXPECT_TRUE(fm.removerecordDeviceFolder("B"));
    EXPECT_FALSE(exists(fm.recordPath() + "/B"));
}

TEST_F(FileManagerTest, RenameAndMoveNeverOverwrite) {
    FileManager fm;
    writeFile(fm.photoPath() + "/Old/1/p.png", 1);
    // Renaming to the same name succeeds and moves nothing. The new name comes first in the
    // arguments.
    EXPECT_TRUE(fm.renameFolder("Old", "Old"));
    EXPECT_TRUE(exists(fm.photoPath() + "/Old/1/p.png"));
    // Only a photo folder: moved, and YES.
    EXPECT_TRUE(fm.renameFolder("New", "Old"));
    EXPECT_TRUE(exists(fm.photoPath() + "/New/1/p.png"));
    EXPECT_FALSE(exists(fm.photoPath() + "/Old"));
    // A record folder whose new name is taken: NO, both kept.
    writeFile(fm.recordPath() + "/X/1/a.mp4", 1);
    // Y already exists, so renaming X to Y is refused and neither folder is touched.
    writeFile(fm.recordPath() + "/Y/1/b.mp4", 1);
    EXPECT_FALSE(fm.renameFolder("Y", "X"));
    EXPECT_TRUE(exists(fm.recordPath() + "/X/1/a.mp4"));
    EXPECT_TRUE(exists(fm.recordPath() + "/Y/1/b.mp4"));

    // The refusals are, in order: an empty source, a source equal to the destination, a missing
    // source and a destination that is taken. Only the move to the free name Z goes through.
    EXPECT_FALSE(fm.moveFolder("", fm.recordPath() + "/Z"));
    EXPECT_FALSE(fm.moveFolder(fm.recordPath() + "/X", fm.recordPath() + "/X"));
    EXPECT_FALSE(fm.moveFolder(fm.recordPath() + "/Missing", fm.recordPath() + "/Z"));
    EXPECT_FALSE(fm.moveFolder(fm.recordPath() + "/X", fm.recordPath() + "/Y"));
    EXPECT_TRUE(fm.moveFolder(fm.recordPath() + "/X", fm.recordPath() + "/Z"));
    EXPECT_TRUE(exists(fm.recordPath() + "/Z/1/a.mp4"));

    // A finished recording goes into its channel folder, never over another.
    writeFile(dir.path() + "/staging/clip.mp4", 4);
    // The channel folder Cam/3 is created as needed, and the file keeps its name.
    EXPECT_TRUE(fm.moveRecordToFinalDestination(dir.path() + "/staging/clip.mp4", "Cam", 3));
    EXPECT_TRUE(exists(fm.recordPath() + "/Cam/3/clip.mp4"));
    writeFile(dir.path() + "/staging/clip.mp4", 4);
    // The same name now exists in Cam/3, so the move is refused. A missing source is refused as
    // well.
    EXPECT_FALSE(fm.moveRecordToFinalDestination(dir.path() + "/staging/clip.mp4", "Cam", 3));
    EXPECT_FALSE(fm.moveRecordToFinalDestination(dir.path() + "/staging/none.mp4", "Cam", 3));

    // Files are found at any depth (Cam/1/deep). "Other" reads as empty although it holds a .txt
    // file. An empty name reads as not empty, while the unsafe "../Records" reads as empty rather
    // than reaching the record root.
    EXPECT_TRUE(fm.isTempRecordPathEmpty("Cam"));
    writeFile(fm.tempRecordPath() + "/Cam/1/deep/x.mp4", 1);
    writeFile(fm.tempRecordPath() + "/Other/1/x.txt", 1);
    EXPECT_FALSE(fm.isTempRecordPathEmpty("Cam"));
    EXPECT_FALSE(fm.isTempRecordPathEmpty(""));
    EXPECT_TRUE(fm.isTempRecordPathEmpty("Other"));
    EXPECT_TRUE(fm.isTempRecordPathEmpty("../Records"));
}

TEST_F(FileManagerTest, TimeWindowSearch) {
    FileManager fm;
    // 2014-05-07 13:05:09 UTC = 1399467909.
    const int64_t t0 = 1399467909;
    writeFile(fm.recordPath() + "/Cam/1/2014_05_07_13_05_09.mp4", 5);  // exactly at start
    writeFile(fm.recordPath() + "/Cam/1/2014_05_07_13_06_09.mp4", 5);  // exactly at end
    writeFile(fm.recordPath() + "/Cam/1/2014_05_07_13_06_10.mp4", 5);  // one second late
    writeFile(fm.recordPath() + "/Cam/1/2014_05_07_13_05_30.png", 5);  // not a recording
    writeFile(fm.recordPath() + "/Cam/1/13_05_30.mp4", 5);             // stem of three fields
    writeFile(fm.recordPath() + "/Cam/1/2014_13_07_13_05_30.mp4", 5);  // month 13
    writeFile(fm.recordPath() + "/Cam/2/2014_05_07_13_05_20.mp4", 5);
    writeFile(fm.recordPath() + "/Cam/3/2014_05_07_13_05_20.mp4", 5);  // channel not asked for

    // The window includes both ends: 13:05:09 and 13:06:09 are in, 13:06:10 is one second out.
    // Channel 7 has no folder and channel 3 is not asked for.
    auto found = fm.searchRecordFile(t0, t0 + 60, "Cam", {1, 2, 7});
    std::vector<std::string> names;
    for (const auto& i : found) names.push_back(std::to_string(i.channel) + "/" + i.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1/2014_05_07_13_05_09.mp4", "1/2014_05_07_13_06_09.mp4",
                                               "2/2014_05_07_13_05_20.mp4"}));
    for (const auto& i : found) {
        EXPECT_EQ(i.deviceName, "Cam");
        EXPECT_EQ(i.fileType, QvFileItem::kRecording);
        EXPECT_EQ(i.size, 5);
        EXPECT_EQ(i.path, fm.recordPath() + "/Cam/" + std::to_string(i.channel) + "/");
        if (i.name == "2014_05_07_13_05_09.mp4") {
            EXPECT_EQ(i.time, t0);
        }
    }
    // searchResult holds exactly what the last search returned.
    EXPECT_EQ(fm.searchResult(), found);

    auto photos = fm.searchPhotoFile(t0, t0 + 60, "Cam", {1});
    EXPECT_TRUE(photos.empty()) << "photos are searched under the photo root";
    EXPECT_TRUE(fm.searchResult().empty()) << "a new search replaces the last result";

    // Local time, not UTC.
    setenv("TZ", "JST-9", 1);
    // tzset makes the TZ change take effect. JST-9 is nine hours ahead of UTC, so a local stamp of
    // 13:05:09 falls at t0 - 32400 seconds, and a window of that one instant finds it.
    tzset();
    auto shifted = fm.searchRecordFile(t0 - 9 * 3600, t0 - 9 * 3600, "Cam", {1});
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted[0].name, "2014_05_07_13_05_09.mp4");
}

TEST_F(FileManagerTest, AMoveAcrossFileSystemsNeverTouchesAnExistingDestination) {
    // /dev/shm is a separate file system on most Linux machines: a rename
    // from there fails with EXDEV and the move copies instead.
    char pattern[] = "/dev/shm/lumora-fm-XXXXXX";
    // mkdtemp fills in the X's of `pattern` in place and creates the folder. It fails where
    // /dev/shm is missing.
    if (!::mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    const std::string other = pattern;
    // Cleanup removes the folder when the test leaves its scope, including through the GTEST_SKIP
    // below.
    struct Cleanup {
        std::string path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{other};
    struct stat a {}, b {};
    // When both paths share st_dev, a rename would not fail with EXDEV, so the copy path could not
    // be exercised.
    if (::stat(other.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";

    FileManager fm;
    // A finished recording whose name is taken in its channel folder.
    writeFile(fm.recordPath() + "/Cam/3/clip.mp4", 7);
    writeFile(other + "/clip.mp4", 4);
    // The move is refused after the copy route is taken. The stored 7-byte file and the source
    // both remain.
    EXPECT_FALSE(fm.moveRecordToFinalDestination(other + "/clip.mp4", "Cam", 3));
    std::error_code ec;
    EXPECT_EQ(fs::file_size(fm.recordPath() + "/Cam/3/clip.mp4", ec), 7u) << "the stored recording is kept";
    EXPECT_TRUE(exists(other + "/clip.mp4"));

    // A folder whose destination exists: nothing merged, nothing lost.
    writeFile(fm.photoPath() + "/Cam/1/keep.png", 3);
    writeFile(other + "/old/1/new.png", 2);
    // The destination Cam already exists, so nothing is merged into it and the source remains
    // whole.
    EXPECT_FALSE(fm.moveFolder(other + "/old", fm.photoPath() + "/Cam"));
    EXPECT_TRUE(exists(fm.photoPath() + "/Cam/1/keep.png"));
    EXPECT_FALSE(exists(fm.photoPath() + "/Cam/1/new.png"));
    EXPECT_TRUE(exists(other + "/old/1/new.png"));

    // To a free name the copy goes through and the source goes.
    EXPECT_TRUE(fm.moveFolder(other + "/old", fm.photoPath() + "/Moved"));
    EXPECT_TRUE(exists(fm.photoPath() + "/Moved/1/new.png"));
    EXPECT_FALSE(exists(other + "/old"));
}
