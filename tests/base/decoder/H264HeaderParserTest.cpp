/*
 * Tests H264HeaderParser and H264BitReader on three kinds of input: the checked-in clip, clips
 * generated by the ffmpeg program, and units built bit by bit with BitWriter. Parsed values are
 * compared with ffprobe output and with ffmpeg's trace_headers listing. The parser keeps the last
 * sequence parameter set across Parse calls, and slice parsing reads with it, so each test feeds a
 * parameter set before its slices. Parse returns 0 or -1. Hostile and truncated inputs go through
 * parseExact, so a sanitizer build reports any read past a unit's end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <regex>

#include "base/decoder/H264BitReader.h"
#include "base/decoder/H264HeaderParser.h"
#include "support/H264Clip.h"
#include "support/TempDir.h"

using namespace lumora;
using Bytes = std::vector<uint8_t>;

// Expands to a bare if statement that returns through GTEST_SKIP. Where it is placed decides how
// much of a test still runs without ffmpeg.
#define SKIP_WITHOUT_FFMPEG() \
    if (!test::haveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program is missing (scripts/install-deps installs it)"

namespace {

// NAL units of an Annex B stream, each with its start code.
std::vector<Bytes> nalUnits(const Bytes& s) {
    // A start code is 00 00 01. When a zero byte precedes it, the unit starts one byte earlier, so
    // for 00 00 00 01 67 at offset 0 the match at 1 records start 0.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            // Skips the rest of the start code so its 01 is not scanned again; the loop's ++ then
            // moves past it.
            i += 2;
        }
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Each unit runs up to where the next unit's start code begins; the last one runs to the
        // end of the stream.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        units.emplace_back(s.begin() + static_cast<long>(starts[k]), s.begin() + static_cast<long>(end));
    }
    return units;
}

int typeOf(const Bytes& nal) { return H264HeaderParser::NalType(nal.data(), nal.size()); }

// Parses from an exactly sized heap copy, so the sanitizer build sees any
// read past the end.
int parseExact(H264HeaderParser& p, const uint8_t* data, size_t n) {
    // At least one byte is allocated. For n == 0 the parser gets nullptr, not the pointer to that
    // byte.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(copy.get(), data, n);
    return p.Parse(n ? copy.get() : nullptr, n);
}

using Fields = std::map<std::string, long long>;

// Syntax elements as ffmpeg's trace_headers filter prints them: the sequence
// parameter set (the last one seen) and every slice header in order.
struct Trace {
    Fields sps;
    std::vector<Fields> slices;
};

Trace traceHeaders(const std::string& path) {
    Trace t;
    // trace_headers writes the syntax elements to standard error, which 2>&1 sends into the pipe.
    // -c copy avoids decoding, and -f null discards the output.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -nostats -i '" + path +
                            "' -c copy -bsf:v trace_headers -f null - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    // Without the pipe the Trace stays empty.
    if (!p) return t;
    // Matches "] <digits> <name> <bits> = <value>" and captures the element name and its signed
    // value.
    static const std::regex element(R"(\]\s+\d+\s+(\S+)\s+[01]+\s+=\s+(-?\d+))");
    Fields* current = nullptr;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        const std::string s(line);
        // Section headers decide where later element lines go. A new parameter set clears the old
        // one, so the last one wins; each slice header adds a map; picture parameter set and SEI
        // lines are dropped by clearing current.
        if (s.find("] Sequence Parameter Set") != std::string::npos) {
            t.sps.clear();
            current = &t.sps;
        } else if (s.find("] Slice Header") != std::string::npos) {
            t.slices.emplace_back();
            current = &t.slices.back();
        } else if (s.find("] Picture Parameter Set") != std::string::npos ||
                   s.find("] Supplemental Enhancement") != std::string::npos) {
            current = nullptr;
        }
        std::smatch m;
        // Within one section the first value printed for a name is kept, and later lines with the
        // same name are ignored.
        if (current && std::regex_search(s, m, element) && !current->count(m[1])) {
            (*current)[m[1]] = std::stoll(m[2]);
        }
    }
    pclose(p);
    return t;
}

// Writes an Annex B clip with the ffmpeg program; extra goes before -f.
bool makeClip(const std::string& path, const std::string& size, const std::string& extra, int frames = 6) {
    // testsrc2 frames at 25 per second, encoded by libx264 on one thread and written as a raw
    // Annex B stream. Only exit status 0 counts as success.
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                            std::to_string(frames) + " -c:v libx264 -preset veryfast -threads 1 " + extra +
                            " -f h264 '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

std::map<std::string, std::string> probe(const std::string& path) {
    std::map<std::string, std::string> v;
    // nw=1 drops the section wrappers, so each output line is plain key=value.
    const std::string cmd = "ffprobe -v error -threads 1 -show_entries stream=width,height,level -of default=nw=1 '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        // Strips trailing CR and LF. For a line of only "\n", find_last_not_of gives npos and npos
        // + 1 wraps to 0, so the whole line is erased.
        s.erase(s.find_last_not_of("\r\n") + 1);
        const size_t eq = s.find('=');
        if (eq != std::string::npos) v[s.substr(0, eq)] = s.substr(eq + 1);
    }
    if (p) pclose(p);
    return v;
}

// Writes H.264 syntax elements MSB first; Rbsp() adds the stop bit and the
// emulation prevention bytes a real encoder would.
class BitWriter {
public:
    // Writes the low n bits of v, most significant first.
    BitWriter& Bits(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
        return *this;
    }
    // Unsigned exp-Golomb: len leading zeros, then x = v + 1 in len + 1 bits. For v = 3, x = 4 =
    // 100, so 00100 is written.
    BitWriter& UE(uint64_t v) {
        const uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        Bits(0, len);
        return Bits(x, len + 1);
    }
    // Signed mapping: positive v becomes 2v-1 and the rest become -2v, so 1 -> 1, -1 -> 2, 2 -> 3,
    // -8 -> 16.
    BitWriter& SE(int64_t v) { return UE(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
    // Appends the stop bit, pads to a byte with zeros, then emits a four-byte start code and the
    // header byte. A 03 is inserted after two zero bytes whenever the next byte is 3 or less, so
    // 00 00 01 becomes 00 00 03 01.
    Bytes Nal(uint8_t header) {
        Bit(1);
        while (bits_ % 8) Bit(0);
        Bytes out{0, 0, 0, 1, header};
        int zeros = 0;
        for (uint8_t b : bytes_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    // Opens a new zero byte at every byte boundary and sets bit bits_ % 8 counting from the most
    // significant bit.
    void Bit(int b) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
    Bytes bytes_;
    size_t bits_ = 0;
};

// A sequence parameter set with the given size fields.
Bytes makeSps(int profile, int level, uint64_t widthMbsMinus1, uint64_t heightUnitsMinus1, bool frameMbsOnly,
              bool scalingLists = false, int pocType = 0, uint64_t pocLsbMinus4 = 2) {
    BitWriter w;
    // profile_idc, constraint flags all zero, level_idc, and parameter set id 0.
    w.Bits(profile, 8).Bits(0, 8).Bits(level, 8).UE(0);
    // Profiles 100 and 144 carry chroma_format_idc 1, both bit depths minus 8 as 0, the lossless
    // flag 0, and the scaling-matrix flag.
    if (profile == 100 || profile == 144) {
        w.UE(1).UE(0).UE(0).Bits(0, 1).Bits(scalingLists, 1);
        if (scalingLists) {
            for (int i = 0; i < 8; ++i) {
                // Of eight lists only 0 and 6 are present. Each one's delta of -8 takes the
                // running scale from 8 to 0, which ends the list.
                const bool present = i == 0 || i == 6;
                w.Bits(present, 1);
                if (present) {
                    // A list of deltas ending early with next = 0 (use the default).
                    w.SE(-8);
                }
            }
        }
    }
    // Pass pocType 2 to write neither a picture order lsb size nor the type 1 cycle.
    w.UE(0).UE(pocType);  // log2_max_frame_num_minus4, pic_order_cnt_type
    if (pocType == 0) w.UE(pocLsbMinus4);
    // Type 1 fields: always-zero flag 0, non-reference offset -1, field offset 2, a cycle of 3,
    // then offsets 1, -1 and 300. The synthetic test reads these back.
    if (pocType == 1) w.Bits(0, 1).SE(-1).SE(2).UE(3).SE(1).SE(-1).SE(300);
    // Reference frames 1, gaps flag 0, then width and height minus one. Width 19 gives 20
    // macroblocks = 320 pixels, and height 14 gives 15 rows = 240.
    w.UE(1).Bits(0, 1).UE(widthMbsMinus1).UE(heightUnitsMinus1).Bits(frameMbsOnly, 1);
    // Without frame_mbs_only each map unit is a field pair of 32 rows, so 16 here means 17 map
    // units = 544 rows.
    if (!frameMbsOnly) w.Bits(1, 1);
    w.Bits(1, 1).Bits(0, 1).Bits(0, 1);  // direct_8x8, no cropping, no VUI
    return w.Nal(0x67);
}

}  // namespace

TEST(H264HeaderParser, TestClipSequenceParametersMatchFfprobe) {
    const std::string clip = std::string(LUMORA_TEST_DATA_DIR) + "/clip.h264";
    const auto units = nalUnits(test::readFile(clip));
    ASSERT_FALSE(units.empty());
    ASSERT_EQ(typeOf(units[0]), 7);
    H264HeaderParser p;
    ASSERT_EQ(parseExact(p, units[0].data(), units[0].size()), 0);
    const H264SeqParams& s = p.SeqParams();
    EXPECT_EQ(s.profile, 66);
    EXPECT_EQ(s.level, 13);
    // No cropping is written, so the display size equals the coded size.
    EXPECT_EQ(s.pic_width, 320u);
    EXPECT_EQ(s.pic_height, 240u);
    EXPECT_EQ(s.display_width, 320u);
    EXPECT_EQ(s.frame_mbs_only_flag, 1);
    // A parameter set is not a slice, yet the header still records its NAL type.
    EXPECT_EQ(p.SliceHeader().is_slice, 0);
    EXPECT_EQ(p.SliceHeader().nal_unit_type, 7);

    // Placed after the parser's own checks so they run without ffmpeg too.
    SKIP_WITHOUT_FFMPEG();
    auto info = probe(clip);
    EXPECT_EQ(info["width"], "320");
    EXPECT_EQ(info["height"], "240");
    EXPECT_EQ(info["level"], "13");
    const Trace trace = traceHeaders(clip);
    EXPECT_EQ(s.log2_max_frame_num_minus4, trace.sps.at("log2_max_frame_num_minus4"));
    EXPECT_EQ(s.pic_order_cnt_type, trace.sps.at("pic_order_cnt_type"));
}

TEST(H264HeaderParser, TestClipSliceHeadersMatchTraceHeaders) {
    SKIP_WITHOUT_FFMPEG();
    const std::string clip = std::string(LUMORA_TEST_DATA_DIR) + "/clip.h264";
    const Trace trace = traceHeaders(clip);
    ASSERT_EQ(trace.slices.size(), 50u);
    H264HeaderParser p;
    size_t slice = 0;
    uint32_t lastFrameNum = 0;
    for (const auto& nal : nalUnits(test::readFile(clip))) {
        const int type = typeOf(nal);
        ASSERT_EQ(parseExact(p, nal.data(), nal.size()), 0) << "type " << type;
        const H264SliceHeader& h = p.SliceHeader();
        // Types 1 and 5 are non-IDR and IDR slices, the only units trace_headers lists as slice
        // headers.
        if (type == 1 || type == 5) {
            ASSERT_LT(slice, trace.slices.size());
            const Fields& f = trace.slices[slice++];
            EXPECT_EQ(h.is_slice, 1);
            EXPECT_EQ(h.nal_unit_type, type);
            EXPECT_EQ(h.frame_num, f.at("frame_num")) << slice;
            EXPECT_EQ(h.slice_type, f.at("slice_type")) << slice;
            if (type == 5) {
                EXPECT_EQ(h.idr_pic_id, f.at("idr_pic_id"));
            }
            // Kept so non-slice units can be checked for leaving frame_num unchanged.
            lastFrameNum = h.frame_num;
        } else {
            // Supplemental information and parameter sets: not a slice, and
            // the last frame number stays.
            EXPECT_EQ(h.is_slice, 0);
            EXPECT_EQ(h.nal_unit_type, type);
            EXPECT_EQ(h.frame_num, lastFrameNum);
        }
    }
    EXPECT_EQ(slice, 50u);
}

TEST(H264HeaderParser, GeneratedStreamsMatchFfmpeg) {
    SKIP_WITHOUT_FFMPEG();
    struct Case {
        const char* name;
        const char* size;
        const char* extra;
        uint32_t picWidth, picHeight, displayWidth, displayHeight;
        int profile;
    } cases[] = {
        {"baseline 640x480", "640x480", "-profile:v baseline", 640, 480, 640, 480, 66},
        {"1080p: 68 macroblock rows", "1920x1080", "-profile:v baseline", 1920, 1088, 1920, 1080, 66},
        {"main with B-frames", "352x288", "-profile:v main -bf 2", 352, 288, 352, 288, 77},
        {"high, odd size", "330x250", "-profile:v high", 336, 256, 330, 250, 100},
        {"interlaced: 17 map units", "320x544", "-profile:v main -flags +ildct+ilme -x264-params interlaced=1", 320,
         544, 320, 544, 77},
        {"high 4:4:4", "320x240", "-pix_fmt yuv444p -profile:v high444", 320, 240, 320, 240, 244},
        {"high 4:4:4 cropped", "322x242", "-pix_fmt yuv444p -profile:v high444", 336, 256, 322, 242, 244},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses one file name; the ffmpeg command's -y overwrites it.
        const std::string path = dir.file("c.h264");
        ASSERT_TRUE(makeClip(path, c.size, c.extra));
        const Trace trace = traceHeaders(path);
        auto info = probe(path);
        H264HeaderParser p;
        size_t slice = 0;
        for (const auto& nal : nalUnits(test::readFile(path))) {
            const int type = typeOf(nal);
            ASSERT_EQ(parseExact(p, nal.data(), nal.size()), 0) << "type " << type;
            if (type == 7) {
                const H264SeqParams& s = p.SeqParams();
                EXPECT_EQ(s.profile, c.profile);
                EXPECT_EQ(s.pic_width, c.picWidth);
                EXPECT_EQ(s.pic_height, c.picHeight);
                EXPECT_EQ(s.display_width, c.displayWidth);
                EXPECT_EQ(s.display_height, c.displayHeight);
                EXPECT_EQ(std::to_string(s.display_width), info["width"]);
                EXPECT_EQ(std::to_string(s.display_height), info["height"]);
                EXPECT_EQ(std::to_string(s.level), info["level"]);
                EXPECT_EQ(s.frame_mbs_only_flag, trace.sps.at("frame_mbs_only_flag"));
                EXPECT_EQ(s.pic_order_cnt_type, trace.sps.at("pic_order_cnt_type"));
            }
            if (type == 1 || type == 5) {
                ASSERT_LT(slice, trace.slices.size());
                const Fields& f = trace.slices[slice++];
                EXPECT_EQ(p.SliceHeader().frame_num, f.at("frame_num")) << slice;
                EXPECT_EQ(p.SliceHeader().slice_type, f.at("slice_type")) << slice;
                // These elements are only compared when the trace prints them for that slice.
                if (f.count("field_pic_flag")) {
                    EXPECT_EQ(p.SliceHeader().field_pic_flag, f.at("field_pic_flag"));
                }
                if (f.count("pic_order_cnt_lsb")) {
                    EXPECT_EQ(p.SliceHeader().pic_order_cnt_lsb, f.at("pic_order_cnt_lsb")) << slice;
                }
            }
        }
        EXPECT_EQ(slice, trace.slices.size());
    }
}

TEST(H264HeaderParser, SyntheticSequenceParameterSets) {
    struct Case {
        const char* name;
        Bytes sps;
        uint32_t width, height;
    } cases[] = {
        {"interlaced, 17 map units", makeSps(77, 30, 19, 16, false), 320, 544},
        {"high with scaling lists", makeSps(100, 40, 39, 29, true, true), 640, 480},
        {"picture order type 1", makeSps(77, 30, 21, 17, true, false, 1), 352, 288},
        // A 30-bit picture order field makes runs of zero bytes that need
        // emulation prevention; the fields after it must still read right.
        {"escaped zeros", makeSps(66, 30, 19, 14, true, false, 0, (1u << 30) - 1), 320, 240},
        // The early 4:4:4 profile carries the chroma fields too.
        {"high 4:4:4 (144)", makeSps(144, 40, 39, 29, true), 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        H264HeaderParser p;
        ASSERT_EQ(parseExact(p, c.sps.data(), c.sps.size()), 0);
        // 39 and 29 give 640x480, and 21 and 17 give 352x288.
        EXPECT_EQ(p.SeqParams().pic_width, c.width);
        EXPECT_EQ(p.SeqParams().pic_height, c.height);
    }
    // An lsb size of 2^30-1 is written as 30 zero bits, a 1 and 30 more bits, which forces a 00 00
    // 03 escape.
    const Bytes& escaped = cases[3].sps;
    const Bytes escape{0, 0, 3};
    EXPECT_NE(std::search(escaped.begin(), escaped.end(), escape.begin(), escape.end()), escaped.end());
    H264HeaderParser p;
    ASSERT_EQ(parseExact(p, escaped.data(), escaped.size()), 0);
    // The value reads back whole, so the escape byte was dropped while reading.
    EXPECT_EQ(p.SeqParams().log2_max_pic_order_cnt_lsb_minus4, (1u << 30) - 1);
    ASSERT_EQ(parseExact(p, cases[2].sps.data(), cases[2].sps.size()), 0);
    EXPECT_EQ(p.SeqParams().pic_order_cnt_cycle_length, 3u);
    EXPECT_EQ(p.SeqParams().offset_for_non_ref_pic, -1);
    EXPECT_EQ(p.SeqParams().offset_for_ref_frame[2], 300);
}

TEST(H264HeaderParser, IdrSliceWithFourBitFrameNumber) {
    H264HeaderParser p;
    // Picture order type 2 leaves pic_order_cnt_lsb out of slices, and log2_max_frame_num_minus4 =
    // 0 makes frame_num 4 bits wide.
    const Bytes sps = makeSps(66, 30, 19, 14, true, false, 2);
    ASSERT_EQ(parseExact(p, sps.data(), sps.size()), 0);
    BitWriter w;
    w.UE(0).UE(7).UE(0).Bits(0xB, 4).UE(3);  // first_mb, slice_type, pps id, frame_num, idr_pic_id
    const Bytes idr = w.Nal(0x65);
    ASSERT_EQ(parseExact(p, idr.data(), idr.size()), 0);
    EXPECT_EQ(p.SliceHeader().is_slice, 1);
    EXPECT_EQ(p.SliceHeader().nal_unit_type, 5);
    EXPECT_EQ(p.SliceHeader().slice_type, 7u);
    EXPECT_EQ(p.SliceHeader().frame_num, 0xBu);
    EXPECT_EQ(p.SliceHeader().idr_pic_id, 3u);

    // An SEI unit with a three-byte start code: it is not a slice, and frame_num keeps its last
    // value 0xB.
    const Bytes sei = {0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
    ASSERT_EQ(parseExact(p, sei.data(), sei.size()), 0);
    EXPECT_EQ(p.SliceHeader().is_slice, 0);
    EXPECT_EQ(p.SliceHeader().nal_unit_type, 6);
    EXPECT_EQ(p.SliceHeader().frame_num, 0xBu);

    // Reset clears the stored sequence parameters as well as the slice state.
    p.Reset();
    EXPECT_EQ(p.SliceHeader().frame_num, 0u);
    EXPECT_EQ(p.SeqParams().pic_width, 0u);
}

TEST(H264HeaderParser, TruncatedSequenceParameterSetKeepsTheLastOne) {
    H264HeaderParser p;
    const Bytes good = makeSps(66, 30, 19, 14, true);
    ASSERT_EQ(parseExact(p, good.data(), good.size()), 0);
    // 79 and 44 make 80x45 macroblocks = 1280x720, different from good's 320x240.
    const Bytes other = makeSps(100, 40, 79, 44, true);
    // Cut after the level byte: start code, header, profile, flags, level.
    EXPECT_EQ(parseExact(p, other.data(), 4 + 1 + 3), -1);
    EXPECT_EQ(p.SeqParams().profile, 66);
    EXPECT_EQ(p.SeqParams().pic_width, 320u);
    // Every shorter cut fails or reads the same as far as it goes; none reads
    // past its end (the sanitizer build checks).
    for (size_t n = 0; n < other.size(); ++n) {
        H264HeaderParser q;
        const int rc = parseExact(q, other.data(), n);
        // A cut that parses fully must give the uncut width.
        if (rc == 0 && q.SliceHeader().nal_unit_type == 7) {
            EXPECT_EQ(q.SeqParams().pic_width, 1280u) << n;
        }
    }
}

TEST(H264HeaderParser, HostileUnitsNeverReadPastTheirEnd) {
    H264HeaderParser p;
    const Bytes sps = makeSps(66, 30, 19, 14, true);
    ASSERT_EQ(parseExact(p, sps.data(), sps.size()), 0);

    // Nothing, a start code alone, a unit without start code.
    EXPECT_EQ(p.Parse(nullptr, 0), -1);
    EXPECT_EQ(parseExact(p, Bytes{0, 0, 1}.data(), 3), -1);
    EXPECT_EQ(parseExact(p, Bytes{0, 0, 0, 1}.data(), 4), -1);
    // Two zero bytes without a start code are read as a unit of type 0 and succeed.
    EXPECT_EQ(parseExact(p, Bytes{0, 0}.data(), 2), 0);  // no start code: a unit of type 0
    EXPECT_EQ(H264HeaderParser::NalType(nullptr, 5), -1);

    // A slice of zero bytes only: exp-Golomb codes longer than 32 bits fail.
    Bytes zeros(600, 0);
    // Makes a four-byte start code followed by header 0x41 (type 1). The 595 zero bytes after it
    // give a first exp-Golomb code longer than 32 bits.
    zeros[3] = 1;
    zeros[4] = 0x41;
    EXPECT_EQ(parseExact(p, zeros.data(), zeros.size()), -1);
    // is_slice is set before the failing read.
    EXPECT_EQ(p.SliceHeader().is_slice, 1);
    // A slice header longer than the 512-byte budget is not read beyond it.
    Bytes longSlice(4000, 0);
    // A three-byte start code, then 520 zero bytes before the first 1 bit, which lies past the
    // 512-byte budget.
    longSlice[2] = 1;
    longSlice[3] = 0x41;
    std::fill(longSlice.begin() + 4, longSlice.begin() + 4 + 520, 0x00);
    longSlice[4 + 520] = 0x80;
    EXPECT_EQ(parseExact(p, longSlice.data(), longSlice.size()), -1);

    // A sequence parameter set asking for a 2^31-bit frame number: slices fail.
    BitWriter w;
    // The set stops right after frame_mbs_only, and this parameter set still returns 0. Its frame
    // number width is wider than a read allows, so the next slice fails.
    w.Bits(66, 8).Bits(0, 8).Bits(30, 8).UE(0).UE(0xFFFFFFF0ull).UE(2).UE(1).Bits(0, 1).UE(19).UE(14).Bits(1, 1);
    const Bytes wide = w.Nal(0x67);
    ASSERT_EQ(parseExact(p, wide.data(), wide.size()), 0);
    const Bytes slice = {0, 0, 0, 1, 0x41, 0x9A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(parseExact(p, slice.data(), slice.size()), -1);

    // Random units of every type and length, and every cut of real units.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        // Units of 4 to 43 bytes behind a four-byte start code. Odd runs parse a valid parameter
        // set first, so the slice paths are reached. Return codes are ignored; only overreads
        // matter here.
        Bytes u(4 + rng() % 40);
        for (auto& b : u) b = static_cast<uint8_t>(rng());
        u[0] = 0, u[1] = 0, u[2] = 0, u[3] = 1;
        H264HeaderParser q;
        if (i % 2) (void)parseExact(q, sps.data(), sps.size());
        (void)parseExact(q, u.data(), u.size());
    }
    const auto units = nalUnits(test::readFile(std::string(LUMORA_TEST_DATA_DIR) + "/clip.h264"));
    // The first six units are each cut at every length up to 63 bytes. Unit 0 is parsed first each
    // time, so slice cuts have sequence parameters.
    for (size_t k = 0; k < 6 && k < units.size(); ++k) {
        for (size_t n = 0; n <= units[k].size() && n < 64; ++n) {
            H264HeaderParser q;
            (void)parseExact(q, units[0].data(), units[0].size());
            (void)parseExact(q, units[k].data(), n);
        }
    }
}

TEST(H264BitReader, ReadsWithinItsBudget) {
    const uint8_t data[] = {0xA5, 0x00, 0x00, 0x03, 0x01, 0xFF};
    // Bytes plus a budget in bits; the third argument caps how far the reader goes.
    H264BitReader r(data, sizeof data, 20);
    uint32_t v = 0;
    EXPECT_TRUE(r.PeekBits(4, v));
    EXPECT_EQ(v, 0xAu);
    EXPECT_TRUE(r.ReadBits(8, v));
    EXPECT_EQ(v, 0xA5u);
    // Eight bits already read plus these twelve spend the budget of 20, so the next read fails.
    EXPECT_TRUE(r.ReadBits(12, v));  // 00 00 (03 skipped) -> 0x000, budget now spent
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(r.ReadBits(1, v));
    // More than 32 bits never fit a 32-bit value.
    EXPECT_FALSE(r.ReadBits(33, v));

    H264BitReader r2(data, sizeof data, 1000);
    EXPECT_TRUE(r2.ReadBits(8, v));
    EXPECT_TRUE(r2.ReadBits(24, v));  // 00 00 01 after the skipped 03
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(r2.ReadBits(8, v));
    EXPECT_EQ(v, 0xFFu);
    // The data is exhausted, although 960 bits of budget remain.
    EXPECT_FALSE(r2.ReadBits(1, v));  // the bytes end before the budget

    // se: 1 -> 1, 2 -> -1, 3 -> 2.
    const uint8_t codes[] = {0b01001100, 0b10000000};
    H264BitReader r3(codes, sizeof codes, 16);
    int32_t s = 0;
    EXPECT_TRUE(r3.ReadSE(s));
    EXPECT_EQ(s, 1);
    EXPECT_TRUE(r3.ReadSE(s));
    EXPECT_EQ(s, -1);
    EXPECT_TRUE(r3.ReadSE(s));
    EXPECT_EQ(s, 2);
}
