#include "platform/net/HttpRequest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <memory>

#include "platform/Config.h"
#include "platform/runloop/RunLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/ThreadStacks.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

struct Outcome {
    std::vector<std::string> blocks;
    bool done = false;
    bool dataOffMain = false;
    long status = -1;
    std::optional<Error> error;
};

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main(); }  // this thread runs the main loop

    std::shared_ptr<HttpRequest> start(const std::string& url, std::shared_ptr<Outcome> out,
                                       HttpRequest::Options options = {}) {
        return HttpRequest::get(
            url,
            [out](const std::string& block) {
                if (!RunLoop::isMainThread()) out->dataOffMain = true;
                out->blocks.push_back(block);
            },
            [out](long status, const std::optional<Error>& error) {
                if (!RunLoop::isMainThread()) out->dataOffMain = true;
                out->done = true;
                out->status = status;
                out->error = error;
            },
            options);
    }

    bool waitDone(const std::shared_ptr<Outcome>& out) {
        return RunLoop::main().runUntil([&] { return out->done; }, 20s);
    }
};

TEST_F(HttpRequestTest, DeliversBodyInOrderThenCompletionOnMainLoop) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.parts = {"first half ", "second half"};
        return r;
    });
    auto out = std::make_shared<Outcome>();
    auto req = start(server.url("/page?x=1"), out);
    ASSERT_TRUE(waitDone(out));
    std::string body;
    for (auto& b : out->blocks) body += b;
    EXPECT_EQ(body, "first half second half");
    EXPECT_EQ(out->status, 200);
    EXPECT_FALSE(out->error.has_value());
    EXPECT_FALSE(out->dataOffMain);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/page?x=1");
}

TEST_F(HttpRequestTest, ErrorStatusIsAReplyNotAFailure) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.status = 404;
        r.parts = {"missing"};
        return r;
    });
    auto out = std::make_shared<Outcome>();
    auto req = start(server.url("/nothing"), out);
    ASSERT_TRUE(waitDone(out));
    EXPECT_EQ(out->status, 404);
    EXPECT_FALSE(out->error.has_value());
}

TEST_F(HttpRequestTest, FailuresAreReportedByKind) {
    // A port nobody listens on: bind one, note it, close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);

    LoopbackHttpServer big([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.parts = {std::string(3000, 'a'), std::string(3000, 'b')};
        return r;
    });
    LoopbackHttpServer silent([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.hang = true;
        return r;
    });
    Config::shared().timeScale = 0.02;  // 60 s becomes 1.2 s

    struct Case {
        std::string url;
        size_t maxBody;
        long code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", 0, HttpRequest::kCannotConnect},
        {big.url("/big"), 4096, HttpRequest::kBodyTooLarge},
        {silent.url("/slow"), 0, HttpRequest::kTimedOut},
        {"ftp://127.0.0.1/file", 0, HttpRequest::kBadURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto out = std::make_shared<Outcome>();
        HttpRequest::Options options;
        options.maxBodyBytes = c.maxBody;
        auto req = start(c.url, out, options);
        ASSERT_TRUE(waitDone(out));
        ASSERT_TRUE(out->error.has_value());
        EXPECT_EQ(out->error->domain, HttpRequest::kErrorDomain);
        EXPECT_EQ(out->error->code, c.code) << out->error->toString();
    }
}

TEST_F(HttpRequestTest, CancelStopsCallbacksAndReleasesHandlers) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.parts = {"a", "b", "c"};
        r.gap = 200ms;
        return r;
    });
    auto out = std::make_shared<Outcome>();
    std::weak_ptr<Outcome> watch = out;
    auto req = start(server.url("/slow"), out);
    // Cancel from inside the first data callback.
    std::weak_ptr<HttpRequest> weakReq = req;
    int dataCalls = 0;
    auto req2 = HttpRequest::get(
        server.url("/slow2"),
        [&](const std::string&) {
            ++dataCalls;
            if (auto r = weakReq.lock()) r->cancel();
        },
        [&](long, const std::optional<Error>&) { ADD_FAILURE() << "completion after cancel"; });
    weakReq = req2;
    req->cancel();
    out.reset();
    req.reset();
    // Both transfers end soon after being cancelled: the server sees them go.
    ASSERT_TRUE(server.waitForEvents(2, 20s));
    RunLoop::main().runUntil([&] { return watch.expired(); }, 20s);
    EXPECT_TRUE(watch.expired()) << "handlers of a cancelled request were not released";
    RunLoop::main().runFor(700ms);
    EXPECT_LE(dataCalls, 1);
}

