/*
 * Builds the tablet settings screen from registered interface builders, fills its five rows from
 * the shared application preferences and, on Done, writes the controls back and saves them.
 * registerInterface installs the screen builder and four cell builders. loadView loads the screen
 * and finds its bar and table by object name. viewDidLoad adds the bar buttons and makes the
 * controller the table's data source and delegate. Each row's cell comes from its cell builder,
 * which hands the cell back through a cell outlet; cellForRowAtIndexPath then stores the row's
 * control in the control outlet that doneButtonTapped reads, and Cancel only tells the delegate.
 */
#include "ui/tablet/SysConfigurationViewControllerHD.h"

#include <string>
#include <vector>

#include "app/core/QvApplicationPreference.h"
#include "platform/text/Localization.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/kit/InterfaceFile.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIScreen.h"

namespace lumora {

namespace {

using Screen = SysConfigurationViewControllerHD;

constexpr CGFloat kSettingsToolbarHeight = 44;
constexpr CGFloat kTableWidth = 720;
// Also the step of the table's position and height; heightForRowAtIndexPath returns the same 64.
constexpr CGFloat kRowHeight = 64;
constexpr CGFloat kControlX = 300;
// The controls, centred in their rows at kControlX.
constexpr CGFloat kSegmentHeight = 34;
constexpr CGSize kSwitchSize{79, 27};
// The tool bar's titled buttons.
constexpr CGRect kBarButtonFrame{{0, 0}, {60, 32}};

// One row of the table, as its cell file lays it out and the screen fills it.
struct SettingRow {
    // Name of the registered builder that makes this row's cell, passed to InterfaceFile::load.
    const char* cellFile;
    const char* labelKey;
    // Tag the row's builder gives its control; cellForRowAtIndexPath finds the control with
    // viewWithTag under it.
    int controlTag;
    // Object name given to the control once it is found.
    const char* controlName;
    std::vector<std::string> segmentKeys;  // segment titles (keys); empty for a switch
};

const SettingRow& settingRow(int row) {
    // Indexed by table row. Rows 3 and 4 share SwitchedCell and differ only in label and control
    // name. Row 0 has no keys, so the numeric titles its builder sets stay as they are.
    static const SettingRow rows[Screen::kRowCount] = {
        {"TitledSegmentedCell5", "Video_views", 2, "layoutSegment", {}},
        {"TitledSegmentedCell2", "Live_preference", 2, "preferenceSegment", {"Real_TIME", "Quality"}},
        {"TitledSegmentedCell6", "VIEW", 4, "modelSegment", {"RESIZE", "FULL"}},
        {"SwitchedCell", "Skip", 2, "skipHpageSwitch", {}},
        {"SwitchedCell", "AUTOPLAY", 2, "autoPlaySwitch", {}},
    };
    // No bounds check: the caller has already checked the row against kRowCount.
    return rows[row];
}

// A cell with its label (tag 1) and a control under the given tag.
UITableViewCell* titledCell(UIView* control, int tag) {
    // The reuse identifier matches the one cellForRowAtIndexPath dequeues with.
    auto* cell = new UITableViewCell(UITableViewCellStyle::Default, "Cell");
    cell->setFrame(CGRect{{0, 0}, {kTableWidth, kRowHeight}});
    cell->selectionStyle = UITableViewCellSelectionStyle::None;
    // The label runs from x 20 to 290, ending 10 points before the control column, and is 40 high
    // with 12 points above and below it in the 64-point row.
    auto* label = new UILabel(CGRect{{20, 12}, {kControlX - 30, kRowHeight - 24}});
    // Found again by this tag when the row is filled, so control tags (2 or 4) must differ from
    // it.
    label->setTag(Screen::kLabelTag);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::fontWithName("Verdana", 16));
    label->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->addSubview(label);
    control->setTag(tag);
    cell->contentView()->addSubview(control);
    return cell;
}

UISegmentedControl* segmented(std::vector<std::string> titles, CGFloat width) {
    auto* s = new UISegmentedControl(std::move(titles));
    // Vertically centred: (64 − 34) / 2 = 15.
    s->setFrame(CGRect{{kControlX, (kRowHeight - kSegmentHeight) / 2}, {width, kSegmentHeight}});
    return s;
}

// The cell files: each hands its cell to the owner's outlet.
UIView* buildSegmentedCell5(void* owner) {
    // Five segments in the order of the stored layout style 0 to 4. The style is used directly as
    // the index, so style 3 selects the segment titled "9".
    auto* cell = titledCell(segmented({"1", "4", "6", "9", "16"}, 400), 2);
    // owner is what InterfaceFile::load was given. With no owner the cell is still made and
    // returned, but it is not handed over.
    if (owner) static_cast<Screen*>(owner)->segment5Cell = cell;
    return cell;
}

UIView* buildSegmentedCell2(void* owner) {
    // Blank titles, replaced by the row's localized segment keys when the row is filled.
    auto* cell = titledCell(segmented({"", ""}, 260), 2);
    if (owner) static_cast<Screen*>(owner)->segment2Cell = cell;
    return cell;
}

UIView* buildSegmentedCell6(void* owner) {
    // Tag 4, because row 2's entry looks its control up under 4.
    auto* cell = titledCell(segmented({"", ""}, 260), 4);
    if (owner) static_cast<Screen*>(owner)->segment6Cell = cell;
    return cell;
}

UIView* buildSwitchedCell(void* owner) {
    // (64 − 27) / 2 = 18.5 puts the switch mid-row. Both switch rows use this builder and tag 2.
    auto* cell = titledCell(new UISwitch(CGRect{{kControlX, (kRowHeight - kSwitchSize.height) / 2}, kSwitchSize}), 2);
    if (owner) static_cast<Screen*>(owner)->switcherCell = cell;
    return cell;
}

// The screen: the tool bar on top, the table in the middle.
UIView* buildSysConfiguration(void*) {
    // Bounds of 768 × 1024 give W 1024 and H 768, whichever way round the screen reports them.
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Landscape: the long side is the width.
    const CGFloat W = std::max(screen.size.width, screen.size.height);
    const CGFloat H = std::min(screen.size.width, screen.size.height);
    auto* root = new UIView(CGRect{{0, 0}, {W, H}});
    // loadView finds the bar and table by these object names.
    setViewName(root, Screen::kInterfaceName);
    auto* bar = new TranslucentToolbar(CGRect{{0, 0}, {W, kSettingsToolbarHeight}});
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    setViewName(bar, "toolBar");
    root->addSubview(bar);
    // The background's stripes are a row high and start at the top: the
    // table starts on a stripe so that each row sits on one.
    auto* table = new UITableView(
        CGRect{{(W - kTableWidth) / 2, kRowHeight * 2}, {kTableWidth, kRowHeight * Screen::kRowCount}});
    // The table starts two rows (128 points) down and is centred horizontally. On a 1024-wide
    // screen x is (1024 − 720) / 2 = 152 and the height is 5 × 64 = 320. The flexible side margins
    // keep it centred when the width changes.
    table->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    setViewName(table, "settingTable");
    root->addSubview(table);
    return root;
}

}  // namespace

