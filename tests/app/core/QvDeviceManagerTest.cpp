/*
 * Exercises QvDeviceManager, which keeps a list of shared Device objects, refuses entries that
 * clash by name, address and port, or udid, and saves and reads the list as a property-list store
 * at FileManager paths. readDeviceList first migrates an old fixed-record binary list if one
 * exists, then reads the store; a malformed store is moved aside under a ".bad" name, while an
 * unreadable one blocks later saves. saveDeviceList writes through AtomicFile, whose before-rename
 * hook lets tests stop a save halfway. Managers created in one test share the fixture's
 * FileManager, so a store saved by one is what the next one reads. Tests that may crash, hang or
 * die mid-save run in gtest death-test children and are judged by exit code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CoreFixture.h"
#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "platform/ErrorCodes.h"
#include "platform/storage/AtomicFile.h"
#include "platform/bytes/ByteWriter.h"
#include "platform/storage/PropertyList.h"
#include "support/HostileStores.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

using Text = std::optional<std::string>;

// Fills in only the five fields the duplicate rules look at; every other field keeps its Device
// default. Passing std::nullopt and passing "" are different inputs, because an absent text never
// compares equal while an empty one does.
std::shared_ptr<Device> makeDevice(Text name, int32_t conType, Text address, uint32_t port, Text udid) {
    auto d = std::make_shared<Device>();
    d->name = name;
    d->deviceConType = conType;
    d->address = address;
    d->mediaPort = port;
    d->udid = udid;
    return d;
}

// Returns the whole file as raw bytes. A missing file yields an empty string, so comparing it with
// expected content fails the check instead of throwing.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders first, so the store or old-list path can be written before any
// manager has saved. An existing file at the path is truncated.
void writeAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own FileManager. Every manager built in a test shares it and so reads and
// writes the same store and old-list paths.
class DeviceManagerTest : public test::CoreTest {
protected:
    void SetUp() override {
        test::CoreTest::SetUp();
        // Fixed relay values let tests check that a read fills in serverIP from relayHosts[0] and
        // serverPort from relayTcpPort.
        Config::shared().relayHosts[0] = "hub1.test";
        Config::shared().relayTcpPort = 28622;
        files = std::make_unique<FileManager>();
    }
    // Lists E1 (by address), E2 (by udid), E3 (no name, no udid).
    void addThree(QvDeviceManager& m) {
        // Device A is reached by address (kind 1), so its address and port take part in clashes;
        // its udid is the empty text, not an absent one.
        ASSERT_TRUE(m.addDevice(makeDevice("A", 1, "10.0.0.1", 5000, "")));
        // Device B is reached by udid, with an empty address and port 0. A by-address newcomer
        // with "" and 0 still clashes with it.
        ASSERT_TRUE(m.addDevice(makeDevice("B", 0, "", 0, "UID-B")));
        // Accepted only because absent names and udids never compare equal. With "" as its udid
        // this kind-0 entry would clash with A's empty udid, as the fifth case in DuplicateRules
        // shows.
        ASSERT_TRUE(m.addDevice(makeDevice(std::nullopt, 0, std::nullopt, 0, std::nullopt)));
    }
    std::unique_ptr<FileManager> files;
};

}  // namespace

TEST_F(DeviceManagerTest, DuplicateRules) {
    // `added` is the expected result of addDevice, and the duplicate check must return its
    // negation.
    struct Case {
        const char* what;
        Text name;
        int32_t conType;
        Text address;
        uint32_t port;
        Text udid;
        bool added;
    } cases[] = {
        {"by address, address and port of a by-address device", "N", 1, "10.0.0.1", 5000, "x", false},
        {"by address, other port", "N", 1, "10.0.0.1", 5001, "x", true},
        {"by address, empty address and port 0 of a by-udid device", "N", 1, "", 0, "x", false},
        {"by udid, same udid", "N", 0, "10.0.0.1", 5000, "UID-B", false},
        {"by udid, empty udid like the by-address device", "N", 0, "", 0, "", false},
        {"by udid, absent udid never equals", "N", 0, "", 0, std::nullopt, true},
        {"by udid, address clash does not count", "N", 0, "10.0.0.1", 5000, "UID-N", true},
        {"same name", "A", 0, "", 0, "UID-N", false},
        {"name differs only in case", "a", 0, "", 0, "UID-N", true},
        {"absent name never equals", std::nullopt, 0, "", 0, "UID-N", true},
        {"other kind value counts as by udid", "N", 2, "10.0.0.1", 5000, "UID-B", false},
    };
    // Each case gets a fresh manager holding the same three entries, so no case sees a device
    // added by an earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QvDeviceManager m(*files);
        addThree(m);
        auto d = makeDevice(c.name, c.conType, c.address, c.port, c.udid);
        // The check and addDevice must agree: addDevice refuses exactly the devices the check
        // flags.
        EXPECT_EQ(m.doesDeviceHaveDuplicateAttribute(d), !c.added);
        EXPECT_EQ(m.addDevice(d), c.added);
        // A refused add leaves the list at three entries.
        EXPECT_EQ(m.countOfDevices(), c.added ? 4u : 3u);
        // Once listed, a device never clashes with itself.
        if (c.added) {
            EXPECT_FALSE(m.doesDeviceHaveDuplicateAttribute(d));
        }
    }
    QvDeviceManager m(*files);
    addThree(m);
    // Index 0 is A, the first device added by addThree.
    auto listed = m.objectInDevicesAtIndex(0);
    // The same shared object is refused even though none of its fields changed since it was
    // listed.
    EXPECT_FALSE(m.addDevice(listed)) << "already listed";
    EXPECT_EQ(m.countOfDevices(), 3u);
    listed->name = "B";  // an edit that clashes
    // Renaming A in place through the shared pointer now clashes with B. This shows that the check
    // skips only the device itself, by identity.
    EXPECT_TRUE(m.doesDeviceHaveDuplicateAttribute(listed));
}

TEST_F(DeviceManagerTest, LookupsInsertionsAndRemovals) {
    QvDeviceManager m(*files);
    addThree(m);
    // Returns the listed object itself, so identity comparisons below hold.
    auto a = m.deviceWithName("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(m.indexOfDevice(a), 0u);
    // A device that was never listed and a null pointer each report not found.
    EXPECT_EQ(m.indexOfDevice(std::make_shared<Device>()), 2147483647u);
    EXPECT_EQ(m.indexOfDevice(nullptr), QvDeviceManager::kNotFound);
    EXPECT_EQ(m.deviceWithName(""), nullptr) << "a device without a name is passed over";
    EXPECT_EQ(m.deviceWithUID(std::nullopt), nullptr);
    EXPECT_EQ(m.deviceWithUID(std::string()), nullptr) << "an empty id is no id";
    // UID-B belongs to the second entry, B.
    EXPECT_EQ(m.deviceWithUID(std::string("UID-B")), m.objectInDevicesAtIndex(1));
    EXPECT_EQ(m.deviceWithAddress("10.0.0.1", 5000), a);
    // A matching address with a port that no entry has gives no device.
    EXPECT_EQ(m.deviceWithAddress("10.0.0.1", -1), nullptr);
    EXPECT_EQ(m.deviceWithId(a->deviceId), a);
    // An index past the end yields null instead of failing.
    EXPECT_EQ(m.objectInDevicesAtIndex(3), nullptr);

    // Insertion tests the address and port only.
    EXPECT_FALSE(m.insertObject(makeDevice("Z", 0, "10.0.0.1", 5000, "u"), 0));
    EXPECT_FALSE(m.insertObject(makeDevice("Z", 0, "10.0.0.9", 1, "u"), 4)) << "index above the count";
    // The name "A" and udid "UID-B" both match listed devices, yet insertion accepts this one
    // because its address and port are new.
    auto z = makeDevice("A", 0, "10.0.0.9", 1, "UID-B");
    // Inserting at 1 shifts B to index 2 and the nameless entry to 3.
    EXPECT_TRUE(m.insertObject(z, 1));
    EXPECT_EQ(m.indexOfDevice(z), 1u);
    EXPECT_FALSE(m.insertObject(z, 0)) << "same object";

    // Removals report what they did.
    EXPECT_TRUE(m.removeDevice(z));
    EXPECT_FALSE(m.removeDevice(z));
    EXPECT_TRUE(m.removeDeviceWithId(a->deviceId));
    EXPECT_FALSE(m.removeDeviceWithId(a->deviceId));
    EXPECT_FALSE(m.removeObjectFromDevicesAtIndex(2));
    EXPECT_TRUE(m.removeObjectFromDevicesAtIndex(1));
    EXPECT_EQ(m.countOfDevices(), 1u);
    EXPECT_EQ(a->name.value(), "A") << "a removed device stays valid for its holders";
}

TEST_F(DeviceManagerTest, StoreRoundTrip) {
    QvDeviceManager m(*files);
    // A by-address device with every stored field set, so the round trip can check each one.
    auto full = makeDevice("Cam 1", 1, "10.0.0.5", 5008, "");
    full->userName = "admin";
    // The ampersand and angle brackets check that the XML property list escapes and restores text.
    full->password = "p&ss<word>";
    full->encryptType = 3;
    full->channelNum = 16;
    full->alarmOnGuard = true;
    full->useOwsp3 = true;
    full->serverIP = "relay.example";
    full->serverPort = 1234;
    full->deviceName = "DVR-16";
    full->inHourseIpStr = "1.2.3.4,192.168.1.5,5008,0";
    // A sparse device reached by udid, with a non-ASCII UTF-8 name and absent optional texts.
    auto sparse = makeDevice("caf\xc3\xa9", 0, std::nullopt, 0, "UID-9");
    sparse->serverIP = std::nullopt;
    sparse->deviceName = std::nullopt;
    ASSERT_TRUE(m.addDevice(full));
    ASSERT_TRUE(m.addDevice(sparse));
    // Saving rewrites absent server and in-house texts as empty on the in-memory devices too,
    // which the next two checks see.
    ASSERT_TRUE(m.saveDeviceList());
    EXPECT_EQ(sparse->serverIP.get(), Text("")) << "absent server text becomes empty on save";
    EXPECT_EQ(sparse->inHourseIpStr.get(), Text(""));

    // The store is created readable and writable only by its owner.
    struct stat st {};
    ASSERT_EQ(::stat(m.storePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Reads the file with PropertyList directly, so the stored keys are checked without going
    // through the manager.
    auto raw = PropertyList::readFile(m.storePath());
    ASSERT_EQ(raw.status, PropertyList::ReadStatus::Ok);
    EXPECT_EQ(raw.value->at(1)->find("deviceName"), nullptr) << "written only when the device has one";
    // An absent address is stored as an empty string, not left out.
    EXPECT_EQ(raw.value->at(1)->find("address")->asString(), "");

    // Ids are not stored. Reading hands out fresh ids from Device's counter in file order, so the
    // first device read gets firstId and the second gets firstId + 1.
    int32_t firstId = Device::peekNextDeviceId();
    QvDeviceManager back(*files);
    back.readDeviceList();
    ASSERT_EQ(back.countOfDevices(), 2u);
    auto f = back.objectInDevicesAtIndex(0);
    EXPECT_EQ(f->deviceId, firstId);
    EXPECT_EQ(back.objectInDevicesAtIndex(1)->deviceId, firstId + 1);
    EXPECT_EQ(f->name.value(), "Cam 1");
    EXPECT_EQ(f->address.value(), "10.0.0.5");
    EXPECT_EQ(f->mediaPort.load(), 5008u);
    EXPECT_EQ(f->userName.value(), "admin");
    EXPECT_EQ(f->password.value(), "p&ss<word>");
    EXPECT_EQ(f->encryptType.load(), 3);
    EXPECT_EQ(f->channelNum.load(), 16);
    EXPECT_EQ(f->deviceConType.load(), 1);
    EXPECT_TRUE(f->alarmOnGuard.load()) << "the alarm switch survives a restart";
    EXPECT_TRUE(f->useOwsp3.load());
    EXPECT_EQ(f->serverIP.value(), "relay.example");
    EXPECT_EQ(f->serverPort.load(), 28622) << "the stored port is not used";
    EXPECT_EQ(f->inHourseIpStr.value(), "1.2.3.4,192.168.1.5,5008,0");
    EXPECT_EQ(f->deviceName.value(), "") << "the device's own name is learnt again";
    auto s = back.objectInDevicesAtIndex(1);
    EXPECT_EQ(s->name.value(), "caf\xc3\xa9");
    EXPECT_EQ(s->udid.value(), "UID-9");
    EXPECT_EQ(s->serverIP.get(), Text("")) << "a stored empty server stays empty";
}

// The array holds a dict with only a name, a bare string that is not a device, and a dict whose
// values have the wrong types or ranges.
TEST_F(DeviceManagerTest, StoreReadsMissingKeysAndOddValuesSafely) {
    QvDeviceManager m(*files);
    writeAll(m.storePath(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
             "<dict><key>name</key><string>Bare</string></dict>"
             "<string>not a device</string>"
             "<dict><key>name</key><integer>7</integer><key>mediaPort</key><string>80</string>"
             "<key>videoChannelNum</key><integer>4294967300</integer><key>alarmOnGuard</key><integer>1</integer>"
             "<key>encryptType</key><integer>257</integer><key>serverPort</key><integer>1234</integer></dict>"
             "</array></plist>");
    m.readDeviceList();
    // Two devices: the non-dict element is skipped rather than failing the whole read.
    ASSERT_EQ(m.countOfDevices(), 2u);
    auto bare = m.objectInDevicesAtIndex(0);
    EXPECT_EQ(bare->name.value(), "Bare");
    EXPECT_TRUE(bare->address.isAbsent());
    EXPECT_TRUE(bare->udid.isAbsent());
    EXPECT_TRUE(bare->inHourseIpStr.isAbsent());
    // Every missing key reads as absent text, 0 or false.
    EXPECT_EQ(bare->mediaPort.load(), 0u);
    EXPECT_EQ(bare->channelNum.load(), 0) << "a missing number reads as 0";
    EXPECT_EQ(bare->serverIP.value(), "hub1.test") << "no stored server: relay server 1";
    EXPECT_EQ(bare->serverPort.load(), 28622);
    EXPECT_FALSE(bare->alarmOnGuard.load());
    auto odd = m.objectInDevicesAtIndex(1);
    EXPECT_TRUE(odd->name.isAbsent()) << "a number where a text belongs";
    // The port is stored as the string "80", which is not parsed and reads as 0.
    EXPECT_EQ(odd->mediaPort.load(), 0u);
    // 4294967300 is 2^32 + 4, and only the low 32 bits are kept, giving 4.
    EXPECT_EQ(odd->channelNum.load(), 4);
    // 257 is 256 + 1, and only the low 8 bits are kept, giving 1.
    EXPECT_EQ(odd->encryptType.load(), 1);
    // Integer 1 reads as true for a boolean key.
    EXPECT_TRUE(odd->alarmOnGuard.load());
    EXPECT_EQ(odd->serverPort.load(), 28622);
}

TEST_F(DeviceManagerTest, MalformedStoreIsKeptAsideAndNotOverwrittenUntilSaved) {
    // Saves one valid store and keeps its bytes, so the first variant can be half of a real file.
    const std::string good = [&] {
        QvDeviceManager m(*files);
        m.addDevice(makeDevice("A", 1, "10.0.0.1", 1, ""));
        m.saveDeviceList();
        return readAll(m.storePath());
    }();
    const std::string variants[] = {
        good.substr(0, good.size() / 2),                                        // truncated
        "garbage",                                                              // not a property list
        "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",  // root not an array
        "",
    };
    for (const auto& bytes : variants) {
        SCOPED_TRACE(bytes);
        QvDeviceManager m(*files);
        writeAll(m.storePath(), bytes);
        // Clears the name left by the previous variant; otherwise this variant would be kept under
        // ".bad.1" and the check below would read the older bytes.
        fs::remove(m.storePath() + ".bad");
        m.readDeviceList();
        // Every malformed form, the empty file included, starts the list empty.
        EXPECT_EQ(m.countOfDevices(), 0u);
        EXPECT_EQ(readAll(m.storePath() + ".bad"), bytes) << "the user's data is kept for recovery";
        ASSERT_TRUE(m.addDevice(makeDevice("New", 1, "10.0.0.2", 1, "")));
        // Unlike an unreadable store, a malformed one that was moved aside does not block the next
        // save, and that save leaves the ".bad" copy as it was.
        ASSERT_TRUE(m.saveDeviceList());
        EXPECT_EQ(readAll(m.storePath() + ".bad"), bytes);
        // A new manager reads the saved store, which shows it replaced the malformed one.
        QvDeviceManager again(*files);
        again.readDeviceList();
        EXPECT_EQ(again.countOfDevices(), 1u);
    }
}

TEST_F(DeviceManagerTest, ASecondMalformedStoreDoesNotReplaceTheFirstKeptAside) {
    QvDeviceManager m(*files);
    const std::string path = m.storePath();
    // Each broken store is read by a new manager, and each is moved aside under a new numbered
    // name. The first ".bad" copy is never overwritten.
    const std::string firsts[] = {"first broken list", "second broken list", "third broken list"};
    for (const auto& bytes : firsts) {
        writeAll(path, bytes);
        QvDeviceManager reader(*files);
        reader.readDeviceList();
        EXPECT_EQ(reader.countOfDevices(), 0u);
    }
    EXPECT_EQ(readAll(path + ".bad"), firsts[0]);
    EXPECT_EQ(readAll(path + ".bad.1"), firsts[1]);
    EXPECT_EQ(readAll(path + ".bad.2"), firsts[2]);
}

TEST_F(DeviceManagerTest, AStoreThatCannotBeReadIsNotReplacedBySaving) {
    QvDeviceManager m(*files);
    const std::string path = m.storePath();
    // A folder at the store path makes the read fail instead of finding malformed content, so
    // nothing is moved aside.
    fs::create_directories(path);  // a folder in the file's place reads as an error
    QvDeviceManager reader(*files);
    reader.readDeviceList();
    ASSERT_TRUE(reader.addDevice(makeDevice("New", 1, "10.0.0.2", 1, "")));
    // The save is refused because the read failed, and the folder stays where it was.
    EXPECT_FALSE(reader.saveDeviceList());
    EXPECT_TRUE(fs::is_directory(path));
}

// A failed save says why: which file and what the system said; that the
// list read at start was not the stored one (which is kept); or that there
// is no folder for the store.
TEST_F(DeviceManagerTest, AFailedSaveSaysWhy) {
    QvDeviceManager m(*files);
    const std::string path = m.storePath();
    ASSERT_TRUE(m.addDevice(makeDevice("A", 1, "10.0.0.1", 1, "")));
    // m never read the store, so its save really tries to write and fails with EISDIR. The
    // description is "path: system message".
    fs::create_directories(path);  // after the start: the write fails
    Error error;
    EXPECT_FALSE(m.saveDeviceList(&error));
    EXPECT_EQ(error.domain, Error::kPosixDomain);
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_EQ(error.description, path + ": " + std::strerror(EISDIR));

    // This manager's read fails because of the folder. The read error is remembered, so the save
    // stays refused after the folder is gone, and its description still carries the path and the
    // EISDIR message.
    QvDeviceManager reader(*files);  // before the start: the list read is empty
    reader.readDeviceList();
    fs::remove(path);
    error = Error();
    EXPECT_FALSE(reader.saveDeviceList(&error)) << "what was stored may still come back";
    EXPECT_EQ(error.domain, errors::kStoreErrorDomain);
    EXPECT_EQ(error.code, errors::kStoreUnreadable);
    EXPECT_NE(error.description.find(path), std::string::npos) << error.description;
    EXPECT_NE(error.description.find(std::strerror(EISDIR)), std::string::npos) << error.description;

    // With the data root cleared, a FileManager built afterwards has no folder for the store, and
    // saving reports kStoreNoFolder.
    Config::shared().dataRoot.clear();
    FileManager rootless;
    QvDeviceManager nowhere(rootless);
    error = Error();
    EXPECT_FALSE(nowhere.saveDeviceList(&error));
    EXPECT_EQ(error.domain, errors::kStoreErrorDomain);
    EXPECT_EQ(error.code, errors::kStoreNoFolder);
}

// A removal whose save failed is undone in place, whatever the device's
// address (devices reached by UID all have the empty one).
TEST_F(DeviceManagerTest, ARestoredDeviceTakesItsPlaceBack) {
    QvDeviceManager m(*files);
    // All three are reached by udid with empty address and port 0, so any one of them clashes by
    // address with the others.
    auto a = makeDevice("A", 0, "", 0, "UID-A");
    auto b = makeDevice("B", 0, "", 0, "UID-B");
    auto c = makeDevice("C", 0, "", 0, "UID-C");
    for (const auto& d : {a, b, c}) ASSERT_TRUE(m.addDevice(d));
    ASSERT_TRUE(m.removeDevice(b));
    // Refused because A and C share B's empty address and port 0.
    EXPECT_FALSE(m.insertObject(b, 1)) << "the insertion's address test refuses it";
    // restoreDevice skips the duplicate test and puts B back at its old index.
    EXPECT_TRUE(m.restoreDevice(b, 1));
    EXPECT_EQ(m.indexOfDevice(b), 1u);
    EXPECT_FALSE(m.restoreDevice(b, 0)) << "already listed";
    EXPECT_FALSE(m.restoreDevice(nullptr, 0));
    ASSERT_TRUE(m.removeDevice(c));
    // Index 7 is past the count of 2, so C is appended at index 2.
    EXPECT_TRUE(m.restoreDevice(c, 7)) << "past the end: appended";
    EXPECT_EQ(m.indexOfDevice(c), 2u);
    EXPECT_EQ(m.countOfDevices(), 3u);
}

// Files that crashed the reader (nesting that overflowed the stack, a zero
// byte inside a key) start the list empty with the file kept as it was.
TEST_F(DeviceManagerTest, HostileStoresAreKeptAsideAndTheListStartsEmpty) {
    for (const char* name : {"deep.plist", "nul-key.plist"}) {
        SCOPED_TRACE(name);
        // Reads the crafted inputs from the test data folder, and fails at once if a file is
        // missing or empty.
        const std::string bytes = readAll(std::string(LUMORA_TEST_DATA_DIR "/hostile/") + name);
        ASSERT_FALSE(bytes.empty());
        QvDeviceManager m(*files);
        // Removes any ".bad" left by the previous file, so each file lands under the plain name.
        writeAll(m.storePath(), bytes);
        fs::remove(m.storePath() + ".bad");
        m.readDeviceList();
        EXPECT_EQ(m.countOfDevices(), 0u);
        // The store is gone and its bytes are in ".bad", so it was moved aside, not copied.
        EXPECT_FALSE(fs::exists(m.storePath()));
        EXPECT_EQ(readAll(m.storePath() + ".bad"), bytes);
        ASSERT_TRUE(m.addDevice(makeDevice("New", 1, "10.0.0.2", 1, "")));
        ASSERT_TRUE(m.saveDeviceList());
        QvDeviceManager again(*files);
        again.readDeviceList();
        EXPECT_EQ(again.countOfDevices(), 1u);
        EXPECT_EQ(readAll(m.storePath() + ".bad"), bytes);
    }
}

// Nesting hidden behind quoted attribute values crashed every start inside
// libplist; run in a child so that a crash fails the test, not the suite.
TEST_F(DeviceManagerTest, NestingHiddenInAttributesIsKeptAsideWithoutACrash) {
    // Fast style forks the child at this point, so it sees this process's state and its file
    // changes stay on disk after it exits.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string bytes = test::quotedAttributeNesting();
    QvDeviceManager m(*files);
    writeAll(m.storePath(), bytes);
    // Exit code 0 only if the read finished with an empty list. A crash ends the child by signal,
    // which fails the check.
    EXPECT_EXIT(
        {
            QvDeviceManager reader(*files);
            reader.readDeviceList();
            _exit(reader.countOfDevices() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's move of the store to ".bad" is visible here because the folder is shared.
    EXPECT_FALSE(fs::exists(m.storePath()));
    EXPECT_EQ(readAll(m.storePath() + ".bad"), bytes);
}

// FIFOs in place of the store and of the old list: the list starts empty
// at once and the store is not replaced by a save. Run in a child whose
// alarm ends the wait that a blocking open would begin.
TEST_F(DeviceManagerTest, AFifoInPlaceOfAStoreDoesNotHoldUpTheStart) {
    // Fast style forks the child, so the alarm and any blocked open stay in the child.
    GTEST_FLAG_SET(death_test_style, "fast");
    QvDeviceManager m(*files);
    fs::create_directories(fs::path(m.storePath()).parent_path());
    fs::create_directories(fs::path(m.oldListPath()).parent_path());
    // FIFOs at both the store and old-list paths. Opening one for reading with no writer would
    // wait without end.
    ASSERT_EQ(::mkfifo(m.storePath().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(m.oldListPath().c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            ::alarm(120);
            QvDeviceManager reader(*files);
            reader.readDeviceList();
            reader.addDevice(makeDevice("New", 1, "10.0.0.2", 1, ""));
            _exit(reader.countOfDevices() == 1 && !reader.saveDeviceList() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The FIFO is neither moved aside nor replaced, unlike a malformed store.
    EXPECT_TRUE(fs::is_fifo(m.storePath()));
}

// Each interrupted save left a full copy of the list (passwords in plain
// text) beside the store; the next start removes them.
TEST_F(DeviceManagerTest, CopiesLeftByInterruptedSavesAreRemovedOnLoading) {
    GTEST_FLAG_SET(death_test_style, "fast");
    QvDeviceManager m(*files);
    auto secret = makeDevice("Old", 1, "10.0.0.1", 1, "");
    secret->password = "hunter2";
    m.addDevice(secret);
    ASSERT_TRUE(m.saveDeviceList());
    // Each child's hook exits before the rename, after the full temporary copy has been written.
    // The hook is set in the child only, so this process keeps saving normally.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EXIT(
            {
                AtomicFile::setBeforeRenameHookForTesting([](const std::string&) -> bool { _exit(9); });
                m.saveDeviceList();
            },
            ::testing::ExitedWithCode(9), "");
    }
    const fs::path folder = fs::path(m.storePath()).parent_path();
    auto copies = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += e.path().filename().string().rfind(".devices.plist.", 0) == 0;
        return n;
    };
    // Three interrupted saves leave three copies, so each save uses its own temporary name.
    ASSERT_EQ(copies(), 3);
    QvDeviceManager back(*files);
    back.readDeviceList();
    // Reading removes every leftover copy and still loads the store written before the
    // interruptions.
    EXPECT_EQ(copies(), 0);
    ASSERT_EQ(back.countOfDevices(), 1u);
    EXPECT_EQ(back.objectInDevicesAtIndex(0)->password.value(), "hunter2");
}

TEST_F(DeviceManagerTest, ASaveInterruptedBeforeTheRenameLeavesTheOldStore) {
    GTEST_FLAG_SET(death_test_style, "fast");
    QvDeviceManager m(*files);
    m.addDevice(makeDevice("Old", 1, "10.0.0.1", 1, ""));
    ASSERT_TRUE(m.saveDeviceList());
    const std::string before = readAll(m.storePath());
    m.addDevice(makeDevice("New", 1, "10.0.0.2", 1, ""));
    // The child dies before the rename, so the store keeps the bytes from before the second device
    // was added.
    EXPECT_EXIT(
        {
            AtomicFile::setBeforeRenameHookForTesting([](const std::string&) -> bool { _exit(9); });
            m.saveDeviceList();
        },
        ::testing::ExitedWithCode(9), "");
    EXPECT_EQ(readAll(m.storePath()), before);
    QvDeviceManager back(*files);
    back.readDeviceList();
    ASSERT_EQ(back.countOfDevices(), 1u);
    EXPECT_EQ(back.objectInDevicesAtIndex(0)->name.value(), "Old");

    // A save that fails outright says so and also keeps the old store.
    AtomicFile::setBeforeRenameHookForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(m.saveDeviceList());
    AtomicFile::setBeforeRenameHookForTesting(nullptr);
    EXPECT_EQ(readAll(m.storePath()), before);
    EXPECT_TRUE(m.saveDeviceList());
}

namespace {

// One record of the old binary list.
void oldRecord(ByteWriter& w, const std::string& name, const std::string& address, uint32_t port,
               const std::string& user, const std::string& password, uint32_t channels, const std::string& photoFolder,
               const std::string& recordFolder) {
    // With each text taking its given width, a record is 128 × 4 + 4 + 4 + 260 + 264 = 1044 bytes.
    // The assert compares that with kOldRecordSize.
    size_t start = w.size();
    w.fixedText(name, 128).fixedText(address, 128).u32le(port).fixedText(user, 128).fixedText(password, 128);
    w.u32le(channels).fixedText(photoFolder, 260).fixedText(recordFolder, 264);
    // ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(w.size() - start, QvDeviceManager::kOldRecordSize);
}

}  // namespace

TEST_F(DeviceManagerTest, OldBinaryListMigratesWithItsMediaFolders) {
    QvDeviceManager m(*files);
    const std::string docs = files->documentationPath();
    // Media for the first record sits under the old photo and record folder names that the record
    // gives.
    writeAll(docs + "/image/oldphotos1/1/a.png", "png");
    writeAll(docs + "/Records/oldrecords1/2/b.mp4", "mp4");
    ByteWriter w;
    // One leading byte precedes the records. Other tests use 0 here and migrate just the same.
    w.u8(0x5A);
    oldRecord(w, "Front door", "192.0.2.10", 5008, "admin", "secret", 4, "oldphotos1", "oldrecords1");
    // Folder names that do not exist still let the device migrate.
    oldRecord(w, "Garage", "192.0.2.11", 5009, "user", "pw", 1, "missing", "missing");
    w.zeros(100);  // a trailing piece shorter than a record is ignored
    writeAll(m.oldListPath(), std::string(reinterpret_cast<const char*>(w.data()), w.size()));

    m.readDeviceList();
    ASSERT_EQ(m.countOfDevices(), 2u);
    auto d = m.objectInDevicesAtIndex(0);
    EXPECT_EQ(d->name.value(), "Front door");
    EXPECT_EQ(d->address.value(), "192.0.2.10");
    EXPECT_EQ(d->mediaPort.load(), 5008u);
    EXPECT_EQ(d->userName.value(), "admin");
    EXPECT_EQ(d->password.value(), "secret");
    EXPECT_EQ(d->channelNum.load(), 4);
    EXPECT_EQ(d->deviceConType.load(), 1) << "old devices are reached by address";
    // The old folders are moved under the device's name in the photo and record roots, keeping
    // their subfolders.
    EXPECT_EQ(readAll(files->photoPath() + "/Front door/1/a.png"), "png");
    EXPECT_EQ(readAll(files->recordPath() + "/Front door/2/b.mp4"), "mp4");
    EXPECT_FALSE(fs::exists(docs + "/image/oldphotos1"));
    EXPECT_FALSE(fs::exists(m.oldListPath())) << "deleted once saved";

    // The migrated list is already in the store.
    QvDeviceManager back(*files);
    // A new manager reads the migrated devices from the store, with no old list left.
    back.readDeviceList();
    ASSERT_EQ(back.countOfDevices(), 2u);
    EXPECT_EQ(back.objectInDevicesAtIndex(1)->name.value(), "Garage");
}

TEST_F(DeviceManagerTest, MigrationKeepsTheCurrentStoreAndSkipsDuplicates) {
    {
        QvDeviceManager current(*files);
        current.addDevice(makeDevice("Front door", 0, "", 0, "UID-1"));
        current.addDevice(makeDevice("Kitchen", 1, "192.0.2.20", 80, ""));
        ASSERT_TRUE(current.saveDeviceList());
    }
    QvDeviceManager m(*files);
    ByteWriter w;
    w.u8(0);
    // Front door clashes by name and Porch clashes with Kitchen by address and port, so only Shed
    // is added. It goes after the store's devices.
    oldRecord(w, "Front door", "192.0.2.10", 5008, "a", "b", 1, "", "");  // same name
    oldRecord(w, "Porch", "192.0.2.20", 80, "a", "b", 1, "", "");         // same address and port
    oldRecord(w, "Shed", "192.0.2.30", 80, "a", "b", 1, "", "");
    writeAll(m.oldListPath(), std::string(reinterpret_cast<const char*>(w.data()), w.size()));
    m.readDeviceList();
    std::vector<std::string> names;
    for (const auto& d : m.devices()) names.push_back(d->name.value());
    EXPECT_EQ(names, (std::vector<std::string>{"Front door", "Kitchen", "Shed"}));
    // The Front door kept is the store's entry, with its udid, not the old record.
    EXPECT_EQ(m.objectInDevicesAtIndex(0)->udid.value(), "UID-1");
    EXPECT_FALSE(fs::exists(m.oldListPath()));
}

TEST_F(DeviceManagerTest, MigrationEdgeCases) {
    // Only the leading byte: nothing to add, the file goes, the store is not read.
    {
        QvDeviceManager m(*files);
        // A file holding only the leading byte has no records.
        writeAll(m.oldListPath(), std::string(1, '\0'));
        m.readDeviceList();
        EXPECT_EQ(m.countOfDevices(), 0u);
        EXPECT_FALSE(fs::exists(m.oldListPath()));
        // The store now exists: the empty migrated list was saved before the old list was deleted.
        EXPECT_TRUE(fs::exists(m.storePath()));
    }
    // A store that cannot be written: the old list is kept for the next start.
    {
        fs::remove(files->configPath() + "/devices.plist");
        // A folder with a file inside at the store path makes the migration's save fail.
        fs::create_directories(files->configPath() + "/devices.plist/blocker");
        QvDeviceManager m(*files);
        ByteWriter w;
        w.u8(0);
        oldRecord(w, "Cam", "192.0.2.1", 1, "", "", 1, "", "");
        writeAll(m.oldListPath(), std::string(reinterpret_cast<const char*>(w.data()), w.size()));
        m.readDeviceList();
        // The migrated device is still in the list, even though it could not be saved.
        EXPECT_EQ(m.countOfDevices(), 1u);
        EXPECT_TRUE(fs::exists(m.oldListPath())) << "not deleted: the save failed";
        // Clears the folder so the next block can save.
        fs::remove_all(files->configPath() + "/devices.plist");
    }
    // Names from the old file never move folders outside the media roots.
    {
        // A file outside the media roots that must survive the migration.
        writeAll(dir.path() + "/outside/keep.txt", "keep");
        writeAll(files->documentationPath() + "/image/ok/1/p.png", "p");
        QvDeviceManager m(*files);
        ByteWriter w;
        w.u8(0);
        // A name of ".." would send the move of "ok" out of the photo root, so the folder stays
        // where it was.
        oldRecord(w, "..", "192.0.2.1", 1, "", "", 1, "ok", "ok");
        // Folder names that climb out of the old roots are not followed.
        oldRecord(w, "Evil", "192.0.2.2", 1, "", "", 1, "../../outside", "../../outside");
        oldRecord(w, "bad\xff", "192.0.2.3", 1, "", "", 1, "", "");
        writeAll(m.oldListPath(), std::string(reinterpret_cast<const char*>(w.data()), w.size()));
        m.readDeviceList();
        // All three devices are added; only the unsafe folder moves are refused.
        EXPECT_EQ(m.countOfDevices(), 3u);
        // The invalid 0xFF byte is replaced by U+FFFD.
        EXPECT_EQ(m.objectInDevicesAtIndex(2)->name.value(), "bad\xef\xbf\xbd") << "stored as well-formed UTF-8";
        EXPECT_TRUE(fs::exists(dir.path() + "/outside/keep.txt"));
        EXPECT_TRUE(fs::exists(files->documentationPath() + "/image/ok/1/p.png"));
        EXPECT_FALSE(fs::exists(files->photoPath() + "/Evil"));
    }
}

TEST_F(DeviceManagerTest, DemoDevice) {
    Config::shared().demoDeviceAddress = "demo.test";
    QvDeviceManager m(*files);
    // Each call adds the demo device again.
    m.setDefaultDevice();
    m.setDefaultDevice();  // no duplicate test
    ASSERT_EQ(m.countOfDevices(), 2u);
    auto d = m.objectInDevicesAtIndex(0);
    EXPECT_EQ(d->name.value(), "Demo");
    EXPECT_EQ(d->address.value(), "demo.test");
    EXPECT_EQ(d->mediaPort.load(), 5008u);
    EXPECT_EQ(d->userName.value(), "admin");
    EXPECT_EQ(d->password.value(), "470285");
    EXPECT_EQ(d->channelNum.load(), 4);
    EXPECT_EQ(d->encryptType.load(), 0);
}

TEST_F(DeviceManagerTest, ListIsSafeToUseFromSeveralThreads) {
    QvDeviceManager m(*files);
    std::vector<std::thread> threads;
    // Four threads add 100 uniquely named devices each and remove those with i divisible by 3.
    // That is 34 of 100 (0, 3, …, 99), leaving 66 per thread.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&m, t] {
            for (int i = 0; i < 100; ++i) {
                auto d = makeDevice("d" + std::to_string(t) + "-" + std::to_string(i), 0, "", 0,
                                    "u" + std::to_string(t) + "-" + std::to_string(i));
                EXPECT_TRUE(m.addDevice(d));
                if (i % 3 == 0) {
                    EXPECT_TRUE(m.removeDevice(d));
                }
            }
        });
    }
    // A fifth thread flips isOnLine on listed devices, looks one up and saves, all while the
    // others add and remove.
    threads.emplace_back([&m] {
        for (int i = 0; i < 200; ++i) {
            for (const auto& d : m.devices()) d->isOnLine = !d->isOnLine;
            m.deviceWithName("d0-5");
            m.saveDeviceList();
        }
    });
    for (auto& th : threads) th.join();
    // 4 × 66 = 264 devices remain.
    EXPECT_EQ(m.countOfDevices(), 4u * 66u);
    ASSERT_TRUE(m.saveDeviceList());
    QvDeviceManager back(*files);
    // The final save and a fresh read agree on the same count.
    back.readDeviceList();
    EXPECT_EQ(back.countOfDevices(), 4u * 66u);
}

TEST_F(DeviceManagerTest, AnOldListThatCannotBeReadLeavesTheStoreInCharge) {
    {
        QvDeviceManager current(*files);
        current.addDevice(makeDevice("Kept", 1, "192.0.2.20", 80, ""));
        ASSERT_TRUE(current.saveDeviceList());
    }
    QvDeviceManager m(*files);
    // Something named like the old list that cannot be read as a file.
    fs::create_directories(m.oldListPath() + "/inside");
    EXPECT_FALSE(m.loadOldList());
    // The read then falls back to the store. The folder is left in place.
    m.readDeviceList();
    ASSERT_EQ(m.countOfDevices(), 1u);
    EXPECT_EQ(m.objectInDevicesAtIndex(0)->name.value(), "Kept");
    EXPECT_TRUE(fs::exists(m.oldListPath() + "/inside"));
}
