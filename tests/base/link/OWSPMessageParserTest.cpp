/*
 * Exercises OWSPMessageParser on wire bytes built with DevicePacket and the helpers below: the
 * packet loop's return values, assembly of video frames from whole records and from fragments, the
 * frame index filter, the callback behind each reply, and the static helpers. Each test feeds
 * bytes either straight to parseMessage with a TestLink, or through a Receiver. It then compares
 * the recorded event strings, the delivered frame bytes or the parser's state with expected
 * values. The table structs LoopCase, FilterCase and DomainCase hold one case each and are run in
 * a loop, with SCOPED_TRACE naming the failing case.
 */
#include <gtest/gtest.h>

#include "OWSPDevicePackets.h"
#include "OWSPParserTestSupport.h"
#include "OWSPTestBytes.h"
#include "app/core/Device.h"
#include "platform/ErrorCodes.h"

using namespace lumora;
using namespace lumora::testing;
using Events = std::vector<std::string>;

namespace {

// Builds a one-record packet carrying a login response with the given result code; the packet-loop
// cases below count it as 16 bytes.
std::vector<uint8_t> loginReply(uint16_t result) {
    _TLV_V_LoginResponse r;
    r.result = result;
    return DevicePacket(1).record(owsp::kTypeLoginResponse, r).finish();
}

// A packet holding only a version record; the tests feed it to switch the parser's main version,
// for example to 3, which changes how later video records are read.
std::vector<uint8_t> versionPacket(uint16_t major, uint16_t minor) {
    return DevicePacket().record(owsp::kTypeVersionInfo, versionRecord(major, minor)).finish();
}

}  // namespace

// ---- Packet loop and the consumer contract ------------------------------------

struct LoopCase {
    // Label shown by SCOPED_TRACE when the case fails.
    const char* name;
    std::vector<uint8_t> input;
    // What parseMessage returns for the input: the number of bytes consumed, 0 when no whole
    // packet is available yet, or -1 when a length field exceeds 204800.
    int32_t expected;
    // Recorded callbacks in order; "@7" is the link tag seen in events whenever a test leaves it
    // unchanged.
    Events events;
};

TEST(OWSPMessageParser, PacketLoopFollowsTheConsumerContract) {
    std::vector<uint8_t> login = loginReply(1);  // 16 bytes
    std::vector<uint8_t> two = concat({login, versionPacket(3, 1)});
    std::vector<uint8_t> next = versionPacket(3, 1);
    // A whole login packet followed by only the first 10 bytes of a version packet, so 16 bytes
    // are consumed and the partial packet is left waiting.
    std::vector<uint8_t> oneAndAPiece = concat({login, std::vector<uint8_t>(next.begin(), next.begin() + 10)});
    // Worked lengths: the length field counts the bytes after itself, so "00000004" plus 4 bytes
    // consumes 8. Lengths under 4 are skipped as 4 + length bytes (0 gives 4 + 16 = 20, 3 gives 7
    // + 16 = 23), but only once at least 8 bytes are present. A length of 204801 is refused before
    // its body arrives, while 204800 still waits.
    const std::vector<LoopCase> cases = {
        {"nothing", {}, 0, {}},
        {"7 bytes", wireBytes("00000008 000000"), 0, {}},
        {"header only of a longer packet", wireBytes("00000008 00000000"), 0, {}},
        {"sequence number only", wireBytes("00000004 09000000"), 8, {}},
        {"one packet and 10 bytes of the next", oneAndAPiece, 16, {"login @7"}},
        {"two packets in one read", two, 32, {"login @7", "version 3.1 @7"}},
        {"length 204801: clear", wireBytes("00032001 00000000 00x20"), -1, {}},
        {"good packet, then length 204801", concat({login, wireBytes("00032001 00000000")}), -1, {"login @7"}},
        {"length 204800, still arriving: wait", wireBytes("00032000 00000000 00x100"), 0, {}},
        {"length 0 skipped", concat({wireBytes("00000000"), login}), 20, {"login @7"}},
        {"length 3 skipped", concat({wireBytes("00000003 aabbcc"), login}), 23, {"login @7"}},
        {"length 2 at the end waits for 8 bytes", wireBytes("00000002 aabb"), 0, {}},
        {"sequence number plus 3 stray bytes", wireBytes("00000007 00000000 310004"), 11, {}},
        {"record claims more than its packet: rest of packet skipped",
         concat({DevicePacket()
                     .record(owsp::kTypeVersionInfo, versionRecord(3, 2))
                     .bytes(wireBytes("2a00 ff00 0100 0000"))
                     .finish(),
                 login}),
         24 + 16, {"version 3.2 @7", "login @7"}},
        {"unknown record types skipped",
         DevicePacket().raw(0x7777, wireBytes("01020304")).raw(0, {}).record(owsp::kTypeLoginResponse, _TLV_V_LoginResponse{1, 0}).finish(),
         28, {"login @7"}},
    };
    // Every case gets a fresh parser and link, so no version, login or filter state leaks between
    // cases.
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        OWSPMessageParser parser;
        TestLink link;
        EXPECT_EQ(parser.parseMessage(c.input, nullptr, &link), c.expected);
        EXPECT_EQ(link.recorder->events, c.events);
    }
}

