#pragma once

#include <string>
#include <system_error>

#include "platform/Error.h"

namespace lumora {

// The alert that tells the user a change was not stored, and why: the
// change's text from the strings table with the store's error text in it,
// under the title "SAVE_FAILED_TITLE" and one OK button. Main thread.
class SaveFailureAlert {
public:
    enum class Change {
        Device,    // an added or edited device: the editor stays open with what was typed
        Deletion,  // a deleted device: it stays in the list
        Settings,  // the settings screen's choices: the screen stays open with them
        Alarm,     // a device's alarm switch, after the push service answered
        LiveView,  // the layout and what the tiles show, remembered by the live screen
        Snapshot,       // a pane's snapshot: no picture was stored
        Recording,      // a recording that could not start: nothing is recorded
        RecordingEnd,   // a recording whose file could not be completed
        Album,          // a copy to the album
        MediaDeletion,  // a stored photo, recording or media folder that stays
    };

    static std::string title();
    static std::string message(Change change, const Error& error);
    static void show(Change change, const Error& error);
    // A stored photo, recording or media folder that could not be removed:
    // "DeleteFailed" with the reason in the text of MediaDeletion.
    static void showNotDeleted(const Error& error);
    // The reason a file could not be removed, naming it.
    static Error removalError(const std::string& path, const std::error_code& ec);

    // For saves that follow what the user does on the live screen without
    // being asked for (the layout, the channel a tile shows): the first
    // failure shows the alert, later ones stay quiet until a save has gone
    // through again, so a store that stays broken is said once, not at
    // every tap.
    static void noteQuietSave(bool saved, Change change, const Error& error);
};

}  // namespace lumora
