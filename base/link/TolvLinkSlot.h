#pragma once

#include <functional>
#include <mutex>

#include "base/link/PUConnection.h"

namespace lumora {

// The peer-to-peer client's one device link. Every attempt replaces it; the
// link replaced is closed and released off its own queues. Thread-safe; the
// lock is never held while a link is closed.
class TolvLinkSlot {
public:
    PUConnectionPtr current() const;
    bool isCurrent(const PUConnection* connection) const;

    // Makes `link` current (null: none); the one before is closed and
    // released. Refused while `refused()` holds, as read under the slot's
    // lock: a new link is then closed at once and the current one stays. An
    // owner that marks itself stopped before its own install(nullptr) keeps
    // a reopening under way from bringing a link back. `installed` runs under
    // the lock with the link made current. Whether the link was taken.
    bool install(PUConnectionPtr link, const std::function<bool()>& refused,
                 const std::function<void(const PUConnectionPtr&)>& installed);

    // The owner goes: the link is taken out, its delegate cleared, and it is
    // closed and released.
    void release();

    // Takes the link out, closes and releases it, when it is the one tagged
    // `tag`; `dropped` runs under the lock when it is. Whether it was.
    bool dropIfTagged(int tag, const std::function<void()>& dropped);

private:
    mutable std::mutex mutex_;
    PUConnectionPtr link_;
};

}  // namespace lumora