TEST(OWSPMessageParser, LargestPacketIsAcceptedAndOneMoreIsRefused) {
    // 204804 bytes with length field 204800: a key frame to the packet's end.
    std::vector<uint8_t> key = pattern(204800 - 4 - 16 - 4, 3);
    std::vector<uint8_t> packet = videoFramePacket(1, key, true);
    ASSERT_EQ(packet.size(), 204804u);
    Receiver rx;
    rx.feed(packet);
    EXPECT_EQ(rx.results.back(), 204804);
    ASSERT_EQ(rx.link.recorder->videoFrames.size(), 1u);
    EXPECT_EQ(rx.link.recorder->videoFrames[0]->buffer, key);

    Receiver over;
    // One byte more of key data makes the length field 204801, so even the first 100 bytes are
    // enough for the refusal.
    std::vector<uint8_t> tooBig = videoFramePacket(1, pattern(key.size() + 1), true);
    over.feed(std::span<const uint8_t>(tooBig).first(100));
    EXPECT_EQ(over.results.back(), -1);
    // After a refusal the receiver keeps none of the bytes it was given.
    EXPECT_TRUE(over.buffer.empty());
}

// A realistic session: version, login, stream format, video (whole frames
// and, after the device reports main version 3, extended fragments), audio.
std::vector<uint8_t> sessionStream() {
    std::vector<uint8_t> s;
    // Appends one packet's bytes to the session stream.
    auto add = [&](std::vector<uint8_t> p) { s.insert(s.end(), p.begin(), p.end()); };
    _TLV_V_StreamDataFormat fmt;
    fmt.dataType = 1;
    fmt.videoFormat.width = 704;
    fmt.videoFormat.height = 576;
    fmt.videoFormat.framerate = 25;
    // Version 5.0 and the login reply share one packet, so two records of one packet reach their
    // callbacks in order.
    add(DevicePacket(1).record(owsp::kTypeVersionInfo, versionRecord(5, 0)).record(owsp::kTypeLoginResponse, _TLV_V_LoginResponse{1, 0}).finish());
    add(DevicePacket(2).record(owsp::kTypeStreamFormat2, fmt).finish());
    // A key frame above 65535 bytes, so its record's 16-bit length field cannot hold its size.
    add(videoFramePacket(1, pattern(70000, 1), true, 1000));
    for (uint32_t i = 2; i < 6; ++i) {
        // Frame i carries 3000 + i bytes stamped 1000 + 40·i, so frame 2 appears as "3002 …
        // t1080"; each frame is followed by a 160-byte audio packet with the same time.
        add(videoFramePacket(i, pattern(3000 + i, uint8_t(i)), false, 1000 + 40 * i));
        add(audioPacket(1000 + 40 * i, pattern(160, 9)));
    }
    add(DevicePacket(3).raw(owsp::kTypeVideoFrameInfoEx, pattern(1200, 5)).finish());  // v5: plain data
    // From here the device reports main version 3, so the next extended frame information
    // announces a total and starts fragment assembly.
    add(versionPacket(3, 0));
    // Announces frame 7 with 5000 bytes at time 2000 but sends only 2000 bytes of key data; the
    // remaining 3000 arrive two packets later, after an audio packet that is delivered first.
    add(DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(7, 5000, 2000)).raw(owsp::kTypeVideoKeyData, pattern(2000, 7)).finish());
    add(audioPacket(2001, pattern(320, 1)));
    add(DevicePacket().raw(owsp::kTypeVideoData, pattern(3000, 8)).finish());
    // A login result after the login has already been answered; the expected events show it is
    // ignored.
    add(loginReply(24));
    return s;
}

