/*
 * Tests ConfigFile::parse, which reads key = value text into a Config and returns one problem
 * string per bad line, and ConfigFile::load and Config::loadFile, which read a file from disk.
 * Each problem starts with the name given for the file and the line number, then quotes the bad
 * text with control characters written out as escapes. When any line is bad, none of the file's
 * lines are applied, so the Config keeps the values it started with. loadFile prints the same
 * problems on standard error and returns false.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Config.h"
#include "platform/ConfigFile.h"
#include "platform/text/PrintableText.h"
#include "support/TempDir.h"

using namespace lumora;

namespace {

// Puts each problem on its own line, so a failed expectation shows all of them and not just their
// count.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += s + "\n";
    return out;
}

}  // namespace

// Only a line whose first non-blank character is # or ; is a comment; inside a value both stay. A
// trailing carriage return and a leading tab are trimmed, an empty value is kept for a key that
// allows it, and the last line needs no newline.
TEST(ConfigFile, ValuesKeepHashAndSemicolonAndBlanksAroundAreTrimmed) {
    Config cfg;
    auto problems = ConfigFile::parse(
        "# comment\n"
        "  ; another comment\n"
        "\n"
        "relayHost1 = hub#1.example\n"
        "externalAddressUrl=http://ip.example/#frag ; still value\r\n"
        "\tlanLocalPort = 0\n"
        "cellularInterfaces =\n"
        "webPageTimeout = 45.5\n"
        "timeScale = 0.05",
        "c.conf", cfg);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    EXPECT_EQ(cfg.relayHosts[0], "hub#1.example");
    EXPECT_EQ(cfg.externalAddressUrl, "http://ip.example/#frag ; still value");
    EXPECT_EQ(cfg.lanLocalPort, 0);
    EXPECT_EQ(cfg.cellularInterfaces, "");
    // The doubles are compared exactly, so the text must parse to the same value that the literal
    // 45.5 or 0.05 gives.
    EXPECT_EQ(cfg.webPageTimeout, 45.5);
    EXPECT_EQ(cfg.timeScale, 0.05);
}

// For each key the full message is spelled out once, and its later cases check only the start,
// since the range and the quoted value follow.
TEST(ConfigFile, EachBadLineIsNamedWithItsProblemAndNothingIsApplied) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"timeScale = inf\n", "c.conf:1: timeScale must be a number from 0.01 to 100, not \"inf\""},
        // Below this every live view ends before its login reply.
        {"timeScale = 0.001\n", "c.conf:1: timeScale must be a number from 0.01 to 100, not \"0.001\""},
        {"timeScale = 0.005\n", "c.conf:1: timeScale must be a number"},
        {"timeScale = nan\n", "c.conf:1: timeScale must be a number"},
        {"timeScale = 1e10\n", "c.conf:1: timeScale must be a number"},
        {"timeScale = 1e-300\n", "c.conf:1: timeScale must be a number"},
        {"timeScale = -1\n", "c.conf:1: timeScale must be a number"},
        {"timeScale = 0\n", "c.conf:1: timeScale must be a number"},
        {"timeScale = 1x\n", "c.conf:1: timeScale must be a number"},
        {"webPageTimeout = -1\n", "c.conf:1: webPageTimeout must be a number of seconds from 0 to 3600, not \"-1\""},
        {"webPageTimeout = 1e9\n", "c.conf:1: webPageTimeout must be a number of seconds"},
        {"webPageTimeout = nan\n", "c.conf:1: webPageTimeout must be a number of seconds"},
        {"webPageTimeout = 30s\n", "c.conf:1: webPageTimeout must be a number of seconds"},
        {"\n\nrelayTcpPort = 70000\n", "c.conf:3: relayTcpPort must be a port number from 1 to 65535, not \"70000\""},
        {"relayUdpPort = 0\n", "c.conf:1: relayUdpPort must be a port number from 1 to 65535"},
        {"lanPort = -1\n", "c.conf:1: lanPort must be a port number"},
        {"lanLocalPort = 99999999999999999999\n", "c.conf:1: lanLocalPort must be a port number from 0 to 65535"},
        {"lanPort = 12 34\n", "c.conf:1: lanPort must be a port number"},
        {"# x\nnoSuchKey = 1\n", "c.conf:2: unknown key \"noSuchKey\""},
        {"noequals\n", "c.conf:1: expected \"key = value\""},
        {" = 3\n", "c.conf:1: no key before \"=\""},
        {"[server]\n", "c.conf:1: sections are not used in this file"},
        {"pushHost = a\npushHost = b\n", "c.conf:2: \"pushHost\" is given a second time"},
        {"pushHost =\n", "c.conf:1: pushHost needs a value"},
        {"audioBackend = jack\n", "c.conf:1: audioBackend must be pulse, alsa or null"},
        {"lanGroup = 999.1.1.1\n", "c.conf:1: lanGroup must be an IPv4 address such as 235.10.10.10, not \"999.1.1.1\""},
        {"lanGroup = 235.10.10\n", "c.conf:1: lanGroup must be an IPv4 address"},
        {"lanGroup = lan.example\n", "c.conf:1: lanGroup must be an IPv4 address"},
        {"lanGroup = 0.0.0.0\n", "c.conf:1: lanGroup must be an IPv4 address"},
        {"reachabilityHost = www.example .com\n",
         "c.conf:1: reachabilityHost must be a host name without blanks or control characters, not \"www.example .com\""},
        {"reachabilityHost = www.\x01example.com\n", "c.conf:1: reachabilityHost must be a host name without blanks"},
        {"reachabilityHost = www\texample.com\n", "c.conf:1: reachabilityHost must be a host name without blanks"},
        {"relayHost3 = hub 3.example\n", "c.conf:1: relayHost3 must be a host name without blanks"},
        {"pushHost = push.example\x7f\n", "c.conf:1: pushHost must be a host name without blanks"},
        {"# art\n\nresourceDir = /nonexistent/lumora-resources\n",
         "c.conf:3: resourceDir must name an existing folder, not \"/nonexistent/lumora-resources\""},
        {"resourceDir = " LUMORA_TEST_DATA_DIR "/clip.h264\n", "c.conf:1: resourceDir must name an existing folder"},
    };
    for (const auto& c : cases) {
        Config cfg;
        auto problems = ConfigFile::parse(c.text, "c.conf", cfg);
        // rfind with position 0 can only match at the very start, so this is a prefix test on the
        // one problem expected per case.
        ASSERT_EQ(problems.size(), 1u) << c.text << joined(problems);
        EXPECT_EQ(problems[0].rfind(c.message, 0), 0u) << problems[0];
    }
    // Good lines before a bad one are not applied either.
    Config cfg;
    // The first two entries are good, bogus is an unknown key and lanPort = 0 is outside 1 to
    // 65535, so parsing goes on past the first bad line and reports both.
    auto problems = ConfigFile::parse("relayTcpPort = 40000\ntimeScale = 0.01\nbogus = 1\nlanPort = 0\n", "c.conf", cfg);
    EXPECT_EQ(problems.size(), 2u) << joined(problems);
    // Neither good entry was applied: relayTcpPort still holds a fresh Config's value and
    // timeScale is still 1.0, not 0.01.
    EXPECT_EQ(cfg.relayTcpPort, 28622);
    EXPECT_EQ(cfg.timeScale, 1.0);
}

// What a problem quotes from the file reaches a terminal: control characters
// are written out, never sent as they are. Host names with the line, next-line
// and direction characters are refused with the other control characters,
// and so are dotted addresses out of range.
TEST(ConfigFile, ProblemsWriteControlCharactersOutAndHostsRefuseThem) {
    // The shared middle of every host-name message; these cases compare the whole problem text,
    // not only a prefix.
    const std::string blanks = " must be a host name without blanks or control characters, not ";
    struct Case {
        std::string text;
        std::string name;
        std::string message;
    } cases[] = {
        {"relayHost1 = hub\x1b[31m.example\n", "c.conf", "c.conf:1: relayHost1" + blanks + "\"hub\\x1b[31m.example\""},
        {"pushHost = push\xC2\x85.example\n", "c.conf", "c.conf:1: pushHost" + blanks + "\"push\\u0085.example\""},
        {"reachabilityHost = www\xE2\x80\xA8x.example\n", "c.conf",
         "c.conf:1: reachabilityHost" + blanks + "\"www\\u2028x.example\""},
        {"demoDeviceAddress = moc.\xE2\x80\xAE" "example\n", "c.conf",
         "c.conf:1: demoDeviceAddress" + blanks + "\"moc.\\u202eexample\""},
        {"pushAlarmUidHost = alarm\xFF\n", "c.conf", "c.conf:1: pushAlarmUidHost" + blanks + "\"alarm\\xff\""},
        {"relayHost2 = 999.1.1.1\n", "c.conf",
         "c.conf:1: relayHost2 must be a host name or an IPv4 address such as 10.0.0.1, not \"999.1.1.1\""},
        {"demoDeviceAddress = 10.0.0\n", "c.conf",
         "c.conf:1: demoDeviceAddress must be a host name or an IPv4 address such as 10.0.0.1, not \"10.0.0\""},
        {"timeScale = 1\x1b[2J\n", "c.conf",
         "c.conf:1: timeScale must be a number from 0.01 to 100, not \"1\\x1b[2J\""},
        {"webPageTimeout = \x1b]0;owned\x07\n", "c.conf",
         "c.conf:1: webPageTimeout must be a number of seconds from 0 to 3600, not \"\\x1b]0;owned\\x07\""},
        {"relayTcpPort = 8\xC2\x9B" "0\n", "c.conf",
         "c.conf:1: relayTcpPort must be a port number from 1 to 65535, not \"8\\u009b0\""},
        {"audioBackend = \x1b[5mjack\n", "c.conf",
         "c.conf:1: audioBackend must be pulse, alsa or null, not \"\\x1b[5mjack\""},
        {"lanGroup = 1.2.3.4\x1b\n", "c.conf",
         "c.conf:1: lanGroup must be an IPv4 address such as 235.10.10.10, not \"1.2.3.4\\x1b\""},
        {"resourceDir = /no\x1b[1mwhere\n", "c.conf",
         "c.conf:1: resourceDir must name an existing folder, not \"/no\\x1b[1mwhere\""},
        {"no\x1bSuchKey = 1\n", "c.conf", "c.conf:1: unknown key \"no\\x1bSuchKey\""},
        {"bogus = 1\n", "evil\x1b[2J.conf", "evil\\x1b[2J.conf:1: unknown key \"bogus\""},
    };
    for (const Case& c : cases) {
        // The input is traced escaped, so a failure report does not itself send the case's control
        // characters to the terminal.
        SCOPED_TRACE(PrintableText::escaped(c.text));
        Config cfg;
        auto problems = ConfigFile::parse(c.text, c.name, cfg);
        ASSERT_EQ(problems.size(), 1u) << PrintableText::escaped(joined(problems));
        EXPECT_EQ(problems[0], c.message);
        // Checks the problem with PrintableText's own rule as well, apart from the expected
        // string.
        EXPECT_FALSE(PrintableText::hasControls(problems[0]));
    }
    // A key given twice is quoted the same way.
    Config cfg;
    // One problem per line; the second line is reported as a repeat and not as unknown, and the
    // key is quoted escaped.
    auto twice = ConfigFile::parse("k\x1b = 1\nk\x1b = 2\n", "c.conf", cfg);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[1], "c.conf:2: \"k\\x1b\" is given a second time");
    // Host names and addresses that are fine stay fine.
    for (const char* host : {"hub-1.example", "127.0.0.1", "0.0.0.0", "255.255.255.255", "b\xC3\xBC" "cher.example",
                             "1.2.3.4.example", "xn--bcher-kva.example"}) {
        Config fine;
        auto none = ConfigFile::parse(std::string("relayHost1 = ") + host + "\n", "c.conf", fine);
        EXPECT_TRUE(none.empty()) << joined(none);
        EXPECT_EQ(fine.relayHosts[0], host);
    }
}

TEST(ConfigFile, CheckedValuesThatAreFineAreTaken) {
    test::TempDir dir;
    Config cfg;
    // lanGroup takes a loopback address, reachabilityHost may carry a :port, resourceDir names an
    // existing temporary folder, and timeScale at exactly 0.01 sits on the lower bound, which is
    // inclusive.
    auto problems = ConfigFile::parse("lanGroup = 127.0.0.15\nresourceDir = " + dir.path() +
                                          "\nreachabilityHost = 127.0.0.1:8080\ntimeScale = 0.01\n",
                                      "c.conf", cfg);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    EXPECT_EQ(cfg.lanGroup, "127.0.0.15");
    EXPECT_EQ(cfg.resourceDir, dir.path());
    EXPECT_EQ(cfg.reachabilityHost, "127.0.0.1:8080");
    EXPECT_EQ(cfg.timeScale, 0.01);
}

TEST(ConfigFile, HostileLinesAreRefusedNotCut) {
    Config cfg;
    // The value alone is kMaxLine bytes, so with the key and " = " the line is longer than that.
    std::string longLine = "pushHost = " + std::string(ConfigFile::kMaxLine, 'a') + "\n";
    // The explicit length 15 keeps the embedded NUL and the b after it; built from the literal
    // alone, the string would end at the NUL.
    auto problems = ConfigFile::parse(longLine + std::string("pushHost = a\0b\n", 15), "c.conf", cfg);
    ASSERT_EQ(problems.size(), 2u) << joined(problems);
    EXPECT_EQ(problems[0], "c.conf:1: line longer than 4096 bytes");
    EXPECT_EQ(problems[1], "c.conf:2: line holds a NUL byte");
    // Neither line is cut down into an accepted value: pushHost keeps a fresh Config's value.
    EXPECT_EQ(cfg.pushHost, Config().pushHost);
}

TEST(ConfigFile, AFolderOrAMissingFileIsRefusedByName) {
    test::TempDir dir;
    Config cfg;
    // A folder path gets a problem of its own and not a read error.
    auto folder = ConfigFile::load(dir.path(), cfg);
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_EQ(folder[0], dir.path() + ": is a folder, not a configuration file");
    auto missing = ConfigFile::load(dir.file("none.conf"), cfg);
    ASSERT_EQ(missing.size(), 1u);
    // The reason after "cannot be read: " comes from the system and varies, so only the start is
    // compared.
    EXPECT_EQ(missing[0].rfind(dir.file("none.conf") + ": cannot be read: ", 0), 0u) << missing[0];
}

TEST(ConfigFile, AFileNameWithControlCharactersIsWrittenOut) {
    test::TempDir dir;
    Config cfg;
    // The path does not exist yet, and load must quote it with the escape written out.
    const std::string path = dir.file("gone\x1b[31m.conf");
    auto missing = ConfigFile::load(path, cfg);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind(dir.file("gone\\x1b[31m.conf") + ": cannot be read: ", 0), 0u) << missing[0];
    // Now the file exists under its raw name and holds a direction character before the number, so
    // loadFile fails and its line escapes both the name and the value.
    std::ofstream(path) << "timeScale = \xE2\x80\xAE" "1\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cfg.loadFile(path));
    const std::string err = testing::internal::GetCapturedStderr();
    // loadFile puts "lumora: configuration: " before each problem and a newline after it.
    EXPECT_EQ(err, "lumora: configuration: " + dir.file("gone\\x1b[31m.conf") +
                       ":1: timeScale must be a number from 0.01 to 100, not \"\\u202e1\"\n");
}

TEST(ConfigFile, LoadFilePrintsFileLineAndProblemOnStandardError) {
    test::TempDir dir;
    {
        std::ofstream f(dir.file("bad.conf"));
        // The first line is valid; the second is below timeScale's range.
        f << "relayHost1 = 127.0.0.1\ntimeScale = -0.5\n";
    }
    Config cfg;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cfg.loadFile(dir.file("bad.conf")));
    std::string err = testing::internal::GetCapturedStderr();
    // Only the file, the line and the start of the message are searched for, so the prefix
    // loadFile adds does not matter here.
    EXPECT_NE(err.find(dir.file("bad.conf") + ":2: timeScale must be a number"), std::string::npos) << err;
    // The valid first line was not applied either: relayHosts[0] keeps a fresh Config's value.
    EXPECT_EQ(cfg.relayHosts[0], Config().relayHosts[0]);
}