void SysConfigurationViewControllerHD::registerInterface() {
    // A function-local static initialiser, so the registrations run once however many times
    // screens load.
    static const bool registered = [] {
        InterfaceFile::registerFile(kInterfaceName, buildSysConfiguration);
        InterfaceFile::registerFile("TitledSegmentedCell5", buildSegmentedCell5);
        InterfaceFile::registerFile("TitledSegmentedCell2", buildSegmentedCell2);
        InterfaceFile::registerFile("TitledSegmentedCell6", buildSegmentedCell6);
        InterfaceFile::registerFile("SwitchedCell", buildSwitchedCell);
        return true;
    }();
    (void)registered;
}

SysConfigurationViewControllerHD::SysConfigurationViewControllerHD() = default;

SysConfigurationViewControllerHD::~SysConfigurationViewControllerHD() {
    // The table is only weakly referenced here and may still exist; clearing its data source and
    // delegate stops it calling into this destroyed controller.
    if (settingTable) {
        settingTable->dataSource = nullptr;
        settingTable->setDelegate(nullptr);
    }
}

void SysConfigurationViewControllerHD::loadView() {
    registerInterface();
    // The screen builder ignores its owner. If nothing is produced, a bare root of the screen's
    // size keeps the view valid, and every outlet below stays null.
    UIView* root = InterfaceFile::load(kInterfaceName, this);
    if (!root) root = new UIView(UIScreen::mainScreen().bounds());
    setView(root);
    // dynamic_cast yields null for a missing or differently typed view, and later code checks each
    // outlet before use.
    toolBar = dynamic_cast<TranslucentToolbar*>(root->viewWithName("toolBar"));
    settingTable = dynamic_cast<UITableView*>(root->viewWithName("settingTable"));
    autoPlaySwitch = dynamic_cast<UISwitch*>(root->viewWithName("autoPlaySwitch"));
}