TEST(OWSPMessageParser, ByteByByteGivesTheCallbacksOfAllAtOnce) {
    std::vector<uint8_t> stream = sessionStream();
    Receiver whole;
    whole.feed(stream);
    // Fed at once, the parser consumes the whole stream, every packet in it being complete.
    EXPECT_EQ(whole.results.back(), int32_t(stream.size()));
    const Events want = {
        "version 5.0 @7",
        "login @7",
        "streamFormat @7",
        "video #1 key 70000 ch0 t1000 @7",
        "video #2 3002 ch0 t1080 @7",
        "audio 160 ch0 t1080 @7",
        "video #3 3003 ch0 t1120 @7",
        "audio 160 ch0 t1120 @7",
        "video #4 3004 ch0 t1160 @7",
        "audio 160 ch0 t1160 @7",
        "video #5 3005 ch0 t1200 @7",
        "audio 160 ch0 t1200 @7",
        // the 101 record at version 5 refills the complete frame #5: same
        // index, not key: filtered
        "version 3.0 @7",
        "audio 320 ch0 t2001 @7",
        "video #7 key 5000 ch0 t2000 @7",
        // the last login result answers no request: ignored
    };
    EXPECT_EQ(whole.events(), want);

    // Splits of 1, 3 and 4096 bytes must yield the same events, the same frame bytes and an empty
    // receive buffer as the single read.
    for (size_t chunk : {size_t(1), size_t(3), size_t(4096)}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        Receiver pieces;
        pieces.feedInChunks(stream, chunk);
        EXPECT_EQ(pieces.events(), want);
        EXPECT_TRUE(pieces.buffer.empty());
        ASSERT_EQ(pieces.link.recorder->videoFrames.size(), whole.link.recorder->videoFrames.size());
        for (size_t i = 0; i < pieces.link.recorder->videoFrames.size(); ++i)
            EXPECT_EQ(pieces.link.recorder->videoFrames[i]->buffer, whole.link.recorder->videoFrames[i]->buffer);
    }
}

// ---- Video assembly ---------------------------------------------------------------

TEST(OWSPMessageParser, KeyFrameOver65535BytesArrivesWhole) {
    std::vector<uint8_t> key = pattern(70000, 4);
    std::vector<uint8_t> packet = videoFramePacket(3, key, true);
    // The length field holds 70000 mod 65536.
    EXPECT_EQ(packet[8 + 16 + 2] | (packet[8 + 16 + 3] << 8), 70000 - 65536);
    Receiver rx;
    rx.feed(packet);
    ASSERT_EQ(rx.link.recorder->videoFrames.size(), 1u);
    EXPECT_EQ(rx.link.recorder->videoFrames[0]->buffer, key);
    // keyFrame is 1 for frames built from key data.
    EXPECT_EQ(rx.link.recorder->videoFrames[0]->keyFrame, 1);
}

TEST(OWSPMessageParser, RecordsAfterAKeyRecordAreNotSwallowed) {
    // Version and frame information before the key record, audio after it:
    // the key record must end at its length field, and nothing may be read
    // past the packet.
    std::vector<uint8_t> key = pattern(500, 2);
    std::vector<uint8_t> packet = DevicePacket()
                                      .record(owsp::kTypeVersionInfo, versionRecord(5, 0))
                                      .record(owsp::kTypeVideoFrameInfo, videoInfo(1))
                                      .raw(owsp::kTypeVideoKeyData, key)
                                      .record(owsp::kTypeAudioInfo, audioInfo(9))
                                      .raw(owsp::kTypeAudioData, pattern(80))
                                      .finish();
    Receiver rx;
    rx.feed(packet);
    // Frame information carries no timestamp here, hence "t0"; the audio record after the key data
    // must still reach its callback.
    EXPECT_EQ(rx.events(), (Events{"version 5.0 @7", "video #1 key 500 ch0 t0 @7", "audio 80 ch0 t9 @7"}));
    EXPECT_EQ(rx.link.recorder->videoFrames.at(0)->buffer, key);

    // A key record with other records before it and a large frame: still
    // whole, and the packet is read exactly to its end.
    std::vector<uint8_t> big = pattern(66000, 6);
    std::vector<uint8_t> packet2 = DevicePacket()
                                       .record(owsp::kTypeVersionInfo, versionRecord(5, 0))
                                       .record(owsp::kTypeAudioInfo, audioInfo(1))
                                       .record(owsp::kTypeVideoFrameInfo, videoInfo(2))
                                       .raw(owsp::kTypeVideoKeyData, big)
                                       .finish();
    Receiver rx2;
    rx2.feed(packet2);
    ASSERT_EQ(rx2.link.recorder->videoFrames.size(), 1u);
    EXPECT_EQ(rx2.link.recorder->videoFrames[0]->buffer, big);
}

TEST(OWSPMessageParser, AudioBetweenVideoFragmentsLeavesTheVideoFrameAlone) {
    // Three 1000-byte fragments that together make the 3000 bytes announced for frame 10.
    std::vector<uint8_t> a = pattern(1000, 1), b = pattern(1000, 2), c = pattern(1000, 3);
    std::vector<uint8_t> stream = concat({
        versionPacket(3, 0),
        DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(10, 3000, 400, 1)).raw(owsp::kTypeVideoKeyData, a).finish(),
        audioPacket(401, pattern(160, 4)),
        DevicePacket().raw(owsp::kTypeVideoData, b).record(owsp::kTypeAudioInfo, audioInfo(402)).raw(owsp::kTypeAudioData, pattern(160, 5)).finish(),
        DevicePacket().raw(owsp::kTypeVideoData, c).finish(),
    });
    Receiver rx;
    rx.feed(stream);
    // Both audio packets are delivered as they arrive, and frame 10 only once its third fragment
    // completes 3000 bytes; the fourth argument of videoInfoEx appears as "ch1".
    EXPECT_EQ(rx.events(), (Events{"version 3.0 @7", "audio 160 ch0 t401 @7", "audio 160 ch0 t402 @7",
                                   "video #10 key 3000 ch1 t400 @7"}));
    EXPECT_EQ(rx.link.recorder->videoFrames.at(0)->buffer, concat({a, b, c}));
    // The second audio frame comes from the packet that also carried fragment b, so a video
    // fragment followed by audio in one packet keeps both apart.
    EXPECT_EQ(rx.link.recorder->audioFrames.at(1)->buffer, pattern(160, 5));
}

