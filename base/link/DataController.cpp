#include "base/link/DataController.h"

#include <cstdio>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/ConnectChoice.h"
#include "base/link/DeviceSearch.h"
#include "base/link/OWSPMessageBuilder.h"
#include "base/link/OWSPWire.h"
#include "base/link/SessionAudio.h"
#include "base/link/SessionRecording.h"
#include "base/network/NETStatusObj.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/text/Localization.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// The bytes so far of a video frame the link announced and has not
// completed (gathered from fragments); none when no frame is being gathered.
std::optional<size_t> gatheredVideo(const MediaFrame& frame) {
    if (!frame.isVideo || frame.frameLength == 0 || frame.buffer.size() >= frame.frameLength) return std::nullopt;
    return frame.buffer.size();
}

// Extended-login modes and types.
constexpr uint8_t kLiveMode = 1;
constexpr uint8_t kLiveType = 2;
constexpr uint8_t kPlaybackMode = 2;
constexpr uint8_t kPlaybackType = 0;

}  // namespace

DataController::DataController(Private)
    : restarts_(ViewRestarts::Handlers{
          [this] { return generation_.load(); },
          [this](const std::shared_ptr<Device>& device, int channel, uint64_t expected) {
              startLiveIf(device, channel, expected);
          },
          [this](const char* key) {
              if (auto d = delegate()) d->renderReconnecting(Localization::string(key));
          }}),
      deadlines_([this](const LinkDeadlines::Passed& passed) {
          using Kind = LinkDeadlines::Kind;
          if (passed.kind != Kind::kNoVideo)
              return endBrokenLink(passed.link, LinkDeadlines::describe(passed.kind), passed.kind == Kind::kPicture);
          // The link works and gives no video: it stays, and the pane says why no picture comes.
          if (!viewActive() || client_->deviceConnectionTag() != passed.link) return;
          if (auto device = currentDevice())
              Log::info("DataController", "\"%s\" channel %d: %s", device->name.value().c_str(), channel_ + 1,
                        LinkDeadlines::describe(passed.kind).c_str());
          restarts_.noVideo();
      }),
      online_([this] { return deviceId_.load(); }) {}

std::shared_ptr<DataController> DataController::create() {
    auto self = std::make_shared<DataController>(Private{});
    self->init();
    return self;
}

void DataController::init() {
    client_ = TolvClient::create();
    client_->setTolvClientdelegate(shared_from_this());
    client_->setClient(shared_from_this());
    deadlines_.setOwner(weak_from_this());
    stopptzqueue_ = DispatchQueue::createSerial("stopptz");
    recording_ = SessionRecording::create();
    search_ = DeviceSearch::create();
    audio_ = SessionAudio::create(client_);
}

DataController::~DataController() {
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> g(mutex_);
        decoder = std::move(decoder_);
    }
    if (decoder) decoder->destroy();
    if (client_) client_->stopConnect();
    online_.release();
    // A pane that went away while its view was up: the view ends with it.
    if (countedDeviceId_ != -1) {
        if (auto device = QvDeviceManager::sharedInstance().deviceWithId(countedDeviceId_)) --device->connectNum;
    }
}

// ---------------------------------------------------------------- accessors

std::shared_ptr<renderDelegate> DataController::delegate() const {
    std::lock_guard<std::mutex> g(mutex_);
    return delegate_.lock();
}

void DataController::setDelegate(const std::shared_ptr<renderDelegate>& delegate) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        delegate_ = delegate;
    }
    recording_->setPane(delegate);
}

bool DataController::hasDecoder() const {
    std::lock_guard<std::mutex> g(mutex_);
    return decoder_ != nullptr;
}

bool DataController::decodesOnLinkQueue() const {
    DispatchQueuePtr socketQueue = linkSocketQueue();
    std::lock_guard<std::mutex> g(mutex_);
    return decoder_ && socketQueue && decoder_->decoderQueue()->target() == socketQueue;
}

int DataController::decoderJumpDoor() const {
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> g(mutex_);
        decoder = decoder_;
    }
    // Asked on the decoder's queue, which may drain on the link's socket
    // queue: that queue takes mutex_ for every frame, so it is not held
    // while waiting here.
    return decoder ? decoder->jumpDoor() : -1;
}