UIButton* SysConfigurationViewControllerHD::makeBarButton(const std::string& titleKey, const std::string& name,
                                                          void (SysConfigurationViewControllerHD::*action)()) {
    auto* b = UIButton::buttonWithType(UIButtonType::Custom);
    b->setFrame(kBarButtonFrame);
    b->setBackgroundImage(UIImage::imageNamed("none.png"), UIControlStateNormal);
    b->setBackgroundImage(UIImage::imageNamed("none_clk.png"), UIControlStateHighlighted);
    b->setTitle(Localization::string(titleKey), UIControlStateNormal);
    b->setFont(UIFont::fontWithName("Verdana-Bold", 12));
    setViewName(b, name);
    // The action holds only a weak reference, so the button does not keep the controller alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    b->addTarget(this, [weak, action](UIControl*, UIEvent*) {
        // The member action runs only while the controller still exists; otherwise the tap does
        // nothing.
        if (auto self = std::dynamic_pointer_cast<SysConfigurationViewControllerHD>(weak.lock())) ((*self).*action)();
    }, UIControlEventTouchUpInside);
    return b;
}

void SysConfigurationViewControllerHD::viewDidLoad() {
    UIApplication::sharedApplication().setStatusBarHidden(true);
    if (UIView* v = view()) v->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("ltoolbarbg.png")));

    doneButton_ = makeBarButton("CLose_BTN", "doneButton", &SysConfigurationViewControllerHD::doneButtonTapped);
    cancelButton_ = makeBarButton("CANCEL", "cancelButton", &SysConfigurationViewControllerHD::cancelButtonTapped);
    if (toolBar) {
        // Cancel on the left and Done on the right, pushed apart by the flexible space.
        toolBar->setItems({UIBarButtonItem::withCustomView(cancelButton_),
                           UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr),
                           UIBarButtonItem::withCustomView(doneButton_)},
                          true);
    } else {
        // Without a bar the buttons would belong to nothing.
        delete doneButton_.data();
        delete cancelButton_.data();
    }

    if (settingTable) {
        settingTable->setBackgroundColor(UIColor::clearColor());
        settingTable->separatorColor = UIColor::clearColor();
        // Set after the outlets exist, so reloadData asks cellForRowAtIndexPath for each row and
        // the control outlets get filled.
        settingTable->dataSource = this;
        settingTable->setDelegate(this);
        settingTable->reloadData();
    }
}