// A frame as a main-version-3 device sends it: extended frame information
// announcing the total, then the data in fragments of at most `fragment`
// bytes, one packet each; `together` puts the first fragment in the packet
// of the frame information.
std::vector<uint8_t> v3Frame(uint32_t index, const std::vector<uint8_t>& data, bool key, bool together,
                             size_t fragment) {
    // The key flag chooses the record type of every fragment of this frame.
    const uint16_t type = key ? owsp::kTypeVideoKeyData : owsp::kTypeVideoData;
    DevicePacket first;
    // Announces the full size of the frame and a timestamp of index × 40.
    first.record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(index, uint32_t(data.size()), index * 40));
    size_t at = 0;
    if (together) {
        // With `together`, the first fragment is at most `fragment` bytes, or the whole frame if
        // it is shorter, and it rides in the information packet.
        at = std::min(fragment, data.size());
        first.raw(type, std::span<const uint8_t>(data.data(), at));
    }
    std::vector<uint8_t> out = first.finish();
    // Each remaining fragment goes in its own packet; the last one holds whatever is left, for
    // example 70000 with 3000 gives 23 full fragments and one of 1000.
    for (; at < data.size(); at += fragment) {
        size_t n = std::min(fragment, data.size() - at);
        std::vector<uint8_t> p = DevicePacket().raw(type, std::span<const uint8_t>(data.data() + at, n)).finish();
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Main version 3, with the frame information alone or together with the
// first fragment (whose key record then follows a 20-byte record, not the
// 16-byte one of version 5): every frame arrives with exactly its bytes and
// its own key flag, and no packet is read past its end.
TEST(OWSPMessageParser, MainVersion3FramesArriveWholeInEitherLayout) {
    // One way of cutting frames into packets.
    struct Layout {
        const char* name;
        bool together;
        size_t fragment;
    };
    const Layout layouts[] = {
        {"information alone", false, 3000},
        {"information and first fragment together", true, 3000},
        {"together, one fragment per frame", true, 100000},  // a key fragment above 65535 bytes
    };
    // Sizes just under and at the 3000-byte fragment size, a 1-byte frame and one above 65535
    // probe each boundary of the fragmenting.
    const std::vector<std::pair<std::vector<uint8_t>, bool>> frames = {
        {pattern(70000, 1), true}, {pattern(5000, 2), false}, {pattern(2999, 3), true},
        {pattern(3000, 4), false}, {pattern(1, 5), false},    {pattern(9000, 6), true},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<uint8_t> stream = versionPacket(3, 0);
        for (size_t i = 0; i < frames.size(); ++i) {
            std::vector<uint8_t> f = v3Frame(uint32_t(i + 1), frames[i].first, frames[i].second, l.together, l.fragment);
            stream.insert(stream.end(), f.begin(), f.end());
        }
        // The whole stream at once and in 977-byte reads, which cut packets at places that shift
        // from frame to frame.
        for (size_t chunk : {stream.size(), size_t(977)}) {
            Receiver rx;
            rx.feedInChunks(stream, chunk);
            EXPECT_TRUE(rx.buffer.empty());
            ASSERT_EQ(rx.link.recorder->videoFrames.size(), frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                const MediaFrame& f = *rx.link.recorder->videoFrames[i];
                EXPECT_EQ(f.buffer, frames[i].first) << "frame " << i;
                EXPECT_EQ(f.keyFrame, frames[i].second ? 1 : 0) << "frame " << i;
                // Frames keep the index given to v3Frame, numbered from 1.
                EXPECT_EQ(f.frameIndex, int32_t(i + 1));
            }
        }
    }
}

TEST(OWSPMessageParser, FrameGrowingPastItsLengthIsDroppedUntilTheNextFrame) {
    // Frame 1 announces 100 bytes; the second fragment brings the total to 120, so the frame is
    // dropped and the 40 bytes after it are discarded as well, until frame 2's announcement starts
    // afresh.
    std::vector<uint8_t> stream = concat({
        versionPacket(3, 0),
        DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(1, 100)).raw(owsp::kTypeVideoKeyData, pattern(60)).finish(),
        DevicePacket().raw(owsp::kTypeVideoData, pattern(60)).finish(),  // 120 > 100: dropped
        DevicePacket().raw(owsp::kTypeVideoData, pattern(40)).finish(),  // rest of the broken frame
        DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(2, 50)).raw(owsp::kTypeVideoKeyData, pattern(50, 1)).finish(),
        // An absurd announcement is refused outright.
        DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(3, 0xFFFFFFFF)).raw(owsp::kTypeVideoData, pattern(10)).finish(),
    });
    Receiver rx;
    rx.feed(stream);
    EXPECT_EQ(rx.events(), (Events{"version 3.0 @7", "video #2 key 50 ch0 t0 @7"}));
    // The assembly buffer never grew past the 100 bytes of the largest accepted frame, so the
    // absurd announcement did not size it.
    EXPECT_LE(rx.link.assembly.buffer.size(), 100u);
}