bool DataController::hasStatisticsTimer() const { return statistics_.isScheduled(); }

std::shared_ptr<Device> DataController::currentDevice() const {
    int32_t id = deviceId_;
    if (id == -1) return nullptr;
    return QvDeviceManager::sharedInstance().deviceWithId(id);
}

std::string DataController::loginFailureKey(long code) {
    switch (code) {
        case errors::kLoginResult5: return "ERROR_OVERMAXUSER";
        case errors::kLoginResult2: return "LOGINERROR_MSG";
        case errors::kLoginResult24: return "NOVIDEO_STATUS";
        default: return "LOGINFAILED_STATUS";
    }
}

std::shared_ptr<queryRecordDelegate> DataController::queryRecorddelegate() const {
    return recordings_.queryRecorddelegate();
}
void DataController::setQueryRecordDelegate(const std::shared_ptr<queryRecordDelegate>& d) {
    recordings_.setQueryRecordDelegate(d);
}
std::shared_ptr<lanSearchDelegate> DataController::lanSearchdelegate() const { return search_->lanSearchdelegate(); }
void DataController::setLanSearchDelegate(const std::shared_ptr<lanSearchDelegate>& d) {
    search_->setLanSearchDelegate(d);
}
std::shared_ptr<AllSearchDelegate> DataController::allSearchdelegate() const { return search_->allSearchdelegate(); }
void DataController::setAllSearchDelegate(const std::shared_ptr<AllSearchDelegate>& d) {
    search_->setAllSearchDelegate(d);
}
std::string DataController::strPlayFileName() const { return recordings_.strPlayFileName(); }
void DataController::setStrPlayFileName(const std::string& name) { recordings_.setStrPlayFileName(name); }
_OWSP_DateTime DataController::startTime() const { return recordings_.startTime(); }

// ---------------------------------------------------------------- start and stop

void DataController::startLive(const std::shared_ptr<Device>& device, int channel) {
    restarts_.viewStarted();
    if (device) Log::info("DataController", "view of \"%s\" channel %d started", device->name.value().c_str(), channel + 1);
    startLiveIf(device, channel, std::nullopt);
}

void DataController::startLiveIf(const std::shared_ptr<Device>& device, int channel,
                                 std::optional<uint64_t> expected) {
    if (!device) return;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        if (expected && generation_ != *expected) return;  // stopped or started again meanwhile
        generation = ++generation_;
        playbackEnding_ = false;
        channel_ = channel;
        deviceId_ = device->deviceId;
        // One count per view this session holds, raised before the
        // (blocking) connect so a stop during the connect lowers it again;
        // restarts of the same view do not count again.
        if (countedDeviceId_ != device->deviceId) {
            online_.release();
            if (countedDeviceId_ != -1) {
                if (auto old = QvDeviceManager::sharedInstance().deviceWithId(countedDeviceId_)) --old->connectNum;
            }
            ++device->connectNum;
            countedDeviceId_ = device->deviceId;
        }
    }
    ConnectChoice::connect(*client_, *device);
    bool stoppedMeanwhile;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        stoppedMeanwhile = generation_ != generation && !viewActive();
    }
    // The stop may have closed the client before this connect opened its
    // link: close what the connect left open.
    if (stoppedMeanwhile) {
        client_->stopConnect();
        return;
    }
    if (device->deviceConType != devicecon::kByAddress) scheduleStatisticsTimer(generation);
}

void DataController::scheduleStatisticsTimer(uint64_t generation) {
    std::weak_ptr<DataController> weak = weak_from_this();
    statistics_.schedule(
        weak,
        [weak, generation] {
            auto self = weak.lock();
            return self && self->generation_ == generation && self->viewActive();
        },
        [weak] {
            if (auto self = weak.lock()) self->caculateLength();
        });
}

