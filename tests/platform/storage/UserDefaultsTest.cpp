/*
 * Tests a key-value preferences store kept in a plist file. Values written through one instance
 * are read back by a new instance on the same path. The standard instance follows the configured
 * data root. A file that cannot be parsed is moved to path + ".bad" and the store starts empty.
 * Temporary copies left by an interrupted save are removed on loading, and the preferred-languages
 * key falls back to the locale environment.
 */
#include "platform/storage/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Config.h"
#include "platform/storage/AtomicFile.h"
#include "support/HostileStores.h"
#include "support/TempDir.h"

namespace lumora {
namespace {

TEST(UserDefaults, ValuesPersistAcrossInstances) {
    test::TempDir dir;
    // The Preferences folder does not exist yet, so the first setter must create it.
    std::string path = dir.file("Preferences/UserDefaults.plist");  // folder made on first write
    {
        // The instance is destroyed at the end of this scope, so everything below is read back
        // from the file.
        UserDefaults d(path);
        EXPECT_FALSE(d.boolForKey("firstStart1"));
        EXPECT_FALSE(d.stringForKey("appversion").has_value());
        EXPECT_TRUE(d.setBool("firstStart1", true));
        EXPECT_TRUE(d.setString("appversion", "1.0"));
        EXPECT_TRUE(d.setInteger("launches", -7));
        EXPECT_TRUE(d.setStringArray("list", {"a", "", "c"}));
        EXPECT_TRUE(d.setString("gone", "x"));
        EXPECT_TRUE(d.removeObjectForKey("gone"));
    }
    UserDefaults d(path);
    EXPECT_TRUE(d.boolForKey("firstStart1"));
    EXPECT_EQ(d.stringForKey("appversion"), "1.0");
    EXPECT_EQ(d.integerForKey("launches"), -7);
    // An integer read as a bool is true here: -7 is nonzero.
    EXPECT_TRUE(d.boolForKey("launches"));
    EXPECT_EQ(d.stringArrayForKey("list"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_FALSE(d.hasKey("gone"));
    // A value of another kind reads as missing.
    EXPECT_FALSE(d.stringForKey("launches").has_value());
    // A string read as an array gives an empty vector, not a one-element list.
    EXPECT_TRUE(d.stringArrayForKey("appversion").empty());
}

// The standard store is that of the data root as configured when asked
// for: a changed root's store is read, nothing of the earlier one is kept,
// and without a root nothing is written anywhere.
TEST(UserDefaults, TheStandardStoreFollowsTheDataRoot) {
    test::TempDir first, second;
    // standardUserDefaults() consults the root on each call, so changing it here changes which
    // file is used.
    Config::shared().dataRoot = first.path();
    EXPECT_TRUE(UserDefaults::standardUserDefaults().setString("openTime", "3"));
    EXPECT_TRUE(std::filesystem::exists(first.file("Preferences/UserDefaults.plist")));

    Config::shared().dataRoot = second.path();
    UserDefaults& now = UserDefaults::standardUserDefaults();
    EXPECT_EQ(now.path(), second.file("Preferences/UserDefaults.plist"));
    EXPECT_FALSE(now.hasKey("openTime"));

    // Back on the first root, the value comes from the file written at the start, since the second
    // store kept nothing of it.
    Config::shared().dataRoot = first.path();
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("openTime"), "3");

    // With an empty root the standard store has an empty path and is backed by no file.
    Config::shared().dataRoot.clear();
    EXPECT_EQ(UserDefaults::standardUserDefaults().path(), "");
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("openTime"));
}

TEST(UserDefaults, UnreadableStoreStartsEmptyAndIsReplacedOnWrite) {
    test::TempDir dir;
    std::string path = dir.file("defaults.plist");
    std::ofstream(path) << "garbage";
    UserDefaults d(path);
    EXPECT_FALSE(d.hasKey("firstStart1"));
    EXPECT_TRUE(d.setBool("firstStart1", true));
    // A fresh instance sees the key, so the write replaced the garbage file rather than failing on
    // it.
    EXPECT_TRUE(UserDefaults(path).boolForKey("firstStart1"));
}

TEST(UserDefaults, HostileStoreIsKeptAsideAndStartsEmpty) {
    test::TempDir dir;
    std::string path = dir.file("defaults.plist");
    for (const char* name : {"deep.plist", "nul-key.plist"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(LUMORA_TEST_DATA_DIR "/hostile/") + name, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ofstream(path, std::ios::binary) << bytes;
        UserDefaults d(path);
        EXPECT_FALSE(d.hasKey("name"));
        // The unparsable bytes must survive unchanged in path + ".bad", and the store still starts
        // without "name".
        std::ifstream aside(path + ".bad", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()), bytes);
        EXPECT_TRUE(d.setBool("firstStart1", true));
        EXPECT_TRUE(UserDefaults(path).boolForKey("firstStart1"));
    }
}

// Run in a child: the file crashed every start inside libplist.
TEST(UserDefaults, NestingHiddenInAttributesIsKeptAsideWithoutACrash) {
    // The "fast" death-test style forks and runs the statement in the child, so a crash while
    // parsing fails the test instead of ending the run.
    GTEST_FLAG_SET(death_test_style, "fast");
    test::TempDir dir;
    const std::string path = dir.file("defaults.plist");
    const std::string bytes = test::quotedAttributeNesting();
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EXIT(
        {
            UserDefaults d(path);
            _exit(d.hasKey("a") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    // The child moved the file aside: its bytes are in path + ".bad" and no file is left at path.
    std::ifstream aside(path + ".bad", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()), bytes);
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(UserDefaults, CopiesLeftByInterruptedSavesAreRemovedOnLoading) {
    GTEST_FLAG_SET(death_test_style, "fast");
    test::TempDir dir;
    const std::string path = dir.file("defaults.plist");
    ASSERT_TRUE(UserDefaults(path).setString("account", "old"));
    // The hook exits with 9 just before the rename, so the new value is left in a temporary copy
    // and the file itself still holds "old".
    EXPECT_EXIT(
        {
            UserDefaults d(path);
            AtomicFile::setBeforeRenameHookForTesting([](const std::string&) -> bool { _exit(9); });
            d.setString("account", "new");
        },
        ::testing::ExitedWithCode(9), "");
    // rfind(prefix, 0) == 0 tests for the prefix, counting the save's temporary copies in the
    // folder.
    auto copies = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            n += e.path().filename().string().rfind(".defaults.plist.", 0) == 0;
        return n;
    };
    ASSERT_EQ(copies(), 1);
    // Loading keeps the committed "old" value and deletes the leftover copy.
    UserDefaults d(path);
    EXPECT_EQ(d.stringForKey("account"), "old");
    EXPECT_EQ(copies(), 0);
}

// The cases expect the charset after '.' and the modifier after '@' to be dropped. zh_CN and zh_SG
// become zh-Hans, zh_TW and zh_HK keep their region, and C, POSIX, C.UTF-8 and the empty locale
// give en.
TEST(UserDefaults, PreferredLanguagesFromTheLocale) {
    struct Case {
        const char* locale;
        const char* language;
    } cases[] = {
        {"zh_CN.UTF-8", "zh-Hans"}, {"zh_SG", "zh-Hans"}, {"zh_TW.UTF-8", "zh-TW"}, {"zh_HK.Big5", "zh-HK"},
        {"de_DE@euro", "de-DE"},    {"fr", "fr"},         {"C", "en"},              {"POSIX", "en"},
        {"", "en"},                 {"C.UTF-8", "en"},
    };
    for (const auto& c : cases) EXPECT_EQ(UserDefaults::languageForLocale(c.locale), c.language) << c.locale;

    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "zh_TW.UTF-8", 1);
    // An empty path gives a store with no file; with kAppleLanguages unset, the languages come
    // from the environment, here LANG alone after the other variables were cleared.
    UserDefaults memory("");
    EXPECT_EQ(memory.stringArrayForKey(UserDefaults::kAppleLanguages), std::vector<std::string>{"zh-TW"});
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);  // wins over LANG
    EXPECT_EQ(memory.stringArrayForKey(UserDefaults::kAppleLanguages).front(), "zh-Hans");
    ::setenv("LANGUAGE", "fr_FR:en", 1);  // a priority list wins when a locale is set
    // LANGUAGE is a colon-separated list read in order, each entry mapped like a locale: fr_FR
    // becomes fr-FR.
    EXPECT_EQ(memory.stringArrayForKey(UserDefaults::kAppleLanguages), (std::vector<std::string>{"fr-FR", "en"}));
    // A stored list wins over the environment.
    memory.setStringArray(UserDefaults::kAppleLanguages, {"zh-Hans"});
    // Once a list is stored under kAppleLanguages, it is returned instead of the environment's.
    EXPECT_EQ(memory.stringArrayForKey(UserDefaults::kAppleLanguages).front(), "zh-Hans");
}

}  // namespace
}  // namespace lumora