TEST(OWSPMessageParser, Type101DependsOnTheMainVersion) {
    // A plain frame-information record followed by an extended one, whose meaning depends on the
    // version the parser holds.
    std::vector<uint8_t> ex = DevicePacket()
                                  .record(owsp::kTypeVideoFrameInfo, videoInfo(4))
                                  .record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(5, 20))
                                  .finish();
    Receiver v5;  // initial main version 5: the 16 bytes are non-key video data
    v5.feed(ex);
    // At the initial main version 5 the extended record's 16 bytes become the data of frame 4.
    EXPECT_EQ(v5.events(), (Events{"video #4 16 ch0 t0 @7"}));
    EXPECT_EQ(v5.parser.mainVersion(), 5);

    Receiver v3;
    v3.feed(versionPacket(3, 0));
    // At main version 3 the same record announces frame 5 of 20 bytes, which the next packet's 20
    // bytes complete; frame 4 gets no data and no event.
    v3.feed(ex);
    v3.feed(DevicePacket().raw(owsp::kTypeVideoData, pattern(20)).finish());
    EXPECT_EQ(v3.events(), (Events{"version 3.0 @7", "video #5 20 ch0 t0 @7"}));
    EXPECT_EQ(v3.parser.mainVersion(), 3);
    EXPECT_EQ(v3.parser.subVersion(), 0);
}

struct FilterCase {
    const char* name;
    // The frames fed in order, each a 10-byte frame packet.
    std::vector<std::pair<uint32_t, bool>> frames;  // (index, key)
    // Indices of the frames the filter lets through, in order.
    std::vector<int32_t> delivered;
};

