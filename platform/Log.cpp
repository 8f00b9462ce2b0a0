#include "platform/Log.h"

#include "platform/text/PrintableText.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace lumora {

namespace {

// Keeps formatted lines while the log is held.
class HoldingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string text() {
        std::lock_guard<std::mutex> g(mutex_);
        return text_;
    }
    std::string take() {
        std::lock_guard<std::mutex> g(mutex_);
        std::string out;
        out.swap(text_);
        return out;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        text_.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

private:
    std::string text_;
};

spdlog::level::level_enum toSpd(Log::Level level) {
    switch (level) {
        case Log::Level::Trace: return spdlog::level::trace;
        case Log::Level::Debug: return spdlog::level::debug;
        case Log::Level::Info: return spdlog::level::info;
        case Log::Level::Warn: return spdlog::level::warn;
        case Log::Level::Error: return spdlog::level::err;
        case Log::Level::Off: break;
    }
    return spdlog::level::off;
}

struct State {
    std::atomic<Log::Level> level{Log::Level::Warn};
    std::atomic<bool> holding{false};
    std::shared_ptr<spdlog::sinks::stderr_sink_mt> stderrSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    std::shared_ptr<HoldingSink> holdingSink = std::make_shared<HoldingSink>();
    std::shared_ptr<spdlog::logger> toStderr;
    std::shared_ptr<spdlog::logger> toMemory;

    State() {
        const char* pattern = "%H:%M:%S.%e %-7l %v";
        stderrSink->set_pattern(pattern);
        holdingSink->set_pattern(pattern);
        toStderr = std::make_shared<spdlog::logger>("lumora", stderrSink);
        toMemory = std::make_shared<spdlog::logger>("lumora-held", holdingSink);
        for (auto* l : {toStderr.get(), toMemory.get()}) {
            l->set_level(spdlog::level::trace);
            l->flush_on(spdlog::level::trace);
        }
        Log::Level fromEnv;
        if (const char* env = std::getenv("LUMORA_LOG"); env && Log::parseLevel(env, fromEnv)) level = fromEnv;
    }
};

State& state() {
    // Never destroyed: threads may log while the process ends. Counts of
    // repeats still open are written at exit, after the handlers registered
    // later (which may still log).
    static State* s = [] {
        auto* made = new State();
        std::atexit([] { Log::writeOpenRepeats(); });
        return made;
    }();
    return *s;
}

// Every write to a sink, and every read of the held lines, holds this.
// Around fork() it is held by the forking thread (with the repeat rule's
// lock, see Repeats), so a child made by fork (a death test's, say) finds
// the log's locks free: none is held by a thread of the parent's that the
// child does not have.
void holdLocksAcrossFork();

std::mutex& sinkMutex() {
    static std::mutex* m = [] {
        holdLocksAcrossFork();
        return new std::mutex();  // never destroyed, as the state
    }();
    return *m;
}

void writeLine(Log::Level level, const char* component, const std::string& text) {
    std::lock_guard<std::mutex> g(sinkMutex());
    State& s = state();
    auto& logger = s.holding.load(std::memory_order_relaxed) ? s.toMemory : s.toStderr;
    // Lines carry names and texts from outside (a device's name, a server's
    // answer, a path): what would steer the terminal is written out.
    const std::string shown = PrintableText::hasControls(text) ? PrintableText::escaped(text) : text;
    if (component && *component)
        logger->log(toSpd(level), "{}: {}", component, shown);
    else
        logger->log(toSpd(level), "{}", shown);
}

// What the repeat rule knows of one kind of line (level, component, format,
// subject).
struct Repeat {
    Log::Clock::time_point lastWritten;
    long heldBack = 0;        // since the last one written
    std::string lastHeldText;  // the last one held back, for a count written on its own
};

class Repeats {
public:
    // Around fork(): the repeat rule's lock, then the sinks'.
    void lockForFork() {
        mutex_.lock();
        sinkMutex().lock();
    }
    void unlockAfterFork() {
        sinkMutex().unlock();
        mutex_.unlock();
    }

    struct Key {
        Log::Level level;
        std::string component;
        const char* format;  // the call site's literal
        std::string subject;  // what the line is about (writeAbout), else empty
        bool operator<(const Key& o) const {
            return std::tie(level, component, format, subject) < std::tie(o.level, o.component, o.format, o.subject);
        }
    };
    // A line due on its own: a count whose window ended.
    struct Due {
        Log::Level level;
        std::string component;
        std::string text;
    };

