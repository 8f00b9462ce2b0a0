/*
 * Cuts the device's byte stream into length-prefixed packets, walks each packet's type-and-length
 * records, and acts on each by type. Replies are decoded and passed to the link's delegate with
 * the link's tag. Video records are assembled into the link's own MediaFrame, and audio into a
 * frame the parser keeps. The parser's state is shared across records and packets. The version
 * record sets _mainVersion, which decides how kTypeVideoFrameInfoEx is read. A frame-information
 * record must come before the data records of its frame. An accepted login resets the frame index,
 * the skip flag and both media frames.
 */
#include "base/link/OWSPMessageParser.h"

#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/core/Device.h"
#include "base/link/DeviceClientDelegate.h"
#include "base/link/OWSPRecords.h"
#include "platform/bytes/ByteReader.h"
#include "platform/ErrorCodes.h"
#include "platform/text/Utf8.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// The bytes of the key-frame length field's 16 bits wrap at this size.
constexpr size_t kRecordLengthWrap = 65536;

// Maps a refused login's result code to an error code; any result not listed becomes kLoginOther,
// and the message carries the raw number.
Error loginError(uint16_t result) {
    long code = errors::kLoginOther;
    switch (result) {
        case 2: code = errors::kLoginResult2; break;
        case 4: code = errors::kLoginResult4; break;
        case 5: code = errors::kLoginResult5; break;
        case 24: code = errors::kLoginResult24; break;
        default: break;
    }
    return Error(errors::kDVRClientErrorDomain, code, "device refused the login (result " + std::to_string(result) + ")");
}