TEST(OWSPMessageParser, FrameIndexFilter) {
    // Non-key frames pass only with an index above the last one; key frames always pass. Indices
    // compare as signed 32-bit values: 0x80000000 is negative, so it counts as older than 10 and
    // is dropped, 0xFFFFFFFF is a key frame at -1 and passes, and 0 then exceeds -1.
    const std::vector<FilterCase> cases = {
        {"forward", {{1, true}, {2, false}, {3, false}}, {1, 2, 3}},
        {"repeat and older non-key dropped", {{5, true}, {5, false}, {4, false}, {6, false}}, {5, 6}},
        {"key frames always pass", {{5, false}, {5, true}, {3, true}, {4, false}}, {5, 5, 3, 4}},
        {"index 0 means none yet", {{0, false}, {0, false}, {1, false}}, {0, 0, 1}},
        {"signed comparison", {{10, false}, {0x80000000u, false}, {0xFFFFFFFFu, true}, {0, false}}, {10, -1, 0}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        for (auto [index, key] : c.frames) rx.feed(videoFramePacket(index, pattern(10), key));
        std::vector<int32_t> got;
        for (auto& f : rx.link.recorder->videoFrames) got.push_back(f->frameIndex);
        EXPECT_EQ(got, c.delivered);
    }
}

TEST(OWSPMessageParser, FramesNobodyTakesAreNeitherCopiedNorCounted) {
    Receiver rx;
    // The recorder declines frames, so neither video nor audio produces events.
    rx.link.recorder->wantsFrames = false;
    rx.feed(videoFramePacket(9, pattern(10), false));
    rx.feed(audioPacket(1, pattern(10)));
    EXPECT_TRUE(rx.events().empty());
    // A frame that was declined leaves the last frame index at 0, so the filter does not count it.
    EXPECT_EQ(rx.parser.lastFrameIndex(), 0);
    // Declining happens after assembly: the assembly frame holds the data even though nothing was
    // delivered.
    EXPECT_TRUE(rx.link.assembly.isDataReady()) << "the assembly frame is still filled";

    Receiver noClient;
    // Without a client the receiver still consumes the whole session, leaving its buffer empty.
    noClient.link.hasClient = false;
    noClient.feed(sessionStream());
    EXPECT_TRUE(noClient.buffer.empty());

    OWSPMessageParser parser;  // no link at all
    std::vector<uint8_t> s = sessionStream();
    // With a null link every byte is still consumed and version records still set the state: the
    // session's last version packet leaves main version 3.
    EXPECT_EQ(parser.parseMessage(s, nullptr, nullptr), int32_t(s.size()));
    EXPECT_EQ(parser.mainVersion(), 3);
}

// ---- Replies -------------------------------------------------------------------------

TEST(OWSPMessageParser, LoginResultsMapToTheirCodes) {
    // Pairs of login result code and the event it must produce: 1 is success; 3, 0 and 0xFFFF all
    // give the same failure code, so codes outside the listed ones share that one.
    const std::vector<std::pair<uint16_t, const char*>> cases = {
        {1, "login @7"},
        {2, "loginFailed DVRClientErrorDomain 2004"},
        {3, "loginFailed DVRClientErrorDomain 2012"},
        {4, "loginFailed DVRClientErrorDomain 2006"},
        {5, "loginFailed DVRClientErrorDomain 2005"},
        {24, "loginFailed DVRClientErrorDomain 2009"},
        {0, "loginFailed DVRClientErrorDomain 2012"},
        {0xFFFF, "loginFailed DVRClientErrorDomain 2012"},
    };
    for (auto [result, want] : cases) {
        SCOPED_TRACE(result);
        Receiver rx;
        rx.feed(loginReply(result));
        EXPECT_EQ(rx.events(), Events{want});
    }
}

// A login result answers the login request before it, once: one amid the
// stream that follows (a refusal or an acceptance) is ignored, and leaves the
// stream as it was; the next request's result is read again.
TEST(OWSPMessageParser, ALoginResultThatAnswersNoRequestIsIgnored) {
    Receiver rx;
    rx.feed(loginReply(1));
    rx.feed(videoFramePacket(1, pattern(3000, 1), true, 1000));
    // Refusals and acceptances after the first answer produce no event and do not disturb the
    // video that follows.
    for (uint16_t stray : {2, 0, 5, 1}) rx.feed(loginReply(stray));
    rx.feed(videoFramePacket(2, pattern(3000, 2), false, 1040));
    // After answering once, the parser no longer waits for a login result.
    EXPECT_FALSE(rx.parser.awaitsLoginResult());
    // Awaiting again makes the next login result count, here as a refusal.
    rx.parser.awaitLoginResult();
    rx.feed(loginReply(5));
    EXPECT_EQ(rx.events(), (Events{"login @7", "video #1 key 3000 ch0 t1000 @7", "video #2 3000 ch0 t1040 @7",
                                   "loginFailed DVRClientErrorDomain 2005"}));
}

TEST(OWSPMessageParser, EveryReplyReachesItsCallback) {
    _TLV_V_DeviceInfo info;
    info.companyIdentity = "ACME-CAMERAS-LTD";  // fills its 16 bytes
    info.productIdentity = "P1";
    info.channelNumber = 4;
    _TLV_V_FileInfo file;
    file.fileName = "ch01/0001.264";
    file.startTime.m_year = 2024;
    _TLV_V_TalkResponse talk;
    talk.result = 1;
    talk.audioFormat.samplesPerSecond = 8000;
    _TLV_V_SearchFileResponse search;
    search.result = 1;
    search.count = 3;
    _TLV_V_StreamDataFormat fmt;
    fmt.dataType = 2;
    fmt.audioFormat.waveFormat = 6;
    _TLV_V_SwitchChannelResponse sw;
    sw.result = 1;
    _TLV_V_CameraColor color;
    color.channel = 1;
    _TLV_V_MotionDetect motion;
    motion.channel = 2;
    // A single marked cell of the area grid; the "77" in the expected event shows its value
    // reaching the callback.
    motion.area[31][35] = 77;
    _TLV_V_HideDetect hide;
    hide.channel = 3;
    _TLV_V_Record record;
    record.channel = 4;
    _TLV_V_VideoEncode venc;
    venc.channel = 5;
    _TLV_V_AudioEncode aenc;
    aenc.channel = 6;
    _TLV_V_Network net;
    net.name = "cam";
    _TLV_V_Email mail;
    mail.port = 25;
    _TLV_V_System sys;
    sys.name = "NVR";

    std::vector<uint8_t> stream = concat({
        DevicePacket().record(owsp::kTypeVersionInfoOld, versionRecord(4, 1)).finish(),
        DevicePacket().record(owsp::kTypeDeviceInfo, info).record(owsp::kTypeDeviceInfoAlt, info).finish(),
        DevicePacket().record(owsp::kTypeSwitchChannelResp, sw).finish(),
        DevicePacket().record(owsp::kTypeStreamFormat1, fmt).record(owsp::kTypeStreamFormat3, fmt).finish(),
        DevicePacket().record(owsp::kTypeTalkResponse, talk).finish(),
        DevicePacket().record(owsp::kTypeSearchResponse, search).record(owsp::kTypeFileInfo, file).raw(owsp::kTypeRecordEnd, wireBytes("01020304")).finish(),
        DevicePacket()
            .record(owsp::kTypeCameraColorReply, color)
            .record(owsp::kTypeHideDetectReply, hide)
            .record(owsp::kTypeLossDetectReply, hide)
            .record(owsp::kTypeSensorReply, hide)
            .record(owsp::kTypeRecordReply, record)
            .record(owsp::kTypeVideoEncodeReply, venc)
            .record(owsp::kTypeAudioEncodeReply, aenc)
            .record(owsp::kTypeNetworkReply, net)
            .record(owsp::kTypeEmailGetAndReply, mail)
            .record(owsp::kTypeSystemReply, sys)
            .finish(),
        DevicePacket().record(owsp::kTypeMotionDetectReply, motion).finish(),
        DevicePacket().record(owsp::kTypeConfigResponse, _TLV_V_ConfigResponse{1, 0}).record(owsp::kTypeConfigResponse, _TLV_V_ConfigResponse{0, 0}).finish(),
    });
    Receiver rx;
    // A negative link tag, which every tagged event then carries as "@-3".
    rx.link.linkTag = -3;
    rx.feed(stream);
    EXPECT_EQ(rx.events(), (Events{
                               "version 4.1 @-3", "deviceInfo @-3", "deviceInfo @-3", "switchChannel 1 @-3",
                               "streamFormat @-3", "streamFormat @-3", "talk 1 @-3", "search 1/3 @-3",
                               "fileInfo ch01/0001.264 @-3", "recordEnd", "cameraColor ch1 @-3", "hideDetect ch3 @-3",
                               "lossDetect ch3 @-3", "sensor ch3 @-3", "record ch4 @-3", "videoEncode ch5 @-3",
                               "audioEncode ch6 @-3", "network cam @-3", "email port25 @-3", "system NVR @-3",
                               "motionDetect ch2 77 @-3", "setConfigFailed 0 2011 @-3", "setConfig 0 @-3",
                           }));
    const RecordingClient& r = *rx.link.recorder;
    EXPECT_EQ(r.lastDeviceInfo.companyIdentity.str(), "ACME-CAMERAS-LTD");
    EXPECT_EQ(r.lastDeviceInfo.productIdentity.str(), "P1");
    EXPECT_EQ(r.lastDeviceInfo.channelNumber, 4);
    EXPECT_EQ(r.lastFileInfo.startTime.m_year, 2024u);
    EXPECT_EQ(r.lastTalk.audioFormat.samplesPerSecond, 8000u);
    EXPECT_TRUE(r.lastStreamFormat.hasAudio());
    EXPECT_EQ(r.lastStreamFormat.audioFormat.waveFormat, 6);
    // The old version-record type sets the main and sub version just as the current one does.
    EXPECT_EQ(rx.parser.mainVersion(), 4);
    EXPECT_EQ(rx.parser.subVersion(), 1);
}

TEST(OWSPMessageParser, ShortAndUnterminatedBodiesAreReadWithinTheirRecord) {
    // A device-information record cut after 20 bytes whose texts have no
    // terminator, followed by a login reply in the same packet.
    std::vector<uint8_t> body(20, 'A');
    std::vector<uint8_t> packet =
        DevicePacket().raw(owsp::kTypeDeviceInfo, body).record(owsp::kTypeLoginResponse, _TLV_V_LoginResponse{1, 0}).finish();
    Receiver rx;
    rx.feed(packet);
    EXPECT_EQ(rx.events(), (Events{"deviceInfo @7", "login @7"}));
    // Texts without a terminator are taken at their full field width and not read past it.
    EXPECT_EQ(rx.link.recorder->lastDeviceInfo.companyIdentity.str(), std::string(16, 'A'));
    EXPECT_EQ(rx.link.recorder->lastDeviceInfo.productIdentity.str(), "AAAA");
    EXPECT_EQ(rx.link.recorder->lastDeviceInfo.channelNumber, 0);

    // A file name filling all 260 bytes.
    std::vector<uint8_t> fileBody(332, 'f');
    Receiver rx2;
    rx2.feed(DevicePacket().raw(owsp::kTypeFileInfo, fileBody).finish());
    EXPECT_EQ(rx2.link.recorder->lastFileInfo.fileName.str().size(), 260u);
}

// ---- Helpers -----------------------------------------------------------------------------

TEST(OWSPMessageParser, LoginDataIsRecognisedByItsFirstType) {
    // True only when at least two bytes are present and the first record type is the one in the
    // first case; a single byte or no bytes give false.
    EXPECT_TRUE(OWSPMessageParser::isLoginData(wireBytes("2900 3800")));
    EXPECT_FALSE(OWSPMessageParser::isLoginData(wireBytes("2800 0400")));
    EXPECT_FALSE(OWSPMessageParser::isLoginData(wireBytes("29")));
    EXPECT_FALSE(OWSPMessageParser::isLoginData({}));
}

struct DomainCase {
    const char* name;
    std::vector<uint8_t> input;
    bool result;
    // Expected address afterwards; "old" means it was left unchanged.
    const char* address;
    // Expected media port afterwards; 1 means it was left unchanged.
    uint32_t port;
};

TEST(OWSPMessageParser, DomainServerResponseSetsAddressAndPort) {
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // The text before the first colon becomes the address and leading digits after it the port; a
    // blank line ends the header. "h:" sets the address but returns false and keeps the port, and
    // input with no colon, bytes that are not UTF-8 or empty input changes neither.
    const std::vector<DomainCase> cases = {
        {"address and port", text("10.0.0.5:8000"), true, "10.0.0.5", 8000},
        {"header end cuts", text("host.lan:554\r\n\r\n:99 junk"), true, "host.lan", 554},
        {"port with trailing text", text("h:80abc"), true, "h", 80},
        {"nothing after the colon", text("h:"), false, "h", 1},
        {"no colon", text("hostonly"), false, "old", 1},
        {"not UTF-8", wireBytes("ff fe 3a 38 30"), false, "old", 1},
        {"empty", {}, false, "old", 1},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.name);
        Device d;
        d.address = "old";
        d.mediaPort = 1;
        EXPECT_EQ(OWSPMessageParser::parseDomainServerResponse(c.input, d), c.result);
        EXPECT_EQ(d.address.value(), c.address);
        EXPECT_EQ(d.mediaPort.load(), c.port);
    }
}