void DataController::stopLive() {
    restarts_.viewStopped();
    deadlines_.stop();
    int32_t id;
    int channel;
    {
        std::lock_guard<std::mutex> g(stateMutex_);
        ++generation_;
        deviceId_ = -1;
        id = countedDeviceId_;
        countedDeviceId_ = -1;
        channel = channel_;
    }
    const auto device = id != -1 ? QvDeviceManager::sharedInstance().deviceWithId(id) : nullptr;
    if (device) Log::info("DataController", "view of \"%s\" channel %d stopped", device->name.value().c_str(), channel + 1);
    else if (id != -1) Log::info("DataController", "view of device %d channel %d stopped", id, channel + 1);
    online_.release();
    statistics_.cancel(weak_from_this());
    if (device) --device->connectNum;
    audio_->stopAll();
    stopDecoding();
    client_->stopConnect();
}

void DataController::startDecoding() {
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!viewActive()) return;  // a late stream format after the stop
        decoder = makeDecoderLocked();
        recording_->streamStarted();
    }
    if (frameRate_ == 0) frameRate_ = 25;
    if (!decoder->setupDecoder(1000.0 / frameRate_, 0, QvApplicationPreference::sharedInstance().livePreference()))
        Log::warn("DataController", "the video decoder could not be set up");
    decoder->setBufferSize(60);
    decoder->setDropFrameIfNeeded(false);
    // A recording is watched whole: a busy moment delays its pictures, it
    // does not pass any over.
    decoder->setShowEveryPicture(channelConnectMode_ == channelmode::kPlayback);
    lastFrameIndex_ = 0;
}

std::shared_ptr<QvVideoDecoder> DataController::makeDecoderLocked() {
    if (!decoder_) decoder_ = QvVideoDecoder::create(std::weak_ptr<QvVideoDecoderDelegate>(shared_from_this()), nullptr);
    return decoder_;
}

DispatchQueuePtr DataController::linkSocketQueue() const {
    const PUConnectionPtr link = client_ ? client_->deviceConnection() : nullptr;
    return link ? link->socketQueue() : nullptr;
}

void DataController::stopDecoding() {
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> g(mutex_);
        decoder = std::move(decoder_);
    }
    if (decoder) {
        decoder->removeAllFrame();
        decoder->setDelegate({});
        decoder->destroy();
    }
    recording_->streamEnded();
}

// ---------------------------------------------------------------- audio and talk (SessionAudio)

bool DataController::startAudio() { return audio_->startAudio(); }

void DataController::stopAudio() { audio_->stopAudio(); }

void DataController::startTalk() { audio_->startTalk(); }

void DataController::stopTalk() { audio_->stopTalk(); }

bool DataController::isStartAudio() const { return audio_->isStartAudio(); }

bool DataController::isStartTalk() const { return audio_->isStartTalk(); }

bool DataController::isDeviceHasAudio() const { return audio_->isDeviceHasAudio(); }

int DataController::audioFormat() const { return audio_->audioFormat(); }

void DataController::deviceDidReceiveTalkResp(Device*, const _TLV_V_TalkResponse& response, int32_t) {
    if (!viewActive()) return;
    if (response.result != 1) {
        if (auto d = delegate()) d->renderTalkGetRsp(false);
        return;
    }
    if (!audio_->isStartTalk()) return;
    std::weak_ptr<DataController> weak = weak_from_this();
    audio_->startTalkCapture(response.audioFormat.waveFormat, [weak] {
        auto self = weak.lock();
        return self && self->viewActive();
    });
    if (auto d = delegate()) d->renderTalkGetRsp(true);
}

void DataController::onRecordBufferReady(const std::vector<uint8_t>& data) { audio_->onRecordBufferReady(data); }

void DataController::deviceDidReceiveAudioFrame(Device*, std::shared_ptr<MediaFrame> frame, int32_t) {
    if (!frame) return;
    deadlines_.audioFrame();
    audio_->playFrame(frame->buffer);
}

// ---------------------------------------------------------------- pan/tilt/zoom

std::vector<uint8_t> DataController::buildPtz(int code) const {
    _TLV_V_PTZControlRequest request;
    request.reserve = 1;
    request.channel = static_cast<uint8_t>(channel_ + 1);
    request.cmdCode = static_cast<uint8_t>(code);
    request.size = _ControlArgData::kSize;
    _ControlArgData argument;
    switch (code) {
        case 5: case 6: case 7: case 8: case 13: case 14: argument.words[0] = 4; break;
        case 9: case 10: case 11: case 12: argument.words[2] = 4; break;
        default: break;
    }
    return OWSPMessageBuilder::buildPtzControlRequest(&request, &argument, nullptr);
}

