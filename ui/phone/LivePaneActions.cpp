/*
 * Carries out the live tool bar's listen, talk, record, snapshot and pan/tilt/zoom actions on the
 * grid's selected pane and keeps the bar's marks in step. Two pieces of state link the toggles.
 * isClickAudio_ records that the listen button turned listening on, and toggleTalking reads it to
 * decide whether stopping a talk also stops listening. listeningFromTalk_ is the pane whose
 * listening a talk started, and talkFailed reads it to undo that listening. Until attach runs,
 * every action does nothing.
 */
#include "ui/phone/LivePaneActions.h"

#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/phone/ChannelMgmtController.h"
#include "ui/phone/ChannelViewController.h"

namespace lumora {

// Both are held weakly and are set once the grid exists.
void LivePaneActions::attach(const std::shared_ptr<ChannelMgmtController>& grid, LiveToolBar* bar) {
    grid_ = grid;
    bar_ = bar;
}

ChannelViewController* LivePaneActions::selectedPane() const {
    auto grid = grid_.lock();
    return grid ? grid->selectedChannelViewController() : nullptr;
}

// Idle panes are skipped. Turning listening on first stops any other pane's listening, so only one
// pane listens; if startAudio fails, nothing else changes. Example: pane A listens and B is
// selected; a tap stops A, starts B and sets isClickAudio_.
void LivePaneActions::toggleListening() {
    auto grid = grid_.lock();
    ChannelViewController* p = grid ? grid->selectedChannelViewController() : nullptr;
    if (!p || p->state() == PaneActivityIdle) return;
    bool on;
    if (p->isStartAudio()) {
        p->stopAudio();
        on = false;
    } else {
        if (ChannelViewController* other = grid->findAudioPlayingViewController(); other && other != p) {
            other->stopAudio();
            if (bar_) bar_->markListening(false);
        }
        if (!p->startAudio()) return;
        on = true;
    }
    isClickAudio_ = on;
    // Listening is now the button's, whatever a talk did before.
    listeningFromTalk_.reset();
    if (bar_) bar_->markListening(on);
}

// Stopping a talk also stops listening unless the listen button turned it on. Starting a talk
// moves it from any other pane, and that pane's listening stops too. Then, if the button did not
// turn listening on and the pane is not yet listening, listening starts and the pane is remembered
// so that talkFailed can undo it.
void LivePaneActions::toggleTalking() {
    auto grid = grid_.lock();
    ChannelViewController* p = grid ? grid->selectedChannelViewController() : nullptr;
    if (!p || p->state() == PaneActivityIdle) return;
    LiveToolBar* bar = bar_.data();
    if (p->isStartTalk()) {
        p->stopTalk();
        if (bar) bar->markTalking(false);
        if (p->isStartAudio() && !isClickAudio_) {
            p->stopAudio();
            if (bar) bar->markListening(false);
        }
        return;
    }
    if (ChannelViewController* other = grid->findTalkingViewController(); other && other != p) {
        other->stopTalk();
        if (bar) bar->markTalking(false);
        p->startTalk();
        if (bar) bar->markTalking(true);
        other->stopAudio();
        if (bar) bar->markListening(false);
    } else {
        p->startTalk();
        if (bar) bar->markTalking(true);
    }
    if (!isClickAudio_ && !p->isStartAudio() && p->startAudio()) {
        listeningFromTalk_ = p->weak_from_this();
        if (bar) bar->markListening(true);
    }
}

// Only the pane whose listening the last talk started is affected; its bar mark drops only if it
// is also the selected pane, because the bar shows that pane.
void LivePaneActions::talkFailed(ChannelViewController* pane) {
    auto from = listeningFromTalk_.lock();
    if (!pane || from.get() != pane) return;
    listeningFromTalk_.reset();
    if (!pane->isStartAudio()) return;
    pane->stopAudio();
    if (bar_ && pane == selectedPane()) bar_->markListening(false);
}

void LivePaneActions::toggleRecording() {
    ChannelViewController* p = selectedPane();
    if (!p) return;
    // A Live pane starts recording, and the mark follows through the delegate. A Recording pane
    // stops and is unmarked at once. Other states do nothing.
    if (p->state() == PaneActivityLive) {
        if (p->spinner() && p->spinner()->isAnimating()) return;
        // The button is marked once the pane records (its delegate hears).
        p->startRecord();
    } else if (p->state() == PaneActivityRecording) {
        p->stopRecord();
        if (bar_) bar_->markRecording(false);
    }
}

void LivePaneActions::snapshot() {
    if (ChannelViewController* p = selectedPane()) p->snapshot();
}

void LivePaneActions::ptz(int code) {
    if (ChannelViewController* p = selectedPane()) p->ptzControl(code);
}

}  // namespace lumora
