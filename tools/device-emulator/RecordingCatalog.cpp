/*
 * Builds the emulator's list of recordings and answers search requests against it. The constructor
 * starts from the recordings given in the options and adds recordingCount generated ones laid back
 * to back from recordingStart. It deals them over the channels in turn and sorts the whole list by
 * start. search filters by channel, type and time, and fileInfo encodes one match for a reply.
 * Times convert between calendar fields and seconds since 1970 through the day-count helpers, with
 * no time zone.
 */
#include "tools/device-emulator/RecordingCatalog.h"

#include <algorithm>
#include <cstdio>

#include "tools/device-emulator/DevicePacket.h"

namespace lumora::devemu {

using namespace wire;

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the year's end, so January and February count
    // in the year before.
    y -= m <= 2;
    // An era is a 400-year cycle, rounded toward minus infinity for years before 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
    // The inverse shifts the epoch to 0000-03-01, then splits the count into an era and a day of
    // era from 0 to 146096.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections remove leap days, so dividing by 365 gives the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// A date-time record at offset at: microseconds, year, month, day, hour, minute, second.
int64_t readDateTime(std::span<const uint8_t> b, size_t at) {
    EmulatorDateTime t;
    // The first word at offset at holds microseconds and is skipped; each field is one 32-bit
    // word.
    t.year = static_cast<int>(getU32(b, at + 4));
    t.month = static_cast<int>(getU32(b, at + 8));
    t.day = static_cast<int>(getU32(b, at + 12));
    t.hour = static_cast<int>(getU32(b, at + 16));
    t.minute = static_cast<int>(getU32(b, at + 20));
    t.second = static_cast<int>(getU32(b, at + 24));
    if (t.year == 0) return 0;  // not given
    // Clamping keeps the calendar math in range, but a day past the month's end rolls over. For
    // example, February 31 lands on March 3, or March 2 in a leap year.
    t.month = std::clamp(t.month, 1, 12);
    t.day = std::clamp(t.day, 1, 31);
    return RecordingCatalog::toSeconds(t);
}

}  // namespace

bool RecordingQuery::read(std::span<const uint8_t> body, RecordingQuery& q) {
    // 32-bit word, channel mask, start, end, type mask, most per answer, two words
    if (body.size() < kSearchRequestSize) return false;
    q.channelMask = getU32(body, 4);
    q.from = readDateTime(body, 8);
    q.to = readDateTime(body, 8 + kDateTimeSize);
    q.typeMask = getU32(body, 64);
    q.perAnswer = getU32(body, 68);
    return true;
}

int64_t RecordingCatalog::toSeconds(const EmulatorDateTime& t) {
    return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
}

EmulatorDateTime RecordingCatalog::fromSeconds(int64_t s) {
    EmulatorDateTime t;
    // Division truncates toward zero, so negative seconds are moved to the day before. For
    // example, -1 becomes day -1 with 86399 seconds left, which is 1969-12-31 23:59:59.
    int64_t days = s / 86400;
    int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

void RecordingCatalog::putDateTime(std::vector<uint8_t>& out, const EmulatorDateTime& t) {
    // The leading microseconds word is written as 0, matching the layout readDateTime reads.
    putU32(out, 0);
    putU32(out, static_cast<uint32_t>(t.year));
    putU32(out, static_cast<uint32_t>(t.month));
    putU32(out, static_cast<uint32_t>(t.day));
    putU32(out, static_cast<uint32_t>(t.hour));
    putU32(out, static_cast<uint32_t>(t.minute));
    putU32(out, static_cast<uint32_t>(t.second));
}

RecordingCatalog::RecordingCatalog(const EmulatorOptions& o) : recordings_(o.recordings) {
    const int channels = std::max(1, o.channels);
    int64_t at = toSeconds(o.recordingStart);
    for (int i = 0; i < o.recordingCount; ++i) {
        EmulatorRecording r;
        // Channels are dealt in turn: with 3 channels, recordings 0, 1, 2 and 3 go to channels 0,
        // 1, 2 and 0.
        r.channel = i % channels;
        r.start = fromSeconds(at);
        r.seconds = std::max(1, o.recordingSeconds);
        r.bytes = static_cast<uint32_t>(r.seconds) * 64000u;  // about 512 kbit/s
        char name[64];
        // The channel in the name is 1-based, followed by the start date and time.
        std::snprintf(name, sizeof name, "ch%02d_%04d%02d%02d_%02d%02d%02d.h264", r.channel + 1, r.start.year,
                      r.start.month, r.start.day, r.start.hour, r.start.minute, r.start.second);
        r.name = name;
        recordings_.push_back(std::move(r));
        // The next start follows this recording's length plus the gap, with a negative gap taken
        // as 0.
        at += std::max(1, o.recordingSeconds) + std::max(0, o.recordingGapSeconds);
    }
    // stable_sort keeps the existing order among recordings that start in the same second.
    std::stable_sort(recordings_.begin(), recordings_.end(), [](const auto& a, const auto& b) {
        return toSeconds(a.start) < toSeconds(b.start);
    });
}

std::vector<const EmulatorRecording*> RecordingCatalog::search(const RecordingQuery& q) const {
    std::vector<const EmulatorRecording*> out;
    for (const EmulatorRecording& r : recordings_) {
        // A record without a channel (its mask left 0) is listed for any channel searched.
        if (q.channelMask != 0 && r.channel >= 0 && (r.channel > 31 || !(q.channelMask & (1u << r.channel))))
            continue;
        // A type mask of 0 matches every type; a type outside 0..31 never matches a non-zero mask.
        if (q.typeMask != 0 && (r.type < 0 || r.type > 31 || !(q.typeMask & (1u << r.type)))) continue;
        const int64_t begin = toSeconds(r.start);
        const int64_t end = begin + r.seconds;
        // A recording ending exactly at from is left out, and one starting exactly at to is kept.
        // For example, with from 100 and to 200, a clip at 40..100 is skipped and one at 200..260
        // is listed.
        if (q.from != 0 && end <= q.from) continue;
        if (q.to != 0 && begin > q.to) continue;
        out.push_back(&r);
    }
    // The pointers refer into recordings_, so they stay valid only while that vector is not
    // modified.
    return out;
}

std::vector<uint8_t> RecordingCatalog::fileInfo(const EmulatorRecording& r) {
    std::vector<uint8_t> b;
    putText(b, r.name, 260);
    putU32(b, r.bytes);
    putU32(b, static_cast<uint32_t>(r.seconds));
    // The channel goes out as a single-bit mask, and a channel outside 0..31 sends 0.
    putU32(b, r.channel >= 0 && r.channel < 32 ? 1u << r.channel : 0u);
    putDateTime(b, r.start);
    // The end is recomputed from start plus seconds, so it rolls over into the next day, month or
    // year.
    putDateTime(b, fromSeconds(toSeconds(r.start) + r.seconds));
    b.push_back(static_cast<uint8_t>(r.channel));
    b.push_back(static_cast<uint8_t>(r.type));
    b.push_back(0);
    b.push_back(0);
    return b;
}

}  // namespace lumora::devemu