    // Whether the line of `key` is written, and with how many held back
    // before it (0: none). Counts that are due are added to `due`.
    bool admit(const Key& key, const std::string& text, long& heldBefore, std::vector<Due>& due) {
        std::lock_guard<std::mutex> g(mutex_);
        const Log::Clock::time_point now = clock_ ? clock_() : Log::Clock::now();
        // The other kinds are looked at only when one of them has a count due
        // or is to be forgotten, not on every line.
        if (now >= sweepAt_) sweep(now, &key, due);
        auto [it, fresh] = seen_.try_emplace(key);
        Repeat& r = it->second;
        if (!fresh && now - r.lastWritten < Log::kRepeatWindow) {
            ++r.heldBack;
            r.lastHeldText = text;
            const Log::Clock::time_point dueAt = r.lastWritten + Log::kRepeatWindow;
            sweepAt_ = std::min(sweepAt_, dueAt);  // its count falls due then
            if (dueAt < countDueAt_) {
                countDueAt_ = dueAt;
                startWriterLocked();
                wake_.notify_one();
            }
            return false;
        }
        heldBefore = r.heldBack;
        r.heldBack = 0;
        r.lastHeldText.clear();
        r.lastWritten = now;
        sweepAt_ = std::min(sweepAt_, now + kForgetAfter);
        return true;
    }
    // The counts whose window ended by the repeat clock (every open count
    // when `all`) into `due`, taken off their kinds.
    void collect(bool all, std::vector<Due>& due) {
        std::lock_guard<std::mutex> g(mutex_);
        if (all) {
            for (auto& [key, r] : seen_) takeCount(key, r, due);
            countDueAt_ = Log::Clock::time_point::max();
            return;
        }
        sweep(clock_ ? clock_() : Log::Clock::now(), nullptr, due);
    }
    void forget() {
        std::lock_guard<std::mutex> g(mutex_);
        seen_.clear();
        sweepAt_ = countDueAt_ = Log::Clock::time_point::max();
    }
    void setClock(std::function<Log::Clock::time_point()> now) {
        std::lock_guard<std::mutex> g(mutex_);
        clock_ = std::move(now);
        seen_.clear();
        sweepAt_ = countDueAt_ = Log::Clock::time_point::max();
        wake_.notify_one();
    }

private:
    static constexpr auto kForgetAfter = 10 * Log::kRepeatWindow;

    static void takeCount(const Key& key, Repeat& r, std::vector<Due>& due) {
        if (r.heldBack == 0) return;
        due.push_back(Due{key.level, key.component,
                          std::to_string(r.heldBack) + " more like this held back, the last: " + r.lastHeldText});
        r.heldBack = 0;
        r.lastHeldText.clear();
    }

    // With mutex_ held: the counts whose window ended (but that of `skip`,
    // which goes with its own line) into `due`; kinds long quiet are
    // forgotten. Sets when this is next needed.
    void sweep(Log::Clock::time_point now, const Key* skip, std::vector<Due>& due) {
        Log::Clock::time_point next = Log::Clock::time_point::max();
        Log::Clock::time_point nextCount = Log::Clock::time_point::max();
        for (auto it = seen_.begin(); it != seen_.end();) {
            Repeat& r = it->second;
            const bool ended = now - r.lastWritten >= Log::kRepeatWindow;
            const bool skipped = skip && it->first.level == skip->level && it->first.component == skip->component &&
                                 it->first.format == skip->format && it->first.subject == skip->subject;
            if (ended && !skipped && r.heldBack > 0) {
                takeCount(it->first, r, due);
                // The count is the kind's line of this window: what follows
                // within the next one is counted in turn, so a kind that
                // keeps coming costs one line a window.
                r.lastWritten = now;
            }
            if (now - r.lastWritten >= kForgetAfter && r.heldBack == 0) {
                it = seen_.erase(it);
                continue;
            }
            if (r.heldBack > 0 && !skipped) nextCount = std::min(nextCount, r.lastWritten + Log::kRepeatWindow);
            next = std::min(next, r.lastWritten + (r.heldBack > 0 ? Log::kRepeatWindow : kForgetAfter));
            ++it;
        }
        sweepAt_ = next;
        countDueAt_ = nextCount;
    }

    // With mutex_ held: the thread that writes counts at the end of their
    // window, once per process (a child made by fork has none of its
    // parent's threads). Without it counts still come out with the next
    // line and at exit.
    void startWriterLocked() {
        const pid_t self = ::getpid();
        if (writerPid_ == self) return;
        try {
            std::thread([this] { writeCountsWhenDue(); }).detach();
            writerPid_ = self;
        } catch (const std::system_error&) {
        }
    }

