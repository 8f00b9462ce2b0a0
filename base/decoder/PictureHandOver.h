#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/YuvPicture.h"

namespace lumora {

class MediaFrame;

// The pictures of one stream on their way from its decoder to the main
// queue. The decoder puts each picture here; one turn of the main queue at a
// time is asked for (shared with the pictures of every other stream given
// within the same display frame, DisplayFrameTurns), and each turn hands
// the first waiting picture to the receiver and asks for the next while
// more wait.
//
// A live view keeps the newest `liveKeep` pictures waiting (the decoder
// asks for one: a newer picture replaces the one waiting): a main thread
// held up for seconds finds the newest picture, not one per frame interval
// it was away (nor, once it is back, codec buffers kept for pictures nobody
// will see). A put that keeps every picture (a played recording, the end of
// a stream) replaces none, and neither does the end of a stream's word.
//
// No turn hands on a picture its maker passed over (YuvPicture::isPassedOver)
// or one that grew too old while it waited (YuvPicture::staleAt, against
// the hand-over's clock): those are let go unseen.
//
// Thread-safe: the decoder puts from its queue, the main queue takes.
// Made with create() and owned through shared_ptr; a turn asked for holds
// only a weak reference.
class PictureHandOver : public std::enable_shared_from_this<PictureHandOver> {
public:
    struct Passing {
        std::shared_ptr<const MediaFrame> frame;  // the picture's frame, described
        std::shared_ptr<const YuvPicture> yuv;
        std::shared_ptr<const std::vector<uint8_t>> rgb;
        std::function<void()> done;  // the end of a stream: run after the pictures before it
    };
    // Main queue: what a turn takes (never a picture passed over, see
    // YuvPicture::isPassedOver, nor one grown too old, YuvPicture::staleAt).
    using Receiver = std::function<void(Passing& passing)>;
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<PictureHandOver> create(size_t liveKeep, Receiver receiver);
    PictureHandOver(const PictureHandOver&) = delete;
    PictureHandOver& operator=(const PictureHandOver&) = delete;

    // Queues a passing; `keepAll`: no waiting picture gives way to it.
    void put(Passing passing, bool keepAll);
    // Pictures waiting (the end of a stream's word not counted).
    size_t waitingPictures() const;
    // Lets go of the waiting pictures passed over by their maker.
    void dropPassedOver();
    // The clock pictures grow old by (an empty function: the steady clock).
    void setClock(std::function<Clock::time_point()> now);
    // Nothing put so far reaches the receiver any more: what waits is
    // dropped, and turns already asked for find nothing.
    void cut();

private:
    PictureHandOver(size_t liveKeep, Receiver receiver);
    void askForTurn();
    void takeTurn(uint64_t epoch);
    Clock::time_point now() const;

    const size_t liveKeep_;
    const Receiver receiver_;
    mutable std::mutex mutex_;
    std::deque<Passing> waiting_;  // oldest first
    bool turnAsked_ = false;
    std::function<Clock::time_point()> clock_;  // under mutex_; empty: the steady clock
    // Advanced by cut(): turns asked for before find another epoch.
    std::atomic<uint64_t> epoch_{0};
};

}  // namespace lumora
