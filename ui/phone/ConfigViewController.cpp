/*
 * A one-section table of four settings, each row carrying an accessory control made in
 * viewDidLoad. cellForRowAtIndexPath loads each control's state from the shared
 * QvApplicationPreference as its row is shown. doneButtonTapped writes the controls back, saves,
 * and on failure restores the earlier snapshot and shows an alert. Only a successful Done, or a
 * Cancel, is reported to the delegate, which is not owned. The controls are held through WeakView,
 * and the destructor deletes any that never joined the view tree.
 */
#include "ui/phone/ConfigViewController.h"

#include "app/core/QvApplicationPreference.h"
#include "platform/text/Localization.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationBar.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITableViewCell.h"

namespace lumora {

namespace {

// The rows' segmented controls: one height, two-choice ones one width.
constexpr CGFloat kSegmentHeight = 30;
constexpr CGFloat kTwoChoiceWidth = 140;

// The origin is left at 0,0 because the cell places the control once it becomes an accessory view.
// Only the width and the shared height are set here.
UISegmentedControl* makeSegment(const std::string& name, const std::vector<std::string>& titles, CGFloat width) {
    auto* s = new UISegmentedControl(titles);
    setViewName(s, name);
    s->setFrame(CGRectMake(0, 0, width, kSegmentHeight));
    return s;
}

}  // namespace

ConfigViewController::ConfigViewController() = default;

ConfigViewController::~ConfigViewController() {
    // The hidden control never joins the view tree; the others do once their row is shown.
    if (innergetMainSegment_ && !innergetMainSegment_->superview()) delete innergetMainSegment_.data();
    // The switch is deleted only if its row was never shown, that is, if it never gained a
    // superview.
    if (autoPlaySwitch_ && !autoPlaySwitch_->superview()) delete autoPlaySwitch_.data();
}

void ConfigViewController::viewDidLoad() {
    UIApplication::sharedApplication().setStatusBarHidden(true);
    if (auto* nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    navigationItem().setTitle(Localization::string("SysSetting"));
    // The bar-button closures hold only a weak pointer, so they do not keep the screen alive. Once
    // the screen is gone, a tap does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<ConfigViewController>(weak.lock())) self->doneButtonTapped();
    }));
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [weak](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<ConfigViewController>(weak.lock())) self->cancelButtonTapped();
    }));
    // The layout choice is 80 points wide, narrower than the two-choice width because its titles
    // are single digits.
    layoutSegment_ = makeSegment("layoutSegment", {"1", "4"}, 80);
    preferenceSegment_ =
        makeSegment("preferenceSegment", {Localization::string("Real_TIME"), Localization::string("Quality")}, kTwoChoiceWidth);
    fullSegment_ = makeSegment("fullSegment", {Localization::string("RESIZE"), Localization::string("FULL")}, kTwoChoiceWidth);
    // Made at 200 points wide but assigned to no row, so only the destructor ever deletes it.
    innergetMainSegment_ =
        makeSegment("innergetMainSegment", {Localization::string("INNERGETMAIN"), Localization::string("INNERGETSub")}, 200);
    auto* autoPlay = new UISwitch();
    setViewName(autoPlay, "autoPlaySwitch");
    autoPlaySwitch_ = autoPlay;
}

UITableViewCell* ConfigViewController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    // Cells are reused under the identifier "Cell". Without a table, a fresh cell is made every
    // time.
    UITableViewCell* cell = table ? table->dequeueReusableCellWithIdentifier("Cell") : nullptr;
    if (!cell) cell = new UITableViewCell(UITableViewCellStyle::Default, "Cell");
    // The font is set on every call because a reused cell may come from any row.
    cell->textLabel()->setFont(UIFont::fontWithName("Verdana", 14));
    const QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    UIView* control = nullptr;
    switch (path.row) {
    case 0:
        cell->textLabel()->setText(Localization::string("Video_views"));
        control = layoutSegment_;
        // Any nonzero stored layout shows as "4". For example, a stored layout of 2 selects index
        // 1.
        if (layoutSegment_) layoutSegment_->setSelectedSegmentIndex(prefs.layoutStyle() != 0 ? 1 : 0);
        break;
    case 1:
        cell->textLabel()->setText(Localization::string("Live_preference"));
        control = preferenceSegment_;
        if (preferenceSegment_) preferenceSegment_->setSelectedSegmentIndex(prefs.livePreference() != 0 ? 1 : 0);
        break;
    case 2:
        cell->textLabel()->setText(Localization::string("VIEW"));
        control = fullSegment_;
        if (fullSegment_) fullSegment_->setSelectedSegmentIndex(prefs.isFullScreen() ? 1 : 0);
        break;
    case 3:
        cell->textLabel()->setText(Localization::string("AUTOPLAY"));
        control = autoPlaySwitch_;
        // Every call resets the control from the stored value, so an unsaved change is overwritten
        // if its row is rebuilt.
        if (autoPlaySwitch_) autoPlaySwitch_->setOn(prefs.autoPlay());
        break;
    default:
        break;
    }
    // Each row gets its own view name, for example configRow3 for the auto-play row.
    setViewName(cell, "configRow" + std::to_string(path.row));
    // Rows past the fourth get no control.
    if (control) cell->setAccessoryView(control);
    return cell;
}

void ConfigViewController::doneButtonTapped() {
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    // A snapshot of all settings, put back in full if the save fails.
    const QvApplicationPreference::Settings before = prefs.settings();
    // Only what the screen shows: the mode preference and the main-stream
    // flag have no control here and keep their stored values.
    if (layoutSegment_) {
        // The segment shows four panes for every layout but one pane (a
        // tablet's wider layout too, which this data root may hold): only
        // a change of the segment is the user's choice.
        const bool four = layoutSegment_->selectedSegmentIndex() > 0;
        // Example: stored layout 2 with the segment on "4" gives four as true and stored-nonzero
        // as true, so nothing is written and 2 is kept. Moving the segment to "1" writes 0.
        if (four != (prefs.layoutStyle() != 0)) prefs.setLayoutStyle(four ? 1 : 0);
    }
    // The other three settings are written every time, whether or not they changed.
    if (preferenceSegment_) prefs.setLivePreference(preferenceSegment_->selectedSegmentIndex() > 0 ? 1 : 0);
    if (fullSegment_) prefs.setIsFullScreen(fullSegment_->selectedSegmentIndex() > 0);
    if (autoPlaySwitch_) prefs.setAutoPlay(autoPlaySwitch_->isOn());
    Error error;
    if (!prefs.saveApplicationPreference(&error)) {
        // Nothing takes effect unstored: the settings stay as they were, the
        // screen stays open with the user's choices.
        prefs.restore(before);
        // Returning here skips the delegate, so the screen stays open.
        return SaveFailureAlert::show(SaveFailureAlert::Change::Settings, error);
    }
    // The delegate hears of a commit only after the settings are stored.
    if (delegate) delegate->configViewControllerDidCommit(this);
}

void ConfigViewController::cancelButtonTapped() {
    // Whatever the controls show is simply left behind; nothing is written.
    if (delegate) delegate->configViewControllerDidClose(this);
}

}  // namespace lumora
