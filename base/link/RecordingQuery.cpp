/*
 * Keeps one session's recording search and the recording it plays. The screen is held weakly, and
 * the file name, start time and screen pointer sit under a mutex, while the search counters are
 * atomics. searchStarted sets the announced count to -1. searchAnswered then sets the announced
 * count, zeroes the received count and notes whether another answer follows, and each fileReceived
 * adds one. Both ask takeEndOfSearch, which reports the end once and then sets the count back to
 * -1.
 */
#include "base/link/RecordingQuery.h"

#include "base/link/OWSPMessageBuilder.h"

namespace lumora {

std::shared_ptr<queryRecordDelegate> RecordingQuery::queryRecorddelegate() const {
    std::lock_guard<std::mutex> g(mutex_);
    return queryRecordDelegate_.lock();
}

void RecordingQuery::setQueryRecordDelegate(const std::shared_ptr<queryRecordDelegate>& d) {
    std::lock_guard<std::mutex> g(mutex_);
    queryRecordDelegate_ = d;
}

void RecordingQuery::setTimeAndName(const _OWSP_DateTime& start, const std::string& fileName, int channel) {
    std::lock_guard<std::mutex> g(mutex_);
    strPlayFileName_ = fileName;
    startTime_ = start;
    recordingChannel_ = channel;
}

int RecordingQuery::fileChannel(const _TLV_V_FileInfo& info) {
    // The channel mask is the file record's third value, and its lowest set bit wins: mask 0b1100
    // gives channel 2, and mask 0 gives -1.
    const uint32_t mask = info.values[2];
    for (int channel = 0; channel < 32; ++channel)
        if (mask & (1u << channel)) return channel;
    return -1;
}

std::string RecordingQuery::strPlayFileName() const {
    std::lock_guard<std::mutex> g(mutex_);
    return strPlayFileName_;
}

void RecordingQuery::setStrPlayFileName(const std::string& name) {
    std::lock_guard<std::mutex> g(mutex_);
    strPlayFileName_ = name;
}

_OWSP_DateTime RecordingQuery::startTime() const {
    std::lock_guard<std::mutex> g(mutex_);
    return startTime_;
}

std::vector<uint8_t> RecordingQuery::buildPlayRequest(PUConnection* link) const {
    // The name and time are copied together under the lock, so a concurrent setTimeAndName cannot
    // mix an old name with a new time; the message itself is built after the lock is released.
    _TLV_V_PlayRecordRequest request;
    {
        std::lock_guard<std::mutex> g(mutex_);
        request.fileName = strPlayFileName_;  // cut at 260 bytes
        request.startTime = startTime_;
    }
    request.flags = {1, 1, 1};
    return OWSPMessageBuilder::buildPlayRecordRequest(&request, link);
}

bool RecordingQuery::searchAnswered(Device* device, const _TLV_V_SearchFileResponse& response) {
    auto q = queryRecorddelegate();
    if (!q) return false;
    // Each answer restarts the received count, so with several answers the files are counted only
    // against the latest answer's count.
    searchFilesAnnounced_ = response.count;
    searchFilesReceived_ = 0;
    searchMoreAnswers_ = response.reserve == 1;
    q->deviceDidReceiveSearchResp(device, response, 0);
    return takeEndOfSearch();
}

bool RecordingQuery::fileReceived(Device* device, const _TLV_V_FileInfo& info, int32_t tag) {
    auto q = queryRecorddelegate();
    if (!q) return false;
    ++searchFilesReceived_;
    q->deviceDidReceiveFileInfo(device, info, tag);
    return takeEndOfSearch();
}

bool RecordingQuery::takeEndOfSearch() {
    const int announced = searchFilesAnnounced_;
    // With 3 announced, 3 received and no further answer, this returns true and sets announced to
    // -1, so a stray later file record cannot end the search again. An answer announcing 0 files
    // with no answer to follow ends the search at the answer itself.
    if (announced < 0 || searchFilesReceived_ < announced || searchMoreAnswers_) return false;
    searchFilesAnnounced_ = -1;
    return true;
}

}  // namespace lumora
