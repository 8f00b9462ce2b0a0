// The UDT module as the programs load it: found in the build tree's
// lib/lumora, its plain calls carrying a link on loopback, and the reasons
// it cannot be had.
#include "platform/net/UdtLibrary.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace lumora {
namespace {

using test::TempDir;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(UdtLibrary, TheModuleOfTheBuildTreeCarriesALinkThroughItsPlainCalls) {
    const UdtLibrary& udt = UdtLibrary::get();
    ASSERT_TRUE(udt.loaded()) << udt.error();
    EXPECT_TRUE(endsWith(udt.path(), "/lib/lumora/lumora-udt.so")) << udt.path();
    ASSERT_EQ(udt.startup(), 0);

    const int listener = udt.socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0) << udt.lastError();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    ASSERT_EQ(udt.bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << udt.lastError();
    int length = sizeof a;
    ASSERT_EQ(udt.getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length), 0);
    ASSERT_NE(a.sin_port, 0);
    ASSERT_EQ(udt.listen(listener, 4), 0) << udt.lastError();
    auto accepted = std::async(std::launch::async, [&] {
        sockaddr_in peer{};
        int peerLength = sizeof peer;
        return udt.accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    });

    const int client = udt.socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // Options of each kind: an int, a bool, linger; a number of no option is refused.
    EXPECT_EQ(udt.setOption(client, LUMORA_UDT_FC, 1024), 0) << udt.lastError();
    EXPECT_EQ(udt.setOption(client, LUMORA_UDT_REUSEADDR, 1), 0) << udt.lastError();
    EXPECT_EQ(udt.setLinger(client, 1, 1), 0) << udt.lastError();
    EXPECT_EQ(udt.setOption(client, 999, 1), -1);
    ASSERT_EQ(udt.connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << udt.lastError();
    const int server = accepted.get();
    ASSERT_GE(server, 0) << udt.lastError();

    const std::string hello = "hello over udt";
    ASSERT_EQ(udt.send(client, hello.data(), static_cast<int>(hello.size())), static_cast<int>(hello.size()));
    std::vector<char> buffer(64);
    const int n = udt.recv(server, buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_EQ(n, static_cast<int>(hello.size())) << udt.lastError();
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(n)), hello);

    // A receive that times out is told as a time-out, with the library's words.
    ASSERT_EQ(udt.setOption(client, LUMORA_UDT_RCVTIMEO, 20), 0);
    EXPECT_EQ(udt.recv(client, buffer.data(), static_cast<int>(buffer.size())), -1);
    EXPECT_EQ(udt.lastErrorTimedOut(), 1);
    EXPECT_FALSE(udt.lastError().empty());
    // A socket that is gone fails, and is no time-out.
    EXPECT_EQ(udt.close(server), 0);
    EXPECT_EQ(udt.send(server, hello.data(), static_cast<int>(hello.size())), -1);
    EXPECT_EQ(udt.lastErrorTimedOut(), 0);
    EXPECT_NE(udt.lastErrorCode(), 0);

    udt.close(client);
    udt.close(listener);
    udt.cleanup();
}

// A module that cannot be had is named with the reason, and the calls stay null.
TEST(UdtLibrary, AModuleThatCannotBeHadIsToldWithTheReason) {
    TempDir dir;
    const std::string missing = dir.file("none/lumora-udt.so");
    const std::string alsoMissing = dir.file("other/lumora-udt.so");
    const std::string text = dir.file("lumora-udt.so");
    std::ofstream(text) << "not a library\n";
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::fclose), &info), 0);
    const std::string otherLibrary = info.dli_fname;  // the C library: no module of ours

    const struct {
        std::vector<std::string> paths;
        std::string error;  // what the error starts with
    } cases[] = {
        {{missing, alsoMissing}, "cannot find lumora-udt.so in " + missing + ", " + alsoMissing},
        {{}, "cannot find lumora-udt.so in any folder"},
        {{missing, text}, text + " cannot be loaded: "},
        {{otherLibrary}, otherLibrary + " has no lumora_udt_version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto udt = UdtLibrary::loadFrom(c.paths);
        EXPECT_FALSE(udt->loaded());
        EXPECT_EQ(udt->error().substr(0, c.error.size()), c.error);
        EXPECT_EQ(udt->socket, nullptr);
        EXPECT_EQ(udt->recv, nullptr);
        EXPECT_EQ(udt->lastError(), udt->error());
    }
    // The first file of the list that exists is the one loaded.
    std::vector<std::string> paths{missing};
    for (const std::string& p : UdtLibrary::candidates()) paths.push_back(p);
    const auto found = UdtLibrary::loadFrom(paths);
    EXPECT_TRUE(found->loaded()) << found->error();
    EXPECT_TRUE(endsWith(found->path(), "/lib/lumora/lumora-udt.so")) << found->path();
}

}  // namespace
}  // namespace lumora
