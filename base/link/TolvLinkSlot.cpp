/*
 * Keeps one current device link behind a mutex and replaces it on install, release or a tag match.
 * Each path moves the outgoing link into a local while locked, then closes it after the lock is
 * dropped, so no close runs under the slot's lock.
 */
#include "base/link/TolvLinkSlot.h"

#include <utility>

namespace lumora {

PUConnectionPtr TolvLinkSlot::current() const {
    std::lock_guard<std::mutex> g(mutex_);
    return link_;
}

bool TolvLinkSlot::isCurrent(const PUConnection* connection) const {
    std::lock_guard<std::mutex> g(mutex_);
    return link_.get() == connection;
}

bool TolvLinkSlot::install(PUConnectionPtr link, const std::function<bool()>& refused,
                           const std::function<void(const PUConnectionPtr&)>& installed) {
    PUConnectionPtr old;
    bool taken = true;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (refused()) {
            taken = false;
            // When refused, the offered link becomes the one closed below, and link_ stays
            // unchanged.
            old = std::move(link);
        } else {
            old = std::move(link_);
            link_ = std::move(link);
            installed(link_);
        }
    }
    if (old) old->close();
    return taken;
}

void TolvLinkSlot::release() {
    PUConnectionPtr link;
    {
        std::lock_guard<std::mutex> g(mutex_);
        link = std::move(link_);
    }
    if (!link) return;
    link->setDelegate(nullptr);
    link->close();
}

bool TolvLinkSlot::dropIfTagged(int tag, const std::function<void()>& dropped) {
    PUConnectionPtr link;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // An empty slot or another tag leaves everything as is: with tag 3 current, asking for 5
        // returns false.
        if (!link_ || link_->tag() != tag) return false;
        link = std::move(link_);
        dropped();
    }
    link->close();
    return true;
}

}  // namespace lumora