TEST(HttpRequestPercentEncode, EncodesEverythingButUnreserved) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a+b/c=", "a%2Bb%2Fc%3D"},
        {"x y|z", "x%20y%7Cz"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(HttpRequest::percentEncode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// The child half of the test below (skipped unless the parent sets
// LUMORA_HTTP_EXIT_PORT): starts requests to a server that never answers and
// exits while they are still under way, some still starting. Just before it
// exits it writes a byte to the parent (LUMORA_HTTP_EXIT_FD); on SIGQUIT it
// writes every thread's stack.
TEST(HttpRequestExit, ExitWithRequestsUnderWayChild) {
    const char* port = std::getenv("LUMORA_HTTP_EXIT_PORT");
    if (!port) GTEST_SKIP() << "run by ExitWithRequestsUnderWayIsPromptAndClean";
    test::ThreadStacks::dumpOn(SIGQUIT);
    const int delayUs = std::atoi(std::getenv("LUMORA_HTTP_EXIT_DELAY_US"));
    const int exiting = std::atoi(std::getenv("LUMORA_HTTP_EXIT_FD"));
    RunLoop::main();
    const std::string base = "http://127.0.0.1:" + std::string(port);
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 4; ++i) requests.push_back(HttpRequest::get(base + "/slow", nullptr, nullptr));
    // Answers that arrive while the process is exiting.
    for (int i = 0; i < 16; ++i)
        requests.push_back(HttpRequest::get(base + "/fast", [](const std::string&) {}, [](long, const auto&) {}));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    for (int i = 0; i < 4; ++i) requests.push_back(HttpRequest::get(base + "/late", nullptr, nullptr));
    const char mark = 'x';
    if (::write(exiting, &mark, 1) != 1) std::_Exit(126);
    std::exit(7);
}

// A process that exits with requests still starting or waiting neither
// crashes nor waits for their time-outs: exit stops them and waits (bounded)
// until none is inside the transfer library. The time counts from the
// child's word that it exits: how long a sanitized program and the transfer
// library take to start on a loaded machine is no part of it. A child that
// does not end is asked for its threads' stacks before it is killed.
TEST(HttpRequestExit, ExitWithRequestsUnderWayIsPromptAndClean) {
    // Slow requests are never answered; fast ones in a few small pieces.
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        LoopbackHttpServer::Reply reply;
        if (r.target == "/slow") reply.hang = true;
        reply.parts = {"one", "two", "three"};
        reply.gap = 1ms;
        return reply;
    });
    const std::string port = std::to_string(server.port());
    // Ends a child that did not: first its stacks (SIGQUIT), then SIGKILL.
    auto end = [](pid_t pid) {
        kill(pid, SIGQUIT);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    };
    for (int run = 0; run < 30; ++run) {
        const std::string delay = std::to_string(run % 12 * 400);
        int mark[2];
        ASSERT_EQ(pipe2(mark, O_CLOEXEC), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = dup(mark[1]);  // without close-on-exec
            setenv("LUMORA_HTTP_EXIT_PORT", port.c_str(), 1);
            setenv("LUMORA_HTTP_EXIT_DELAY_US", delay.c_str(), 1);
            setenv("LUMORA_HTTP_EXIT_FD", std::to_string(fd).c_str(), 1);
            execl("/proc/self/exe", "child", "--gtest_filter=HttpRequestExit.ExitWithRequestsUnderWayChild",
                  static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(mark[1]);
        // The child's start (a fresh sanitized process loading the transfer
        // library, seconds on a loaded machine with a cold disk cache) is
        // not timed: a minute only bounds a child that hangs before its
        // exit. Its word, or its end (the pipe closes), comes first.
        pollfd word{mark[0], POLLIN, 0};
        const int ready = poll(&word, 1, 60 * 1000);
        char byte = 0;
        const bool said = ready == 1 && read(mark[0], &byte, 1) == 1;
        close(mark[0]);
        if (ready == 0) {
            end(pid);
            FAIL() << "run " << run << ": the child did not come to its exit within 60 s (its stacks above)";
        }
        int status = 0;
        // The requests' own time-out is a minute, exit's bounded wait for
        // them 3 s: an exit that waited for them would still be running
        // after ten seconds.
        const auto until = std::chrono::steady_clock::now() + 10s;
        pid_t done = 0;
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        if (done == 0) {
            end(pid);
            FAIL() << "run " << run << ": exit waited for the requests (the child's stacks above)";
        }
        ASSERT_TRUE(said) << "run " << run << ": the child ended before its exit, status " << status;
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << ": ended by signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), 7) << "run " << run;
    }
}

}  // namespace
}  // namespace lumora
