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

std::shared_ptr<YuvPicture> pictureWith(std::shared_ptr<std::atomic<bool>> mark) {
    auto p = YuvPicture::sharedPacked(std::make_shared<const std::vector<uint8_t>>(YuvPicture::packedSize(4, 4), 0),
                                      4, 4);
    p->passedOver = std::move(mark);
    return p;
}

Passing passing(int32_t index, std::shared_ptr<std::atomic<bool>> mark) {
    auto frame = std::make_shared<MediaFrame>();
    frame->frameIndex = index;
    return {frame, pictureWith(std::move(mark)), nullptr, nullptr};
}

}  // namespace

// Pictures their maker passed over never reach the receiver, whether the
// mark came before the maker let go of them (dropPassedOver) or only while
// the turn that would pass them on was on its way; the others still come,
// in order, and so does the end of a stream's word. After a cut nothing
// put before it comes.
TEST(PictureHandOver, PicturesPassedOverNeverReachTheReceiver) {
    RunLoop::main();
    enum class When { DroppedByTheMaker, MarkedOnTheirWay, Cut };
    const struct {
        const char* what;
        When when;
        std::vector<int32_t> received;
    } cases[] = {
        {"dropped by the maker", When::DroppedByTheMaker, {3, -1}},
        {"marked on their way", When::MarkedOnTheirWay, {3, -1}},
        {"cut", When::Cut, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> received;  // -1: the end of the stream's word
        auto handOver = PictureHandOver::create(1, [&](Passing& p) {
            received.push_back(p.done ? -1 : p.frame->frameIndex);
            if (p.done) p.done();
        });
        auto before = std::make_shared<std::atomic<bool>>(false);
        auto after = std::make_shared<std::atomic<bool>>(false);
        // Every picture kept, as at the end of a stream.
        handOver->put(passing(1, before), true);
        handOver->put(passing(2, before), true);
        handOver->put(passing(3, after), true);
        handOver->put({nullptr, nullptr, nullptr, [] {}}, true);
        ASSERT_EQ(handOver->waitingPictures(), 3u);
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
