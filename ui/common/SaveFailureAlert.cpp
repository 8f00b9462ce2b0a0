/*
 * Builds and shows the alert for a change that could not be stored. The title and a per-change
 * message come from the strings table, with the error's text put into the message. removalError
 * turns a failed file removal into an error naming the path. noteQuietSave uses one file-wide flag
 * so that repeated background failures raise only one alert until a save succeeds.
 */
#include "ui/common/SaveFailureAlert.h"

#include <cerrno>

#include "app/core/QvUtility.h"
#include "platform/Log.h"
#include "platform/text/Localization.h"

namespace lumora {

namespace {

const char* saveFailureKey(SaveFailureAlert::Change change) {
    switch (change) {
    case SaveFailureAlert::Change::Device: return "SAVE_FAILED_DEVICE";
    case SaveFailureAlert::Change::Deletion: return "SAVE_FAILED_DELETE";
    case SaveFailureAlert::Change::Settings: return "SAVE_FAILED_SETTINGS";
    case SaveFailureAlert::Change::Alarm: return "SAVE_FAILED_ALARM";
    case SaveFailureAlert::Change::LiveView: return "SAVE_FAILED_LIVE";
    case SaveFailureAlert::Change::Snapshot: return "SAVE_FAILED_SNAPSHOT";
    case SaveFailureAlert::Change::Recording: return "SAVE_FAILED_RECORD";
    case SaveFailureAlert::Change::RecordingEnd: return "SAVE_FAILED_RECORD_END";
    case SaveFailureAlert::Change::Album: return "SAVE_FAILED_ALBUM";
    case SaveFailureAlert::Change::MediaDeletion: return "SAVE_FAILED_MEDIA_DELETE";
    }
    // Reached only for a value outside the listed changes; it falls back to the settings text.
    return "SAVE_FAILED_SETTINGS";
}

// A quiet save failed and was said; cleared by the next one that succeeds.
bool quietSaveFailureShown = false;

}  // namespace

std::string SaveFailureAlert::title() { return Localization::string("SAVE_FAILED_TITLE"); }

std::string SaveFailureAlert::message(Change change, const Error& error) {
    std::string text = Localization::string(saveFailureKey(change));
    // Only the first "%s" is replaced; a text without one is shown unchanged, without the reason.
    std::string why = error.description.empty() ? error.toString() : error.description;
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, why);
    return text;
}

void SaveFailureAlert::show(Change change, const Error& error) {
    Log::warn("screens", "change not saved: %s", error.toString().c_str());
    QvUtility::showAlert(title(), message(change, error));
}

void SaveFailureAlert::showNotDeleted(const Error& error) {
    Log::warn("screens", "not deleted: %s", error.toString().c_str());
    QvUtility::showAlert(Localization::string("DeleteFailed"), message(Change::MediaDeletion, error));
}

Error SaveFailureAlert::removalError(const std::string& path, const std::error_code& ec) {
    // A file that was not there at all counts as not removed too.
    Error e = Error::posix(ec ? ec.value() : ENOENT);
    e.description = path + ": " + e.description;
    return e;
}

void SaveFailureAlert::noteQuietSave(bool saved, Change change, const Error& error) {
    if (saved) {
        quietSaveFailureShown = false;
        return;
    }
    // The flag is shared by every kind of change. Fail, fail, succeed, fail gives an alert, then a
    // log line, then a reset, then a second alert.
    if (quietSaveFailureShown) {
        Log::info("screens", "still not saved: %s", error.toString().c_str());
        return;
    }
    quietSaveFailureShown = true;
    show(change, error);
}

}  // namespace lumora
