#pragma once

#include "ui/kit/WeakView.h"
#include <memory>

#include "ui/common/ConfigViewControllerDelegate.h"
#include "ui/kit/UISegmentedControl.h"
#include "ui/kit/UISwitch.h"
#include "ui/kit/UITableViewController.h"

namespace lumora {

// The phone's settings: one pane or four, live preference (real time or
// quality), pictures fitted or filled, and whether the live views shown last
// come back by themselves (auto play: when the application becomes active
// again after going to the background). Done writes exactly these four
// settings into the application preferences and saves them; every other
// stored setting stays as it was. Cancel writes nothing.
class ConfigViewController : public UITableViewController {
public:
    ConfigViewController();
    ~ConfigViewController() override;

    ConfigViewControllerDelegate* delegate = nullptr;  // not owned

    void viewDidLoad() override;
    int numberOfSectionsInTableView(UITableView*) override { return 1; }
    int numberOfRowsInSection(UITableView*, int) override { return 4; }
    UITableViewCell* cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientation::Portrait;
    }

    void doneButtonTapped();
    void cancelButtonTapped();

    UISegmentedControl* layoutSegment() const { return layoutSegment_.data(); }
    UISegmentedControl* preferenceSegment() const { return preferenceSegment_.data(); }
    UISegmentedControl* fullSegment() const { return fullSegment_.data(); }
    UISwitch* autoPlaySwitch() const { return autoPlaySwitch_.data(); }
    // Made but never shown.
    UISegmentedControl* innergetMainSegment() const { return innergetMainSegment_.data(); }

private:
    WeakView<UISegmentedControl> layoutSegment_, preferenceSegment_, fullSegment_, innergetMainSegment_;
    WeakView<UISwitch> autoPlaySwitch_;
};

}  // namespace lumora
