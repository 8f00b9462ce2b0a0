// The HTTP link of a device connection, against servers on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/link/PUConnection.h"
#include "platform/Config.h"
#include "platform/net/HttpRequest.h"
#include "platform/runloop/RunLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// What the connection tells its owner about its HTTP request.
class HttpRecorder : public PUConnectionDelegate {
public:
    void connectionDidReceiveUrlResponse(PUConnection&, const std::vector<uint8_t>& data) override {
        offMain |= !RunLoop::isMainThread();
        bodies.emplace_back(data.begin(), data.end());
    }
    void connectionDidDisconnect(PUConnection&, const Error& error) override {
        offMain |= !RunLoop::isMainThread();
        errors.push_back(error);
    }
    bool told() const { return !bodies.empty() || !errors.empty(); }

    std::vector<std::string> bodies;
    std::vector<Error> errors;
    bool offMain = false;
};

class PUConnectionHttpTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main(); }  // this thread runs the main loop
    void TearDown() override { Config::shared().timeScale = timeScale_; }

    bool waitTold(const HttpRecorder& rec) { return RunLoop::main().runUntil([&] { return rec.told(); }, 20s); }

private:
    double timeScale_ = Config::shared().timeScale;
};

// A TCP listener on 127.0.0.1 that accepts nothing; answers whether anyone
// has knocked (a connection is waiting in its queue).
struct QuietListener {
    explicit QuietListener(int backlog) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        EXPECT_EQ(::listen(fd, backlog), 0);
    }
    ~QuietListener() {
        for (int f : fillers) ::close(f);
        ::close(fd);
    }
    uint16_t port() const { return ntohs(address.sin_port); }
    bool knocked() {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }
    // Connects (without waiting) until the queue is full: the kernel then
    // drops further connection requests, so a connect hangs.
    void fill() {
        for (int i = 0; i < 3; ++i) {
            int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            int r = ::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
            EXPECT_TRUE(r == 0 || errno == EINPROGRESS);
            fillers.push_back(f);
        }
    }
    int fd = -1;
    sockaddr_in address{};
    std::vector<int> fillers;
};

}  // namespace

TEST_F(PUConnectionHttpTest, TheBodyArrivesWholeOnTheMainLoop) {
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Reply r;
        r.parts = {"<status>", "online</status>"};
        return r;
    });
    auto rec = std::make_shared<HttpRecorder>();
    auto c = PUConnection::create(PUConnection::kHTTP, rec);
    ASSERT_TRUE(c->open(server.url("/status?id=1")));
    EXPECT_TRUE(c->connected());
    ASSERT_TRUE(waitTold(*rec));
    EXPECT_EQ(rec->bodies, std::vector<std::string>{"<status>online</status>"});
    EXPECT_TRUE(rec->errors.empty());
    EXPECT_FALSE(rec->offMain);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/status?id=1");
}

// Only http and https are fetched: a URL of any other scheme fails at once
// as a bad URL, and nothing is read or asked for (the file stays unread, the
// servers on loopback see nobody).
TEST_F(PUConnectionHttpTest, AUrlOfAnotherSchemeIsRefusedWithoutAFetch) {
    test::TempDir dir;
    const std::string file = dir.file("secret.txt");
    std::ofstream(file) << "not for devices\n";
    QuietListener server(8);
    const std::string port = std::to_string(server.port());
    for (const std::string& url : {"file://" + file, "ftp://127.0.0.1:" + port + "/secret.txt",
                                   "smb://127.0.0.1:" + port + "/share/secret.txt", "FILE://" + file,
                                   "127.0.0.1:" + port + "/status"}) {
        SCOPED_TRACE(url);
        auto rec = std::make_shared<HttpRecorder>();
        auto c = PUConnection::create(PUConnection::kHTTP, rec);
        c->open(url);
        ASSERT_TRUE(waitTold(*rec));
        EXPECT_TRUE(rec->bodies.empty());
        ASSERT_EQ(rec->errors.size(), 1u);
        EXPECT_EQ(rec->errors[0].domain, HttpRequest::kErrorDomain);
        EXPECT_EQ(rec->errors[0].code, HttpRequest::kBadURL) << rec->errors[0].toString();
        EXPECT_FALSE(c->connected());
        EXPECT_FALSE(server.knocked());
    }
}

// A host that never completes the connect: the request gives up after the
// (scaled) time-out and says so, instead of hanging on.
TEST_F(PUConnectionHttpTest, AConnectThatNeverCompletesTimesOut) {
    QuietListener server(0);
    server.fill();
    Config::shared().timeScale = 0.01;  // 60 s becomes 0.6 s
    auto rec = std::make_shared<HttpRecorder>();
    auto c = PUConnection::create(PUConnection::kHTTP, rec);
    ASSERT_TRUE(c->open("http://127.0.0.1:" + std::to_string(server.port()) + "/status"));
    ASSERT_TRUE(waitTold(*rec));
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_EQ(rec->errors[0].code, HttpRequest::kTimedOut) << rec->errors[0].toString();
    EXPECT_FALSE(c->connected());
}
