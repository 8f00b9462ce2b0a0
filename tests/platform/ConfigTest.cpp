/*
 * Tests Config::loadFile with a good file and a bad one, the time scaling of Config::scaledMs, how
 * Error maps error codes to meanings, and Localization's lookup from the resource folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <netdb.h>

#include "platform/Config.h"
#include "platform/Error.h"
#include "platform/text/Localization.h"
#include "support/TempDir.h"

using namespace lumora;

TEST(Config, FileSetsKnownKeysAndRejectsBadLines) {
    test::TempDir dir;
    {
        std::ofstream f(dir.file("c.conf"));
        f << "# test\nrelayHost2 = 127.0.0.2\nrelayTcpPort=40000\ntimeScale = 0.01\n"
             "webSite = http://127.0.0.1:8080/pages/\nproductName = viewer\nstoreUrl = http://127.0.0.1/app\n"
             "browserCommand = /opt/browser/open url\n"
             "pushAlarmUidHost = 127.0.0.1:8081\npushAlarmAddressHost = 127.0.0.1:8082\n";
    }
    Config cfg;
    EXPECT_TRUE(cfg.loadFile(dir.file("c.conf")));
    EXPECT_EQ(cfg.relayHosts[1], "127.0.0.2");
    EXPECT_EQ(cfg.relayTcpPort, 40000);
    // 2000 ms times 0.01 gives 20.
    EXPECT_EQ(cfg.scaledMs(2000), 20);
    EXPECT_EQ(cfg.webSite, "http://127.0.0.1:8080/pages/");
    EXPECT_EQ(cfg.productName, "viewer");
    EXPECT_EQ(cfg.storeUrl, "http://127.0.0.1/app");
    EXPECT_EQ(cfg.browserCommand, "/opt/browser/open url");
    EXPECT_EQ(cfg.pushAlarmUidHost, "127.0.0.1:8081");
    EXPECT_EQ(cfg.pushAlarmAddressHost, "127.0.0.1:8082");
    // 10 ms at scale 0.01 would be 0.1, yet the result is 1, so this time does not scale down to
    // 0.
    EXPECT_EQ(cfg.scaledMs(10), 1);
    // A day's time-out at the largest scale does not overflow.
    Config slow;
    ASSERT_TRUE(slow.set("timeScale", "81"));
    // 86,400,000 ms times 81 is 6,998,400,000, beyond int's largest value, so the result stops at
    // that maximum and does not wrap.
    EXPECT_EQ(slow.scaledMs(24 * 3600 * 1000), std::numeric_limits<int>::max());
    EXPECT_EQ(slow.scaledMs(1000), 81000);
    {
        std::ofstream f(dir.file("bad.conf"));
        f << "relayTcpPort = 70000\nnoSuchKey = 1\nnoequals\n";
    }
    Config bad;
    EXPECT_FALSE(bad.loadFile(dir.file("bad.conf")));
    // Every line of bad.conf is refused, so relayTcpPort keeps a fresh Config's value.
    EXPECT_EQ(bad.relayTcpPort, 28622);
}

TEST(Error, ClassifiesByMeaningNotByNumber) {
    EXPECT_EQ(Error::posix(ECONNREFUSED).meaning(), ErrorMeaning::Refused);
    EXPECT_EQ(Error::posix(EAGAIN).meaning(), ErrorMeaning::WouldBlock);
    EXPECT_EQ(Error::posix(EINPROGRESS).meaning(), ErrorMeaning::WouldBlock);
    EXPECT_EQ(Error::resolver(EAI_NONAME).meaning(), ErrorMeaning::HostNotFound);
    // Besides its meaning, a resolver error records this domain string.
    EXPECT_EQ(Error::resolver(EAI_NONAME).domain, "kCFStreamErrorDomainNetDB");
    // A domain and code that the classifier does not know fall back to Other.
    EXPECT_EQ(Error("GCDAsyncSocketErrorDomain", 3).meaning(), ErrorMeaning::Other);
    EXPECT_FALSE(Error::posix(ECONNREFUSED).description.empty());
}

TEST(Localization, ShippedTableAndUnknownKeys) {
    // The folder is set on the shared Config before reload, and a key missing from the table comes
    // back unchanged.
    Config::shared().resourceDir = LUMORA_RESOURCE_DIR;
    Localization::reload();
    EXPECT_EQ(Localization::string("OK_BUTTON"), "OK");
    EXPECT_EQ(Localization::string("NO_SUCH_KEY"), "NO_SUCH_KEY");
}