void DataController::ptzControl(int code) {
    // Every command voids the stop pending for the move before it: a swipe
    // or a held button renews its move without stops in between.
    const uint64_t move = ++ptzGeneration_;
    client_->sendAudioMessage(buildPtz(code));
    if (code == 0) return;
    // The safety stop follows on a timer instead of a sleeping global-queue thread.
    std::weak_ptr<DataController> weak = weak_from_this();
    DispatchQueue::global()->after(Config::shared().scaled(std::chrono::seconds(1)), [weak, move] {
        auto self = weak.lock();
        if (self && self->ptzGeneration_ == move) self->stopptz();
    });
}

// ---------------------------------------------------------------- recording (SessionRecording)

bool DataController::startRecord(Error* why) {
    return recording_->start(currentDevice(), channel_, videoWidth_, videoHeight_, frameRate_.load(), why);
}

bool DataController::stopRecord(Error* why) { return recording_->stop(why); }

std::string DataController::recordStoppedText(bool kept, const Error& why) {
    return SessionRecording::stoppedText(kept, why);
}

bool DataController::isRecording() const { return recording_->isRecording(); }

std::string DataController::recordFileName() const { return recording_->fileName(); }

// ---------------------------------------------------------------- pane messages

void DataController::fail(const std::string& key) {
    if (auto d = delegate()) d->renderFailed(Localization::string(key));
}

void DataController::endBrokenLink(int link, const std::string& why, bool noPictures) {
    if (!viewActive()) return;
    brokenLink_ = true;
    noPicturesLink_ = noPictures;
    // The client tells tolvClientDidDisConnect at once, on this thread.
    if (!client_->endLinkAsLost(link, why)) {
        brokenLink_ = false;
        noPicturesLink_ = false;
    }
}

// ---------------------------------------------------------------- the device's online state (ViewOnlineShare)

void DataController::shareLogin() {
    if (auto device = currentDevice()) online_.loggedIn(*device);
}

void DataController::shareLinkEnded(bool failing) {
    if (auto device = currentDevice()) online_.linkEnded(*device, failing);
}

// ---------------------------------------------------------------- TolvClientDelegate

void DataController::sendLogin(const Device& device, int channel, uint8_t mode, uint8_t type) {
    PUConnectionPtr link = client_->deviceConnection();
    // The reply is due within the login deadline, however the device
    // trickles its bytes.
    if (link) deadlines_.loginSent(link->tag());
    // Its result is the one the parser reads as the answer; another one
    // later on the link answers nothing.
    messageParser_.awaitLoginResult();
    client_->sendMessage(OWSPMessageBuilder::buildLoginRequestExtend(device, channel, mode, type, link.get()));
}

void DataController::tolvClientDidConnect(const std::string&, const std::string&) {
    if (!viewActive()) {
        // A connect that finished after the view was stopped: let go of it.
        client_->stopConnect();
        return;
    }
    videoOnLink_ = false;
    if (auto q = queryRecorddelegate()) {
        // A recording search: the screen asks for its login.
        recordings_.searchStarted();
        q->queryRemoteRecorddidConnect(client_->deviceUdid(), deviceId_);
        return;
    }
    auto device = currentDevice();
    if (!device) return;
    if (channelConnectMode_ == channelmode::kPlayback) {
        client_->setChannelMode(1);
        sendLogin(*device, channel_, kPlaybackMode, kPlaybackType);
        return;
    }
    if (client_->getConnectMode() == TolvClient::kHoleUdt) device->socketfd = client_->getDeviceConFD();
    Log::info("DataController", "link to \"%s\" open: %s", device->name.value().c_str(),
              ConnectChoice::linkPathText(*client_).c_str());
    restarts_.linkUp();
    sendLogin(*device, channel_, kLiveMode, kLiveType);
}

bool DataController::retryNow() {
    if (!viewActive()) return false;
    auto device = currentDevice();
    if (!device) return false;
    return restarts_.tryNow(weak_from_this(), device, channel_);
}