// The integer value at the start of a text: leading white space, an
// optional sign, decimal digits; 0 when there are none; clamped to 32 bits.
int32_t leadingInteger(std::string_view s) {
    // Example: "  -42abc" skips two spaces, takes the minus sign, reads 4 and 2 and stops at 'a',
    // and returns -42; "abc" reads no digits and returns 0.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Digits stop being taken once the value passes INT32_MAX + 1, so the 64-bit value never
        // overflows. "99999999999" stops after ten digits at 9999999999 and clamps to INT32_MAX.
        // "-2147483648" lands exactly on INT32_MIN.
        if (v > int64_t(INT32_MAX) + 1) break;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// ---- Packets -------------------------------------------------------------------

int32_t OWSPMessageParser::parseMessage(std::span<const uint8_t> data, Device* device, OWSPLink* connection) {
    const size_t n = data.size();
    // Too few bytes for even a packet header: 0 tells the caller to keep everything and wait.
    if (n < owsp::kPacketHeaderSize) return 0;
    size_t p = 0;
    while (n - p >= owsp::kPacketHeaderSize) {
        // The length is big-endian and counts the bytes after its own four, so a length of 100
        // means a 104-byte packet.
        ByteReader header(data.subspan(p, 4));
        uint32_t length = 0;
        header.u32be(length);
        // The length is checked before waiting for the rest of the packet, so a bogus huge length
        // fails at once instead of making the caller buffer toward it.
        if (length > owsp::kMaxPacketLength) {
            Log::warn("OWSPMessageParser", "packet length %u over %u, stream dropped", length, owsp::kMaxPacketLength);
            return -1;
        }
        const size_t packetSize = size_t(length) + 4;
        // Only part of this packet is here: stop, and return the bytes of the whole packets before
        // it.
        if (n - p < packetSize) break;
        // The result is a signed 32-bit count: whatever lies beyond waits for
        // the next call.
        if (p + packetSize > size_t(INT32_MAX)) break;
        // A length below 4 does not even cover the sequence number: such a
        // packet has no records and is skipped as it stands.
        if (length >= 4) processOwspMessage(data.subspan(p, packetSize), device, connection);
        p += packetSize;
    }
    // This is 0 when the first packet is still incomplete; that is the same answer as "wait for
    // more".
    return static_cast<int32_t>(p);
}

bool OWSPMessageParser::processOwspMessage(std::span<const uint8_t> packet, Device* device, OWSPLink* connection) {
    // A packet with no room for one record after its header is taken as handled, and nothing is
    // reported.
    if (packet.size() < owsp::kPacketHeaderSize + owsp::kRecordHeaderSize) return true;
    ByteReader header(packet.first(4));
    uint32_t owsplen = 0;
    header.u32be(owsplen);
    size_t at = owsp::kPacketHeaderSize;
    // parseTLV returns at least a record header's worth of bytes, or everything left, so each pass
    // moves forward and the loop ends.
    while (packet.size() - at >= owsp::kRecordHeaderSize) {
        ByteReader r(packet.subspan(at, owsp::kRecordHeaderSize));
        uint16_t type = 0, field = 0;
        r.u16le(type);
        r.u16le(field);
        // This check uses the field alone. A key record whose field holds only the low 16 bits of
        // its length passes it, because that field is below what the packet holds. parseMessage
        // does not look at the false returned here and moves past the whole packet either way.
        if (packet.size() - at - owsp::kRecordHeaderSize < field) {
            Log::warn("OWSPMessageParser", "record %u claims %u bytes, packet holds %zu", type, field,
                   packet.size() - at - owsp::kRecordHeaderSize);
            return false;
        }
        at += parseTLV(packet.subspan(at), device, connection, owsplen);
    }
    return true;
}

// Example: a 70000-byte key frame has field 4464 with 70000 bytes available; the gap of 65536 is
// one whole wrap, so all 70000 are taken. A 1000-byte key record followed by a 500-byte record
// sees a gap that is not a multiple of 65536, so only its 1000 bytes are taken.
size_t OWSPMessageParser::recordDataLength(uint16_t type, uint16_t field, size_t available) {
    // A key frame may be larger than the 16-bit length field can say; it
    // then runs to the end of its packet and the field holds the low 16 bits
    // of its length. Only a gap of whole multiples of 65536 is read that
    // way, so records that follow a key record are never swallowed.
    if (type == owsp::kTypeVideoKeyData && available > field && (available - field) % kRecordLengthWrap == 0)
        return available;
    return field;
}

size_t OWSPMessageParser::parseTLV(std::span<const uint8_t> bytes, Device* device, OWSPLink* connection,
                                   uint32_t /*owsplen*/) {
    ByteReader r(bytes);
    uint16_t type = 0, field = 0;
    // A header cut short consumes the rest of the packet, which ends the caller's walk.
    if (!r.u16le(type) || !r.u16le(field)) return bytes.size();
    const size_t length = recordDataLength(type, field, r.remaining());
    std::span<const uint8_t> body;
    if (!r.span(length, body)) return bytes.size();  // runs past the packet: nothing more to read here
    const size_t used = owsp::kRecordHeaderSize + length;

    // Without a link no delegate hears anything and the tag is 0. Version and frame-information
    // records still update the parser's own state where their handlers do not need the link.
    std::shared_ptr<DeviceClientDelegate> client = connection ? connection->client() : nullptr;
    const int32_t tag = connection ? connection->tag() : 0;

    switch (type) {
        case owsp::kTypeVersionInfoOld:
        case owsp::kTypeVersionInfo: {
            auto v = owsp::decodeBody<_TLV_V_VersionInfo>(body);
            // The version is stored even with no delegate. _mainVersion starts at 5, so until a
            // version record arrives, kTypeVideoFrameInfoEx is read as non-key video data.
            _mainVersion = v.versionMajor;
            _subVersion = v.versionMinor;
            if (client) client->deviceDidReceiveVersionInfo(device, v, tag);
            break;
        }
        case owsp::kTypeLoginResponse:
            parseLoginResponse(body, device, connection);
            break;
        case owsp::kTypeSwitchChannelResp:
            if (client)
                client->deviceDidReceiveSwitchChannelResp(
                    device, owsp::decodeBody<_TLV_V_SwitchChannelResponse>(body), tag);
            break;
        case owsp::kTypeDeviceInfo:
        case owsp::kTypeDeviceInfoAlt:
            if (client) client->deviceDidReceiveDeviceInfo(device, owsp::decodeBody<_TLV_V_DeviceInfo>(body), tag);
            break;
        case owsp::kTypeAudioInfo:
            parseAudioFrameInfo(body, connection);
            break;
        case owsp::kTypeAudioData:
            parseAudioFrameData(body, device, connection);
            break;
        case owsp::kTypeVideoFrameInfo:
            parseVideoFrameInfo(body, connection);
            break;
        case owsp::kTypeVideoKeyData:
            parseVideoFrameData(body, true, device, connection);
            break;
        case owsp::kTypeVideoFrameInfoEx:
            // Devices of main version 5 send non-key video under this type.
            if (_mainVersion == 5)
                parseVideoFrameData(body, false, device, connection);
            else
                parseVideoFrameInfoEx(body, connection);
            break;
        case owsp::kTypeVideoData:
            parseVideoFrameData(body, false, device, connection);
            break;
        case owsp::kTypeStreamFormat1:
        case owsp::kTypeStreamFormat2:
        case owsp::kTypeStreamFormat3:
            if (client)
                client->deviceDidReceiveStreamFormat(device, owsp::decodeBody<_TLV_V_StreamDataFormat>(body), tag);
            break;
        case owsp::kTypeConfigResponse:
            parseConfigSetResponse(body, device, connection);
            break;
        case owsp::kTypeTalkResponse:
            if (client) client->deviceDidReceiveTalkResp(device, owsp::decodeBody<_TLV_V_TalkResponse>(body), tag);
            break;
        case owsp::kTypeSearchResponse:
            if (client)
                client->deviceDidReceiveSearchResp(device, owsp::decodeBody<_TLV_V_SearchFileResponse>(body), tag);
            break;
        case owsp::kTypeFileInfo:
            if (client) client->deviceDidReceiveFileInfo(device, owsp::decodeBody<_TLV_V_FileInfo>(body), tag);
            break;
        case owsp::kTypeRecordEnd:
            if (client) client->devicedidRcvRecordend(device);
            break;
        case owsp::kTypeCameraColorReply:
            if (client)
                client->deviceDidReceiveCameraColorConfig(device, owsp::decodeBody<_TLV_V_CameraColor>(body), tag);
            break;
        case owsp::kTypeMotionDetectReply:
            if (client)
                client->deviceDidReceiveMotionDetectConfig(device, owsp::decodeBody<_TLV_V_MotionDetect>(body), tag);
            break;
        case owsp::kTypeHideDetectReply:
            if (client)
                client->deviceDidReceiveHideDetectConfig(device, owsp::decodeBody<_TLV_V_HideDetect>(body), tag);
            break;
        case owsp::kTypeLossDetectReply:
            if (client)
                client->deviceDidReceiveLossDetectConfig(device, owsp::decodeBody<_TLV_V_LossDetect>(body), tag);
            break;
        case owsp::kTypeSensorReply:
            if (client) client->deviceDidReceiveSensorAlarmConfig(device, owsp::decodeBody<_TLV_V_Sensor>(body), tag);
            break;
        case owsp::kTypeRecordReply:
            if (client) client->deviceDidReceiveRecordConfig(device, owsp::decodeBody<_TLV_V_Record>(body), tag);
            break;
        case owsp::kTypeVideoEncodeReply:
            if (client)
                client->deviceDidReceiveVideoEncodeConfig(device, owsp::decodeBody<_TLV_V_VideoEncode>(body), tag);
            break;
        case owsp::kTypeAudioEncodeReply:
            if (client)
                client->deviceDidReceiveAudioEncodeConfig(device, owsp::decodeBody<_TLV_V_AudioEncode>(body), tag);
            break;
        case owsp::kTypeNetworkReply:
            if (client) client->deviceDidReceiveNetworkConfig(device, owsp::decodeBody<_TLV_V_Network>(body), tag);
            break;
        case owsp::kTypeEmailGetAndReply:
            if (client) client->deviceDidReceiveEmailConfig(device, owsp::decodeBody<_TLV_V_Email>(body), tag);
            break;
        case owsp::kTypeSystemReply:
            if (client) client->deviceDidReceiveSystemConfig(device, owsp::decodeBody<_TLV_V_System>(body), tag);
            break;
        // Unknown types are not acted on, but `used` still steps over their bytes, so the records
        // after them are read.
        default:
            break;  // not ours: skipped
    }
    return used;
}

// ---- Replies -----------------------------------------------------------------------

void OWSPMessageParser::parseLoginResponse(std::span<const uint8_t> body, Device* device, OWSPLink* connection) {
    // The body is decoded before the check so that an ignored result can still be logged with its
    // value.
    auto r = owsp::decodeBody<_TLV_V_LoginResponse>(body);
    // A login result answers a login request, nothing else: one amid a
    // stream changes neither the stream nor the link.
    if (!loginAwaited_.exchange(false)) {
        Log::info("OWSPMessageParser", "login result %u answers no login request: ignored", unsigned(r.result));
        return;
    }
    // The reset happens before the delegate is told and even when there is none. The first frame
    // of the new stream then passes the index check whatever number it carries.
    if (r.result == 1) {
        // A new stream: the device numbers its frames from 1 again, and
        // nothing half gathered from an earlier stream belongs to it.
        _lastframeindex = 0;
        skippingVideo_ = false;
        if (connection) connection->frame() = MediaFrame();
        audioFrame_ = audioStart();
    }
    std::shared_ptr<DeviceClientDelegate> client = connection ? connection->client() : nullptr;
    // With no delegate the reset still stands, but neither success nor refusal is reported.
    if (!client) return;
    if (r.result == 1)
        client->deviceDidLogin(device, connection->tag());
    else
        client->deviceFailedLogin(device, loginError(r.result));
}

void OWSPMessageParser::parseConfigSetResponse(std::span<const uint8_t> body, Device* device, OWSPLink* connection) {
    std::shared_ptr<DeviceClientDelegate> client = connection ? connection->client() : nullptr;
    if (!client) return;
    auto r = owsp::decodeBody<_TLV_V_ConfigResponse>(body);
    // Unverified: result 1 is read as a refusal here, the opposite of the
    // login reply. No part of the client sends configuration sets yet; check
    // against a device before relying on it.
    if (r.result == 1)
        client->deviceFailedSetConfig(device, 0,
                                      Error(errors::kDVRClientErrorDomain, errors::kConfigSetRefused,
                                            "device refused the configuration"),
                                      connection->tag());
    else
        client->deviceDidSetConfig(device, 0, connection->tag());
}

// ---- Media ---------------------------------------------------------------------------

void OWSPMessageParser::parseVideoFrameInfo(std::span<const uint8_t> body, OWSPLink* connection) {
    // The video assembly frame lives on the link, so with no link there is nowhere to record the
    // announcement.
    if (!connection) return;
    auto info = owsp::decodeBody<_TLV_V_VideoFrameInfo>(body);
    MediaFrame& f = connection->frame();
    f.channel = info.channelId;
    f.frameIndex = static_cast<int32_t>(info.frameIndex);
    f.timestamp = info.time;
    f.isVideo = 1;
    // A zero length means no frame is announced. The next data record then becomes a whole frame
    // on its own, and any skip of an earlier dropped frame ends here.
    f.frameLength = 0;
    f.keyFrame = 0;
    skippingVideo_ = false;
}

void OWSPMessageParser::parseVideoFrameInfoEx(std::span<const uint8_t> body, OWSPLink* connection) {
    if (!connection) return;
    auto info = owsp::decodeBody<_TLV_V_VideoFrameInfoEx>(body);
    MediaFrame& f = connection->frame();
    f.channel = info.channelId;
    f.frameIndex = static_cast<int32_t>(info.frameIndex);
    f.timestamp = info.time;
    f.isVideo = 1;
    // A fresh frame: its fragments follow until the announced length, and
    // it is a key frame only when one of them comes as key data.
    f.buffer.clear();
    f.frameLength = info.frameLength;
    f.keyFrame = 0;
    skippingVideo_ = false;
    // The buffer was already cleared above. A zero length with the skip flag set drops every
    // fragment of this frame until the next frame-information record.
    if (info.frameLength > kMaxFrameLength) {
        Log::warn("OWSPMessageParser", "announced frame of %u bytes over %u, skipped", info.frameLength, kMaxFrameLength);
        f.frameLength = 0;
        skippingVideo_ = true;
    }
}

void OWSPMessageParser::parseAudioFrameInfo(std::span<const uint8_t> body, OWSPLink*) {
    // The link is not used: the channel and timestamp go into the parser's own audio frame, and
    // each later audio data record reuses them.
    auto info = owsp::decodeBody<_TLV_V_AudioInfo>(body);
    audioFrame_.channel = info.channelId;
    audioFrame_.timestamp = info.time;
    audioFrame_.isVideo = 0;
    audioFrame_.frameLength = 0;
}

void OWSPMessageParser::parseVideoFrameData(std::span<const uint8_t> data, bool keyFrame, Device* device,
                                            OWSPLink* connection) {
    // While skipping, fragments of a dropped frame are discarded until a frame-information record
    // clears the flag.
    if (!connection || skippingVideo_) return;
    MediaFrame& f = connection->frame();
    // When no length is announced, or the previous frame is already complete, this record starts a
    // new frame holding just its own bytes, and its own size is taken as the frame length.
    if (f.frameLength == 0 || f.isDataReady()) {
        f.setBuffer(data);
        f.frameLength = static_cast<uint32_t>(data.size());
        f.keyFrame = keyFrame ? 1 : 0;
    } else {
        // The fragment is compared with the space left, not with a sum, so nothing can overflow.
        // Example: an announced 10000 bytes with 9000 gathered leaves 1000, so a 1500-byte
        // fragment drops the frame and skips its remaining fragments.
        if (f.buffer.size() > f.frameLength || data.size() > f.frameLength - f.buffer.size()) {
            Log::warn("OWSPMessageParser", "frame %d grows past its %u bytes, dropped", f.frameIndex, f.frameLength);
            f.buffer.clear();
            f.frameLength = 0;
            skippingVideo_ = true;
            return;
        }
        f.appendData(data);
        // A frame gathered from fragments is a key frame when any of its
        // fragments came as key data.
        if (keyFrame) f.keyFrame = 1;
    }
    deliverVideoIfReady(f, device, connection);
}

void OWSPMessageParser::deliverVideoIfReady(MediaFrame& f, Device* device, OWSPLink* connection) {
    if (!f.isDataReady()) return;
    std::shared_ptr<DeviceClientDelegate> client = connection->client();
    if (!client || !client->implementsDidReceiveVideoFrame()) return;
    // Frame index 0 means none delivered yet; later frames must move
    // forward (signed), except key frames, which always pass.
    if (_lastframeindex != 0 && f.frameIndex <= _lastframeindex && !f.keyFrame) return;
    // The delegate gets its own copy of the frame, so the records that follow can refill the
    // link's assembly frame.
    auto copy = std::make_shared<MediaFrame>(f);
    // The index moves only when a frame is delivered. Frames withheld because no delegate takes
    // video leave it as it was.
    _lastframeindex = copy->frameIndex;
    client->deviceDidReceiveVideoFrame(device, std::move(copy), connection->tag());
}

void OWSPMessageParser::parseAudioFrameData(std::span<const uint8_t> data, Device* device, OWSPLink* connection) {
    // Each audio data record is a whole frame and replaces the previous buffer. The channel and
    // timestamp from the last audio information record are kept.
    audioFrame_.setBuffer(data);
    audioFrame_.frameLength = static_cast<uint32_t>(data.size());
    // The buffer is updated before the link is checked, so audio data is recorded even when there
    // is no link to report it to.
    if (!audioFrame_.isDataReady() || !connection) return;
    std::shared_ptr<DeviceClientDelegate> client = connection->client();
    if (!client || !client->implementsDidReceiveAudioFrame()) return;
    client->deviceDidReceiveAudioFrame(device, std::make_shared<MediaFrame>(audioFrame_), connection->tag());
}

// ---- Helpers no part of the client calls yet ----------------------------------------

bool OWSPMessageParser::isLoginData(std::span<const uint8_t> bytes) {
    // Only the first two bytes are read, as a little-endian type; bytes shorter than that give
    // false.
    ByteReader r(bytes);
    uint16_t type = 0;
    return r.u16le(type) && type == owsp::kTypeLoginRequest;
}

bool OWSPMessageParser::parseDomainServerResponse(std::span<const uint8_t> bytes, Device& device) {
    // The bytes are viewed as text in place; the view carries its own length, so no terminating
    // zero is needed.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!Utf8::isValid(text)) return false;
    if (size_t end = text.find("\r\n\r\n"); end != std::string_view::npos) text = text.substr(0, end);
    // The first colon splits the text. "host:8000\r\n\r\nrest" sets the address to "host" and the
    // media port to 8000.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    device.address = std::string(text.substr(0, colon));
    std::string_view port = text.substr(colon + 1);
    if (port.empty()) return false;
    // A port with no leading digits, such as "x", sets the media port to 0 and still returns true.
    device.mediaPort = static_cast<uint32_t>(leadingInteger(port));
    return true;
}

}  // namespace lumora