// Every accepted login starts a new stream, numbered from 1 again: the index
// filter forgets the frames of the stream before, also when the new stream
// begins between key frames.
TEST(OWSPMessageParser, AnAcceptedLoginStartsTheIndexFilterAgain) {
    Receiver rx;
    // Frames 1 to 10, only the first a key frame.
    for (uint32_t i = 1; i <= 10; ++i) rx.feed(videoFramePacket(i, pattern(10), i == 1));
    rx.feed(loginReply(1));
    // After an accepted login, frames 2 to 4 pass although the filter had reached 10.
    for (uint32_t i = 2; i <= 4; ++i) rx.feed(videoFramePacket(i, pattern(10), false));
    rx.feed(loginReply(2));  // a refused login changes nothing
    // The refusal did not restart the filter, so frame 3 now repeats an older index and is
    // dropped.
    rx.feed(videoFramePacket(3, pattern(10), false));
    std::vector<int32_t> got;
    for (auto& f : rx.link.recorder->videoFrames) got.push_back(f->frameIndex);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3, 4}));
}

// Audio data that comes before any audio information is audio all the same.
TEST(OWSPMessageParser, AudioBeforeAnyAudioInformationIsAudio) {
    Receiver rx;
    rx.feed(DevicePacket().raw(owsp::kTypeAudioData, pattern(160, 4)).finish());
    ASSERT_EQ(rx.link.recorder->audioFrames.size(), 1u);
    // Audio data without any preceding audio information is still delivered as audio.
    EXPECT_EQ(rx.link.recorder->audioFrames[0]->isVideo, 0);
    EXPECT_TRUE(rx.link.recorder->videoFrames.empty());
}