void DataController::tolvClientDidDisConnect(const std::string&, const Error& error) {
    const bool broken = brokenLink_.exchange(false);
    const bool noPictures = noPicturesLink_.exchange(false);
    if (error.empty()) return;
    if (!viewActive()) return;  // stopped: the pane hears nothing more
    // The recording ended and the device closed the link: the end is
    // reported once the last pictures are shown.
    if (playbackEnding_) {
        shareLinkEnded(false);
        return;
    }
    if (channelConnectMode_ == channelmode::kPlayback) {
        shareLinkEnded(false);
        fail("RECORDEND");
        return;
    }
    const long code = error.code;
    if (auto device = currentDevice())
        Log::info("DataController", "link of the view of \"%s\" channel %d ended: %s", device->name.value().c_str(),
                  channel_ + 1, error.toString().c_str());
    else
        Log::info("DataController", "link of the view of device %d channel %d ended: %s", deviceId_.load(),
                  channel_ + 1, error.toString().c_str());
    shareLinkEnded(code == errors::kCodeNet || code == errors::kCodePing);
    if (code == errors::kCodeDeviceOffline) {
        fail("MSG_DVOFF");
    } else if (code == errors::kCodeNet || code == errors::kCodePing) {
        // 1003 while the network-status flags say there is none: the device
        // was not tried at all, and the pane says why. With a network, a
        // device reached by its UID met 1003 at the relay/look-up servers,
        // which did not answer: no address of its own was tried.
        const NETStatusObj& net = NETStatusObj::sharedInstance();
        const bool noNetwork = code == errors::kCodeNet && !net.isHaveNet() && !net.isWIFI();
        auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId_);
        const bool byUid = device && device->deviceConType != devicecon::kByAddress;
        const auto cause = noNetwork                            ? ViewRestarts::Cause::kNoNetwork
                           : code == errors::kCodeNet && byUid ? ViewRestarts::Cause::kNoRelay
                                                                : ViewRestarts::Cause::kLost;
        // A device that broke the protocol before any video came, or whose
        // stream gave no picture: quick restarts would only meet it again.
        if (broken && (!videoOnLink_ || noPictures))
            restarts_.linkFailed(weak_from_this(), deviceId_, channel_);
        else
            restarts_.linkLost(weak_from_this(), deviceId_, channel_, cause);
    }
    if (auto q = queryRecorddelegate()) q->queryRemoteRecorddiddisConnect();
}

void DataController::tolvClientLinkDropped(const std::string&, const Error& error) {
    if (error.empty() || !viewActive()) return;
    // A live view's link is being reopened by the client: the pane says at
    // once that the view reconnects (a search or a playback says nothing).
    if (queryRecorddelegate() || channelConnectMode_ == channelmode::kPlayback) return;
    restarts_.linkDropped();
}

void DataController::tolvClientShouldRecon(const std::string&, const std::string& udid) {
    if (!viewActive()) return;
    auto device = QvDeviceManager::sharedInstance().deviceWithUID(udid);
    if (device) restarts_.restartLater(weak_from_this(), device->deviceId, channel_);
}

int DataController::tolvClientDidRecData(const std::vector<uint8_t>& data, const std::string&,
                                         const std::string&) {
    averagePacketLength_ += static_cast<long>(data.size());
    // The data come from the client's current link.
    const int link = static_cast<int>(client_->deviceConnectionTag());
    int32_t used;
    std::optional<size_t> gathering;
    {
        std::lock_guard<std::mutex> g(parserMutex_);
        used = messageParser_.parseMessage(data, nullptr, client_.get());
        gathering = gatheredVideo(client_->frame());
    }
    deadlines_.received(link, data.size(), used, gathering);
    // The packets can no longer be told apart: nothing more on this link
    // can be read. The link ends as lost (its buffer is dropped all the same).
    if (used < 0) endBrokenLink(link, "a packet length over the protocol's limit: the stream cannot be read");
    return used;
}

void DataController::tolvClientDidQueryStatus(const std::string& udid, bool isOnLine) {
    auto device = QvDeviceManager::sharedInstance().deviceWithUID(udid);
    if (!device) return;
    device->setOnLine(isOnLine);
    if (auto d = delegate()) d->reloadButton(false);
}

// ---------------------------------------------------------------- DeviceClientDelegate

