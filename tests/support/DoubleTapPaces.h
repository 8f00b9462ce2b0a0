#pragma once

// The paces of a double tap that the tests of buttons acting on what they
// show try: two presses as a finger makes them, as a slower finger makes
// them, and a second press the window system stamped in time but handed
// over late (a busy main thread).

namespace lumora::test {

struct DoubleTapPace {
    const char* what;
    double apart;  // seconds between the presses
    bool late;     // the second press comes late
};

inline constexpr DoubleTapPace kDoubleTapPaces[] = {
    {"0.15 s apart", 0.15, false},
    {"0.30 s apart", 0.30, false},
    {"0.15 s apart, the second got late", 0.15, true},
};

}  // namespace lumora::test