// A frame gathered from fragments is a key frame when any fragment came as
// key data, wherever that fragment lies; the index filter then lets it pass
// like any key frame, also with an index it has seen.
TEST(OWSPMessageParser, AFrameIsKeyWhenAnyOfItsFragmentsIsKeyData) {
    struct Case {
        const char* name;
        std::vector<bool> fragmentKeys;
        bool key;
    } cases[] = {
        {"key first", {true, false, false}, true},
        {"key in the middle", {false, true, false}, true},
        {"key last", {false, false, true}, true},
        {"no key fragment", {false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver rx;
        rx.feed(versionPacket(3, 0));
        // Frame 5 arrives whole as a key frame and sets the filter to index 5.
        rx.feed(DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(5, 10)).raw(owsp::kTypeVideoKeyData, pattern(10)).finish());
        // The same index again, gathered from three fragments.
        rx.feed(DevicePacket().record(owsp::kTypeVideoFrameInfoEx, videoInfoEx(5, 30)).finish());
        for (size_t i = 0; i < c.fragmentKeys.size(); ++i) {
            const uint16_t type = c.fragmentKeys[i] ? owsp::kTypeVideoKeyData : owsp::kTypeVideoData;
            rx.feed(DevicePacket().raw(type, pattern(10, uint8_t(i + 1))).finish());
        }
        const auto& frames = rx.link.recorder->videoFrames;
        // The second frame 5 repeats the index, so it appears only when one of its fragments was
        // key data.
        ASSERT_EQ(frames.size(), c.key ? 2u : 1u) << "a repeated index passes only as a key frame";
        if (c.key) {
            EXPECT_EQ(frames[1]->keyFrame, 1);
            // The fragments are joined in arrival order, whichever of them was key data.
            EXPECT_EQ(frames[1]->buffer, concat({pattern(10, 1), pattern(10, 2), pattern(10, 3)}));
        }
    }
}
