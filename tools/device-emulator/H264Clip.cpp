/*
 * Reads an Annex-B H.264 file, cuts it into access units and makes altered copies of them. load
 * reads the whole file, up to kMaxClipBytes, and hands it to parse. parse and undecodable both
 * find NAL units through findNals, which records where each start code and NAL header byte begins.
 * padded appends a filler NAL unit to grow a frame, and undecodable overwrites slice payloads
 * while keeping the length.
 */
#include "tools/device-emulator/H264Clip.h"

#include <fstream>
#include <iterator>

namespace lumora::devemu {

namespace {

// Largest clip we accept: a test clip is tens of kilobytes.
constexpr size_t kMaxClipBytes = 64u * 1024 * 1024;

struct Nal {
    size_t start;   // offset of its start code (the 4-byte form includes the zero byte)
    size_t header;  // offset of the NAL header byte
};

std::vector<Nal> findNals(const std::vector<uint8_t>& s) {
    std::vector<Nal> nals;
    size_t i = 0;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            size_t start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            if (!nals.empty() && start < nals.back().header) start = i;
            nals.push_back({start, i + 3});
            i += 3;
        } else {
            ++i;
        }
    }
    // A start code at the very end carries no NAL header.
    if (!nals.empty() && nals.back().header >= s.size()) nals.pop_back();
    return nals;
}

}  // namespace

bool H264Clip::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff len = in.tellg();
    // A negative length means tellg failed, and anything above kMaxClipBytes is refused before the
    // buffer is allocated.
    if (len < 0 || static_cast<size_t>(len) > kMaxClipBytes) {
        error = "clip too large or unreadable: " + path;
        return false;
    }
    in.seekg(0);
    std::vector<uint8_t> data(static_cast<size_t>(len));
    // An empty file skips the read and reaches parse, which then fails for lack of a start code.
    if (len > 0 && !in.read(reinterpret_cast<char*>(data.data()), len)) {
        error = "cannot read " + path;
        return false;
    }
    return parse(data, error);
}

bool H264Clip::parse(const std::vector<uint8_t>& s, std::string& error) {
    units_.clear();
    std::vector<Nal> nals = findNals(s);
    if (nals.empty()) {
        error = "no H.264 start code found";
        return false;
    }
    // Bytes before the first start code belong to no unit and are dropped.
    size_t auStart = nals[0].start;
    bool hasSlice = false;
    bool key = false;
    for (size_t k = 0; k < nals.size(); ++k) {
        // The low five bits are nal_unit_type: 1 is a non-IDR slice, 5 an IDR slice, and 6, 7, 8
        // and 9 are SEI, SPS, PPS and the access unit delimiter.
        uint8_t type = s[nals[k].header] & 0x1F;
        bool isSlice = type == 1 || type == 5;
        // first_mb_in_slice is the first Exp-Golomb code after the header byte, and its leading
        // bit is 1 exactly when the value is 0.
        bool firstMb = isSlice && nals[k].header + 1 < s.size() && (s[nals[k].header + 1] & 0x80);
        // A cut needs a slice already in the current unit, so parameter sets and SEI ahead of the
        // first picture stay with that picture's unit.
        bool startsUnit = hasSlice && (type == 9 || type == 7 || type == 8 || type == 6 || (isSlice && firstMb));
        if (startsUnit) {
            // The finished unit ends at this NAL's start code, so a 4-byte start code's leading
            // zero goes with the new unit.
            units_.push_back({std::vector<uint8_t>(s.begin() + auStart, s.begin() + nals[k].start), key});
            auStart = nals[k].start;
            hasSlice = false;
            key = false;
        }
        if (isSlice) hasSlice = true;
        // This is set after any cut, so an IDR slice flags the unit it opens.
        if (type == 5) key = true;
    }
    units_.push_back({std::vector<uint8_t>(s.begin() + auStart, s.end()), key});
    if (!hasSlice) units_.pop_back();  // trailing parameter sets without a picture
    if (units_.empty()) {
        error = "no picture in the clip";
        return false;
    }
    return true;
}

std::vector<uint8_t> H264Clip::padded(const std::vector<uint8_t>& unit, size_t minBytes) {
    std::vector<uint8_t> out = unit;
    if (out.size() >= minBytes) return out;
    // 00 00 00 01, NAL header 0x0C (filler data), 0xFF bytes, 0x80 stop bit.
    size_t need = minBytes - out.size();
    // The minimum of 7 is the 5-byte head, one 0xFF and the stop bit. For example, a 100-byte
    // frame asked to reach 103 needs 3, is raised to 7 and ends at 107.
    if (need < 7) need = 7;
    const uint8_t head[] = {0, 0, 0, 1, 0x0C};
    out.insert(out.end(), std::begin(head), std::end(head));
    out.insert(out.end(), need - 6, 0xFF);
    out.push_back(0x80);
    return out;
}

std::vector<uint8_t> H264Clip::undecodable(const std::vector<uint8_t>& unit, std::mt19937& random) {
    std::vector<uint8_t> out = unit;
    const std::vector<Nal> nals = findNals(unit);
    std::uniform_int_distribution<int> byte(1, 255);
    for (size_t k = 0; k < nals.size(); ++k) {
        const uint8_t type = unit[nals[k].header] & 0x1F;
        if (type < 1 || type > 5) continue;  // not a slice
        // A slice's bytes run to the next start code, or to the unit's end for the last NAL.
        const size_t end = k + 1 < nals.size() ? nals[k + 1].start : unit.size();
        // Starting after the header byte keeps nal_unit_type, so the unit keeps its slice types
        // and its length.
        for (size_t i = nals[k].header + 1; i < end; ++i) out[i] = static_cast<uint8_t>(byte(random));
    }
    return out;
}

}  // namespace lumora::devemu
