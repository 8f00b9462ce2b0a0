#pragma once

#include <string>

namespace lumora {

// Moves a store's file that cannot be used out of the way, keeping its bytes
// for recovery: it is renamed to the first free name of "<path>.bad",
// "<path>.bad.1", "<path>.bad.2", ... so a file kept aside earlier is never
// replaced. After 999 numbered copies nothing more is moved.
//
// What it does not do: it does not serialise callers (two processes that
// set aside at once may both pick the same free name).
class KeptAside {
public:
    // The name the file now has, or "" when it was not moved (no free name
    // left, or the rename failed).
    static std::string move(const std::string& path);
    static constexpr int kMaxCopies = 1000;
};

}  // namespace lumora
