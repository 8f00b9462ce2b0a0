#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/AlertPresenter.h"
#include "platform/storage/StorageFaults.h"
#include "platform/text/Localization.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"

namespace lumora::test {

// For its life, the engine's alerts show in the window, where a user sees
// them; the presenter before it comes back after.
struct AlertsInTheWindow {
    AlertsInTheWindow() : before(AlertPresenter::current()) {
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    }
    ~AlertsInTheWindow() { AlertPresenter::install(before); }
    std::shared_ptr<AlertPresenter> before;
};

// Storage faults set during its life are gone after it.
struct StorageFaultsCleared {
    ~StorageFaultsCleared() { StorageFaults::clear(); }
};

// Whether `alert` says that a change was not saved: the title, the text of
// the change's key up to where the store's reason goes, and the reason,
// which names the store's file and the system's text for a folder in the
// file's place.
inline ::testing::AssertionResult saysNotSaved(const UIAlertView* alert, const std::string& changeKey,
                                               const std::string& storePath) {
    if (!alert) return ::testing::AssertionFailure() << "no alert";
    const std::string title = Localization::string("SAVE_FAILED_TITLE");
    const std::string change = Localization::string(changeKey);
    const std::string lead = change.substr(0, change.find("%s"));
    const std::string why = storePath + ": " + std::strerror(EISDIR);
    if (alert->title() != title || alert->message().rfind(lead, 0) != 0 ||
        alert->message().find(why) == std::string::npos)
        return ::testing::AssertionFailure() << "alert \"" << alert->title() << " / " << alert->message()
                                             << "\" is not \"" << title << " / " << lead << "..." << why << "...\"";
    return ::testing::AssertionSuccess();
}

// Puts a folder in the place of the store's file (kept aside, if any, to put
// back with unblock): every save of that store then fails.
inline void blockStore(const std::string& path) {
    namespace fs = std::filesystem;
    if (fs::exists(path)) fs::rename(path, path + ".kept");
    fs::create_directories(path);
}

inline void unblockStore(const std::string& path) {
    namespace fs = std::filesystem;
    fs::remove(path);
    if (fs::exists(path + ".kept")) fs::rename(path + ".kept", path);
}

// Whether `alert` says that some of the user's media was not stored: the
// title of `titleKey` and the text of `key` with `why` (the file and the
// system's reason) in it.
inline ::testing::AssertionResult saysMediaNotSaved(const UIAlertView* alert, const std::string& key,
                                                    const std::string& why,
                                                    const std::string& titleKey = "SAVE_FAILED_TITLE") {
    if (!alert) return ::testing::AssertionFailure() << "no alert";
    std::string text = Localization::string(key);
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, why);
    const std::string title = Localization::string(titleKey);
    if (alert->title() != title || alert->message() != text)
        return ::testing::AssertionFailure() << "alert \"" << alert->title() << " / " << alert->message()
                                             << "\" is not \"" << title << " / " << text << "\"";
    return ::testing::AssertionSuccess();
}

// The reason a store gives for a path that cannot be written: the path and
// the system's text for the error.
inline std::string becauseOf(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Puts a plain file in the place of a media folder (kept aside, to put back
// with unblockFolder): nothing can be made under it any more.
inline void blockFolderWithFile(const std::string& path) {
    namespace fs = std::filesystem;
    if (fs::exists(path)) fs::rename(path, path + ".kept");
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs("not a folder", f);
        std::fclose(f);
    }
}

inline void unblockFolder(const std::string& path) {
    namespace fs = std::filesystem;
    fs::remove(path);
    if (fs::exists(path + ".kept")) fs::rename(path + ".kept", path);
}

}  // namespace lumora::test