void DataController::deviceDidLogin(Device*, int32_t) {
    deadlines_.loginAnswered();
    if (!viewActive()) return;
    if (auto device = currentDevice())
        Log::info("DataController", "logged in to \"%s\", channel %d", device->name.value().c_str(), channel_ + 1);
    shareLogin();
    // The device is back: the other views of it that wait to try again
    // need not wait for their own schedule.
    restarts_.loggedIn(deviceId_);
    if (auto q = queryRecorddelegate()) {
        q->queryRemoteRecord();
        return;
    }
    if (channelConnectMode_ == channelmode::kPlayback) {
        client_->sendMessage(buildPlayRequest());
        return;
    }
    // A live view needs nothing more: the extended login starts the stream,
    // whose decoded pictures are due from now on, whatever arrives.
    deadlines_.watchPictures(static_cast<int>(client_->deviceConnectionTag()));
}

void DataController::deviceFailedLogin(Device*, const Error& error) {
    deadlines_.loginAnswered();
    if (!viewActive()) return;
    Log::info("DataController", "login refused on channel %d: %s", channel_ + 1, error.toString().c_str());
    std::string text = Localization::string(loginFailureKey(error.code));
    stopLive();
    if (auto d = delegate()) d->renderFailed(text);
}

void DataController::deviceDidReceiveStreamFormat(Device*, const _TLV_V_StreamDataFormat& format, int32_t) {
    if (!viewActive()) return;
    videoWidth_ = format.videoFormat.width;
    videoHeight_ = format.videoFormat.height;
    frameRate_ = format.videoFormat.framerate;
    if (format.hasAudio()) audio_->setStreamFormat(format.audioFormat);
    startDecoding();
    // While the view reconnects the pane says so; its first picture puts
    // the caption back (a device that describes its stream and then breaks
    // the protocol must not cover that text with its caption).
    if (restarts_.isKeepTrying() || restarts_.isReconnectingTold()) return;
    auto d = delegate();
    auto device = currentDevice();
    if (!d || !device) return;
    std::string name = device->name.value();
    if (name.empty()) return;
    // A recording is captioned with its own channel (its login names channel 1).
    const int shown = channelConnectMode_ == channelmode::kPlayback ? recordings_.recordingChannel() : channel_.load();
    char suffix[32] = "";
    if (shown >= 0) std::snprintf(suffix, sizeof suffix, " ch%02d", shown + 1);
    d->renderShowText(name + suffix);
}

void DataController::deviceDidReceiveVideoFrame(Device*, std::shared_ptr<MediaFrame> frame, int32_t) {
    if (!frame) return;
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!viewActive()) return;  // frames still in flight after a stop
        if (playbackEnding_) return;  // past the end of the recording
        decoder = makeDecoderLocked();
    }
    // The view works again (a device that only describes its stream and
    // then breaks the protocol does not count): a later loss starts with
    // quick restarts.
    if (!videoOnLink_.exchange(true)) restarts_.streamUp();
    deadlines_.videoFrame();
    ++averagePacketnum_;
    lastFrameIndex_ = frame->frameIndex;
    std::shared_ptr<const MediaFrame> shared = std::move(frame);
    // A frame that came in on the link's TCP socket queue is decoded there
    // too: the decoder's queue drains on that queue, behind the read that
    // parsed the frames (all of them listed before pacing looks), instead
    // of waking a worker of its own for every frame. Not on a UDT link's
    // queue: its receive loop holds that queue for as long as it runs.
    DispatchQueuePtr socketQueue = linkSocketQueue();
    if (socketQueue && !socketQueue->isCurrent()) socketQueue.reset();
    if (decoder->decoderQueue()->target() != socketQueue) decoder->decoderQueue()->setTarget(std::move(socketQueue));
    decoder->decodeFrame(shared);
    recording_->addFrame(shared);
}

void DataController::deviceDidReceiveDeviceInfo(Device*, const _TLV_V_DeviceInfo& info, int32_t) {
    auto device = currentDevice();
    if (!device) return;
    if (device->channelNum == 0) {
        device->channelNum = info.channelNumber;
        if (auto d = delegate()) d->reloadButton(true);
        QvDeviceManager::sharedInstance().saveDeviceList();
    }
    std::vector<uint8_t> bytes = owsp::encode(info);
    device->populateDeviceInfo(bytes.data(), bytes.size(), client_->deviceConnection().get());
}