UITableViewCell* SysConfigurationViewControllerHD::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    // Rows outside 0 to 4 get no cell.
    if (path.row < 0 || path.row >= kRowCount) return nullptr;
    const SettingRow& row = settingRow(path.row);
    // A reused cell skips the builder. Its control is still looked up by this row's tag and
    // type-checked below.
    UITableViewCell* cell = table ? table->dequeueReusableCellWithIdentifier("Cell") : nullptr;
    if (!cell) {
        // Rows 3 and 4 both load SwitchedCell, so they share the switcherCell outlet.
        WeakView<UITableViewCell>* outlets[kRowCount] = {&segment5Cell, &segment2Cell, &segment6Cell, &switcherCell,
                                                         &switcherCell};
        WeakView<UITableViewCell>& outlet = *outlets[path.row];
        // Cleared first so that a cell left from an earlier row is not taken for the one this load
        // makes.
        outlet = nullptr;
        UIView* loaded = InterfaceFile::load(row.cellFile, this);
        // The builder sets the outlet during load; if it did not, cell stays null and the row gets
        // nothing.
        cell = outlet.data();
        // Anything the file made beside its cell is not shown.
        if (loaded && loaded != cell) delete loaded;
    }
    if (!cell) return nullptr;
    cell->setBackgroundColor(UIColor::clearColor());
    // Each row's cell gets its own object name, for example "settingRow3".
    setViewName(cell, "settingRow" + std::to_string(path.row));
    if (auto* label = dynamic_cast<UILabel*>(cell->viewWithTag(kLabelTag)))
        label->setText(Localization::string(row.labelKey));
    UIView* control = cell->viewWithTag(row.controlTag);
    if (control) setViewName(control, row.controlName);

    const QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    auto* segment = dynamic_cast<UISegmentedControl*>(control);
    // Titles are set only up to the smaller of the key count and the segment count.
    if (segment)
        for (size_t i = 0; i < row.segmentKeys.size() && static_cast<int>(i) < segment->numberOfSegments(); ++i)
            segment->setTitle(Localization::string(row.segmentKeys[i]), static_cast<int>(i));
    switch (path.row) {
    case 0:
        layoutSegment = segment;
        if (segment) {
            const int32_t style = prefs.layoutStyle();
            // A stored style outside 0 to 4 shows no selection rather than indexing past the five
            // segments.
            segment->setSelectedSegmentIndex(style >= 0 && style <= 4 ? style : UISegmentedControl::kNoSegment);
        }
        break;
    case 1:
        preferenceSegment = segment;
        // Any non-zero stored value selects index 1; zero selects index 0.
        if (segment) segment->setSelectedSegmentIndex(prefs.livePreference() != 0 ? 1 : 0);
        break;
    case 2:
        modelSegment = segment;
        if (segment) segment->setSelectedSegmentIndex(prefs.isFullScreen() ? 1 : 0);
        break;
    case 3:
        skipHpageSwitch = dynamic_cast<UISwitch*>(control);
        if (skipHpageSwitch) skipHpageSwitch->setOn(prefs.skipHomePage());
        break;
    default:
        // Resumes the tiles shown last whenever the live view appears again.
        autoPlaySwitch = dynamic_cast<UISwitch*>(control);
        if (autoPlaySwitch) autoPlaySwitch->setOn(prefs.autoPlay());
        break;
    }
    return cell;
}

void SysConfigurationViewControllerHD::doneButtonTapped() {
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    // Snapshot taken before any write, so a failed save can put every value back.
    const QvApplicationPreference::Settings before = prefs.settings();
    // Only what the screen shows is written: a setting without a control
    // here (auto play, unless the layout holds its switch) keeps its value.
    if (layoutSegment) {
        const int style = layoutSegment->selectedSegmentIndex();
        // A segment with nothing selected leaves the stored style unchanged.
        if (style >= 0 && style <= 4) prefs.setLayoutStyle(style);
    }
    // Stored as 1 or 0, matching how the row reads the value back.
    if (preferenceSegment) prefs.setLivePreference(preferenceSegment->selectedSegmentIndex() != 0 ? 1 : 0);
    if (modelSegment) prefs.setIsFullScreen(modelSegment->selectedSegmentIndex() != 0);
    if (skipHpageSwitch) prefs.setSkipHomePage(skipHpageSwitch->isOn());
    if (autoPlaySwitch) prefs.setAutoPlay(autoPlaySwitch->isOn());
    // Stored before the delegate hears of it: a choice that cannot be
    // stored takes no effect, and the screen stays open with it.
    Error error;
    if (!prefs.saveApplicationPreference(&error)) {
        prefs.restore(before);
        // On failure the preferences are back to the snapshot, the alert shows, and the delegate
        // is not told.
        return SaveFailureAlert::show(SaveFailureAlert::Change::Settings, error);
    }
    // The delegate may dismiss (and release) this screen: keep it until done.
    auto keep = weak_from_this().lock();
    // The delegate is told only after a successful save.
    if (delegate) delegate->configViewControllerDidCommit(this);
}

void SysConfigurationViewControllerHD::cancelButtonTapped() {
    // Kept alive for the same reason as in doneButtonTapped: the delegate may dismiss this screen.
    auto keep = weak_from_this().lock();
    if (delegate) delegate->configViewControllerDidClose(this);
}

}  // namespace lumora
