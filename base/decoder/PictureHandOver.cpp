#include "base/decoder/PictureHandOver.h"

#include <algorithm>

#include "platform/dispatch/DisplayFrameTurns.h"

namespace lumora {

namespace {

bool isPicture(const PictureHandOver::Passing& p) { return !p.done; }

}  // namespace

std::shared_ptr<PictureHandOver> PictureHandOver::create(size_t liveKeep, Receiver receiver) {
    return std::shared_ptr<PictureHandOver>(new PictureHandOver(liveKeep, std::move(receiver)));
}

PictureHandOver::PictureHandOver(size_t liveKeep, Receiver receiver)
    : liveKeep_(std::max<size_t>(liveKeep, 1)), receiver_(std::move(receiver)) {}

void PictureHandOver::put(Passing passing, bool keepAll) {
    keepAll = keepAll || passing.done;
    Passing replaced;
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!keepAll && static_cast<size_t>(std::count_if(waiting_.begin(), waiting_.end(), isPicture)) >= liveKeep_) {
            // Live: the oldest waiting picture gives way (never the end of a
            // stream's word).
            auto oldest = std::find_if(waiting_.begin(), waiting_.end(), isPicture);
            replaced = std::move(*oldest);
            waiting_.erase(oldest);
        }
        waiting_.push_back(std::move(passing));
        if (!turnAsked_) ask = turnAsked_ = true;
    }
    if (ask) askForTurn();
    // `replaced` lets go of its picture here, outside the lock.
}

size_t PictureHandOver::waitingPictures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(waiting_.begin(), waiting_.end(), isPicture));
}

void PictureHandOver::dropPassedOver() {
    std::deque<Passing> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->yuv && it->yuv->isPassedOver()) {
                dropped.push_back(std::move(*it));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The pictures are let go here, outside the lock.
}

void PictureHandOver::setClock(std::function<Clock::time_point()> now) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(now);
}

PictureHandOver::Clock::time_point PictureHandOver::now() const {
    std::function<Clock::time_point()> clock;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clock = clock_;
    }
    return clock ? clock() : Clock::now();
}

void PictureHandOver::cut() {
    ++epoch_;
    std::deque<Passing> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(waiting_);
        turnAsked_ = false;  // a turn asked for before finds another epoch
    }
}

void PictureHandOver::askForTurn() {
    std::weak_ptr<PictureHandOver> weak = weak_from_this();
    const uint64_t epoch = epoch_.load();
    // With every other live view's picture of this display frame: one
    // wake-up of the main thread for them all.
    DisplayFrameTurns::shared().async([weak, epoch] {
        if (auto self = weak.lock()) self->takeTurn(epoch);
    });
}

void PictureHandOver::takeTurn(uint64_t epoch) {
    // Asked for before a cut: the pictures it served are gone.
    if (epoch_.load() != epoch) return;
    Passing next;
    std::deque<Passing> passedOver;  // let go outside the lock
    bool more = false;
    const Clock::time_point at = now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A picture passed over after it was put, or grown too old while it
        // waited, is let go unseen.
        while (!waiting_.empty() && waiting_.front().yuv &&
               (waiting_.front().yuv->isPassedOver() || waiting_.front().yuv->isStaleAt(at))) {
            passedOver.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
        }
        if (waiting_.empty()) {
            turnAsked_ = false;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
        more = !waiting_.empty();
        turnAsked_ = more;
    }
    // One picture per turn: the main queue's other work goes in between.
    if (more) askForTurn();
    if (receiver_) receiver_(next);
}

}  // namespace lumora