    void writeCountsWhenDue() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A clock set by hand: its owner says when counts are due.
            if (clock_ || countDueAt_ == Log::Clock::time_point::max()) {
                wake_.wait(lock);
                continue;
            }
            const Log::Clock::time_point now = Log::Clock::now();
            if (now < countDueAt_) {
                wake_.wait_until(lock, countDueAt_);
                continue;
            }
            std::vector<Due> due;
            sweep(now, nullptr, due);
            if (due.empty()) continue;
            lock.unlock();
            for (const Due& d : due) writeLine(d.level, d.component.c_str(), d.text);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<Log::Clock::time_point()> clock_;
    std::map<Key, Repeat> seen_;
    // No kind has a count due or is to be forgotten before this.
    Log::Clock::time_point sweepAt_ = Log::Clock::time_point::max();
    // No count falls due before this.
    Log::Clock::time_point countDueAt_ = Log::Clock::time_point::max();
    pid_t writerPid_ = 0;  // the process whose writer thread runs
};

Repeats& repeats() {
    static Repeats* r = [] {
        holdLocksAcrossFork();
        return new Repeats();  // never destroyed, as the state
    }();
    return *r;
}

// The forking thread holds the log's locks across fork(): the writer thread
// (or any other) cannot be half-way through a line with one of them held,
// which in the child nobody would release. Registered once, before either
// lock is first used.
void holdLocksAcrossFork() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::pthread_atfork([] { repeats().lockForFork(); }, [] { repeats().unlockAfterFork(); },
                         [] { repeats().unlockAfterFork(); });
    });
}

void emitText(Log::Level level, const char* component, const char* kind, std::string text,
              const std::string& subject = {}) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (level < Log::Level::Warn) {
        writeLine(level, component, text);
        return;
    }
    long heldBefore = 0;
    std::vector<Repeats::Due> due;
    const bool write =
        repeats().admit(Repeats::Key{level, component ? component : "", kind, subject}, text, heldBefore, due);
    for (const Repeats::Due& d : due) writeLine(d.level, d.component.c_str(), d.text);
    if (!write) return;
    if (heldBefore > 0) text += " [" + std::to_string(heldBefore) + " more like this held back]";
    writeLine(level, component, text);
}

void emit(Log::Level level, const char* component, const char* format, va_list args,
          const std::string& subject = {}) {
    State& s = state();
    if (level == Log::Level::Off || level < s.level.load(std::memory_order_relaxed)) return;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n < 0) {
        text = format;
    } else if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    emitText(level, component, format, std::move(text), subject);
}

}  // namespace

#define LUMORA_LOG_BODY(lvl)             \
    va_list args;                        \
    va_start(args, format);              \
    emit(lvl, component, format, args);  \
    va_end(args)

void Log::trace(const char* component, const char* format, ...) { LUMORA_LOG_BODY(Level::Trace); }
void Log::debug(const char* component, const char* format, ...) { LUMORA_LOG_BODY(Level::Debug); }
void Log::info(const char* component, const char* format, ...) { LUMORA_LOG_BODY(Level::Info); }
void Log::warn(const char* component, const char* format, ...) { LUMORA_LOG_BODY(Level::Warn); }
void Log::error(const char* component, const char* format, ...) { LUMORA_LOG_BODY(Level::Error); }
void Log::write(Level level, const char* component, const char* format, ...) { LUMORA_LOG_BODY(level); }

void Log::writeAbout(Level level, const char* component, const std::string& subject, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(level, component, format, args, subject);
    va_end(args);
}

#undef LUMORA_LOG_BODY

void Log::writeText(Level level, const char* component, const char* kind, const std::string& text) {
    if (!enabled(level)) return;
    emitText(level, component, kind, text);
}

bool Log::enabled(Level level) { return level != Level::Off && level >= state().level.load(); }

Log::Level Log::level() { return state().level.load(); }

void Log::setLevel(Level level) { state().level = level; }

bool Log::parseLevel(const std::string& text, Level& out) {
    std::string t = text;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, Level> names[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},   {"warn", Level::Warn},
        {"warning", Level::Warn}, {"error", Level::Error}, {"off", Level::Off},
    };
    for (const auto& [name, level] : names) {
        if (t == name) {
            out = level;
            return true;
        }
    }
    return false;
}

const char* Log::name(Level level) {
    switch (level) {
        case Level::Trace: return "trace";
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warn: return "warn";
        case Level::Error: return "error";
        case Level::Off: break;
    }
    return "off";
}

bool Log::configureFromEnvironment() {
    const char* env = std::getenv("LUMORA_LOG");
    if (!env || !*env) return true;
    Level l;
    if (!parseLevel(env, l)) return false;
    setLevel(l);
    return true;
}

void Log::setHolding(bool hold) { state().holding = hold; }

std::string Log::held() {
    std::lock_guard<std::mutex> g(sinkMutex());
    return state().holdingSink->text();
}

std::string Log::takeHeld() {
    repeats().forget();
    std::lock_guard<std::mutex> g(sinkMutex());
    return state().holdingSink->take();
}

void Log::setRepeatClock(std::function<Clock::time_point()> now) { repeats().setClock(std::move(now)); }

namespace {

void writeCounts(bool all) {
    std::vector<Repeats::Due> due;
    repeats().collect(all, due);
    for (const Repeats::Due& d : due) writeLine(d.level, d.component.c_str(), d.text);
}

}  // namespace

void Log::writeDueRepeats() { writeCounts(false); }

void Log::writeOpenRepeats() { writeCounts(true); }

}  // namespace lumora
