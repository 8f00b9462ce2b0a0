#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/decoder/MediaFrame.h"
#include "base/decoder/PictureHandOver.h"
#include "platform/runloop/RunLoop.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

using Passing = PictureHandOver::Passing;

using Clock = PictureHandOver::Clock;

std::shared_ptr<YuvPicture> pictureWith(std::shared_ptr<std::atomic<bool>> mark, Clock::time_point staleAt) {
    auto p = YuvPicture::sharedPacked(std::make_shared<const std::vector<uint8_t>>(YuvPicture::packedSize(4, 4), 0),
                                      4, 4);
    p->passedOver = std::move(mark);
    p->staleAt = staleAt;
    return p;
}

Passing passing(int32_t index, std::shared_ptr<std::atomic<bool>> mark,
                Clock::time_point staleAt = Clock::time_point::max()) {
    auto frame = std::make_shared<MediaFrame>();
    frame->frameIndex = index;
    return {frame, pictureWith(std::move(mark), staleAt), nullptr, nullptr};
}

}  // namespace

// Pictures their maker passed over never reach the receiver, whether the
// mark came before the maker let go of them (dropPassedOver) or only while
// the turn that would pass them on was on its way, and neither do pictures
// that grew too old while they waited (on the hand-over's clock); the
// others still come, in order, and so does the end of a stream's word.
// After a cut nothing put before it comes.
TEST(PictureHandOver, PicturesPassedOverOrGrownTooOldNeverReachTheReceiver) {
    RunLoop::main();
    enum class When { DroppedByTheMaker, MarkedOnTheirWay, GrownTooOld, Cut };
    const struct {
        const char* what;
        When when;
        std::vector<int32_t> received;
    } cases[] = {
        {"dropped by the maker", When::DroppedByTheMaker, {3, -1}},
        {"marked on their way", When::MarkedOnTheirWay, {3, -1}},
        {"grown too old on their way", When::GrownTooOld, {3, -1}},
        {"cut", When::Cut, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> received;  // -1: the end of the stream's word
        auto handOver = PictureHandOver::create(1, [&](Passing& p) {
            received.push_back(p.done ? -1 : p.frame->frameIndex);
            if (p.done) p.done();
        });
        const Clock::time_point start = Clock::now();
        std::atomic<int64_t> clockMs{0};
        handOver->setClock([&] { return start + std::chrono::milliseconds(clockMs.load()); });
        auto before = std::make_shared<std::atomic<bool>>(false);
        auto after = std::make_shared<std::atomic<bool>>(false);
        // Every picture kept, as at the end of a stream; the first two too
        // old to be shown 100 ms on.
        handOver->put(passing(1, before, start + 100ms), true);
        handOver->put(passing(2, before, start + 100ms), true);
        handOver->put(passing(3, after, start + 1h), true);
        handOver->put({nullptr, nullptr, nullptr, [] {}}, true);
        ASSERT_EQ(handOver->waitingPictures(), 3u);
        if (c.when == When::GrownTooOld)
            clockMs = 100;
        else
            *before = true;
        if (c.when == When::DroppedByTheMaker) {
            handOver->dropPassedOver();
            EXPECT_EQ(handOver->waitingPictures(), 1u);
        } else if (c.when == When::Cut) {
            handOver->cut();
            EXPECT_EQ(handOver->waitingPictures(), 0u);
        }
        RunLoop::main().runUntil(
            [&] { return received.size() >= c.received.size() && handOver->waitingPictures() == 0; }, 20s);
        RunLoop::main().runFor(50ms);  // strays
        EXPECT_EQ(received, c.received);
    }
}