// ---------------------------------------------------------------- QvVideoDecoderDelegate

void DataController::decoderDidDecodePicture(QvVideoDecoder&) { deadlines_.pictureDecoded(); }

void DataController::decoderDidDecodeSharedFrameToYUV(QvVideoDecoder&, const MediaFrame&,
                                                      const std::shared_ptr<const YuvPicture>& yuv) {
    if (!viewActive()) return;
    if (auto d = delegate()) d->renderShowShared(yuv);
}

// ---------------------------------------------------------------- recordings on the device (RecordingQuery)

void DataController::setTimeAndName(const _OWSP_DateTime& start, const std::string& fileName,
                                    int recordingChannel) {
    channelConnectMode_ = channelmode::kPlayback;
    channel_ = 1;
    recordings_.setTimeAndName(start, fileName, recordingChannel);
}

std::vector<uint8_t> DataController::buildPlayRequest() const {
    return recordings_.buildPlayRequest(client_->deviceConnection().get());
}

void DataController::queryRemoteRequest(const std::string&) {
    auto device = currentDevice();
    if (device) sendLogin(*device, 1, 3, 0);
}

void DataController::sendRemoteFileSearchRequest(const _TLV_V_SearchFileRequest& request) {
    client_->sendMessage(OWSPMessageBuilder::buildSearchRequest(&request, client_->deviceConnection().get()));
}

void DataController::deviceDidReceiveSearchResp(Device* device, const _TLV_V_SearchFileResponse& response,
                                                int32_t) {
    if (recordings_.searchAnswered(device, response)) endSearch();
}

void DataController::deviceDidReceiveFileInfo(Device* device, const _TLV_V_FileInfo& info, int32_t tag) {
    if (recordings_.fileReceived(device, info, tag)) endSearch();
}

void DataController::endSearch() {
    // Every announced file is in: the search is over. Its link would
    // otherwise sit idle until its read time-out, be reopened, log in again
    // and have the screen search again, over and over.
    if (viewActive()) stopLive();
}

void DataController::devicedidRcvRecordend(Device*) {
    if (!viewActive()) return;
    // The end of a recording belongs to its playback: a live view (or a
    // search) that gets one goes on as it was.
    if (channelConnectMode_ != channelmode::kPlayback) {
        Log::info("DataController", "an end of recording on a link that plays none (channel %d): ignored",
                  channel_ + 1);
        return;
    }
    if (playbackEnding_.exchange(true)) return;
    // Nothing more is read; the frames waiting for their turn and the
    // pictures the codec holds back for reordering are still shown, then
    // the view stops and the pane hears of the end.
    uint64_t generation = generation_;
    std::weak_ptr<DataController> weak = weak_from_this();
    auto finish = [weak, generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || !self->viewActive()) return;
        std::string text = Localization::string("RECORDEND");
        self->stopLive();
        if (auto d = self->delegate()) d->renderFailed(text);
    };
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> g(mutex_);
        decoder = decoder_;
    }
    if (decoder)
        decoder->finishStream(finish);
    else
        DispatchQueue::main()->async(finish);
}

// ---------------------------------------------------------------- LAN and all-device searches (DeviceSearch)

int DataController::searchesUnderWay() { return DeviceSearch::searchesUnderWay(); }

// The search holds this controller from the moment it is queued.
void DataController::startLanSearch() { search_->startLanSearch(shared_from_this()); }

int DataController::localSearch() { return search_->localSearch(); }

std::vector<uint8_t> DataController::buildNetSearch(const std::string& udid) {
    return DeviceSearch::buildNetSearch(udid);
}

void DataController::netSearch2(const std::string& host, bool searchAll) { search_->netSearch2(host, searchAll); }

void DataController::netSearch(const std::string& host, bool searchAll) { search_->netSearch(host, searchAll); }

void DataController::searchAllDevice() { search_->searchAllDevice(weak_from_this()); }

int DataController::searchtimes() const { return search_->searchtimes(); }

void DataController::connectTolvServerDidReadData(ConnetTolvServer& server, const std::vector<uint8_t>& data,
                                                  long tag) {
    search_->connectTolvServerDidReadData(server, data, tag);
}

}  // namespace lumora
