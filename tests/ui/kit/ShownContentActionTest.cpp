// Buttons whose action acts on what the screen shows (deletes, saves it)
// and then shows other content in the same place: the second of two quick
// taps through the platform's input (Qt makes it a double click) goes
// nowhere, whether the content is replaced under the finger or the action
// is still in flight. Toggles count every tap, and a tap once the content
// has settled acts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "support/DoubleTapPaces.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/kit/UITapGestureRecognizer.h"
#include "ui/kit/UIToolbar.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// How long the tests' deletions take to close their gap.
constexpr double kSlide = 0.5;
// How long the tests' saves take to be written (on the clock).
constexpr double kWriting = 0.6;

class Root : public UIViewController {};

// The items a part of the screen shows, and what the taps did to them.
struct Shelf {
    std::vector<int> items{1, 2, 3, 4, 5};
    int acted = 0;        // deletions, saves, toggles
    int reachedNext = 0;  // taps on the item that came in the first one's place
    std::vector<std::shared_ptr<void>> keep;
    // The shown item goes; the next slides into its place.
    void deleteShown(UILabel* shown) {
        if (items.empty()) return;
        ++acted;
        items.erase(items.begin());
        if (shown) shown->setText(items.empty() ? "" : std::to_string(items.front()));
        UIViewAnimation::animateWithDuration(kSlide, [] {}, [](bool) {});
    }
};

CGPoint centreOf(UIView* v) {
    const CGRect b = v->bounds();
    return v->pointInWindow(CGPoint{b.size.width / 2, b.size.height / 2});
}

std::shared_ptr<Root> rootOf(KitTestDriver& d) {
    auto root = std::make_shared<Root>();
    d.setRoot(root);
    return root;
}

UILabel* shownItem(UIView* parent, Shelf& shelf) {
    auto* label = new UILabel(CGRectMake(20, 80, 280, 200));
    setViewName(label, "shownItem");
    label->setText(std::to_string(shelf.items.front()));
    parent->addSubview(label);
    return label;
}

// A grid of items side by side, each with a delete mark; a deletion moves
// the later items one place to the left, so the next one's mark comes
// under the finger.
class Grid : public UIView {
public:
    explicit Grid(Shelf& shelf) : UIView(CGRectMake(0, 100, 320, 100)), shelf_(shelf) {
        setViewName(this, "grid");
        for (int item : shelf.items) {
            auto* cell = new UIView(CGRectZero);
            auto* mark = new UIImageView(CGRectMake(40, 10, 30, 30));
            setViewName(mark, "deleteMark" + std::to_string(item));
            mark->setUserInteractionEnabled(true);
            auto tap = std::make_shared<UITapGestureRecognizer>();
            tap->addTarget(this, [this, item](UIGestureRecognizer&) { remove(item); });
            tap->setActsOnShownContent(true, this);
            mark->addGestureRecognizer(tap);
            cell->addSubview(mark);
            addSubview(cell);
            cells_.push_back(cell);
        }
        place();
    }

private:
    void remove(int item) {
        const auto at = std::find(shelf_.items.begin(), shelf_.items.end(), item);
        if (at == shelf_.items.end()) return;
        ++shelf_.acted;
        const auto i = at - shelf_.items.begin();
        shelf_.items.erase(at);
        cells_[static_cast<size_t>(i)]->removeFromSuperviewAndRelease();
        cells_.erase(cells_.begin() + i);
        UIViewAnimation::animateWithDuration(kSlide, [this] { place(); }, [](bool) {});
    }
    void place() {
        for (size_t i = 0; i < cells_.size(); ++i) cells_[i]->setFrame(CGRectMake(80.0 * i, 0, 80, 100));
    }
    Shelf& shelf_;
    std::vector<UIView*> cells_;
};

// A list in editing mode whose rows can be selected: the row that moves up
// under a deleted one's Delete button would be selected by a second tap.
class List : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit List(Shelf& shelf) : shelf_(shelf) {}
    int numberOfRowsInSection(UITableView*, int) override { return static_cast<int>(shelf_.items.size()); }
    UITableViewCell* cellForRowAtIndexPath(UITableView*, const NSIndexPath& path) override {
        auto* cell = new UITableViewCell(UITableViewCellStyle::Default, "row");
        cell->textLabel()->setText(std::to_string(shelf_.items[static_cast<size_t>(path.row)]));
        return cell;
    }
    void commitEditingStyle(UITableView* table, UITableViewCellEditingStyle, const NSIndexPath& path) override {
        ++shelf_.acted;
        shelf_.items.erase(shelf_.items.begin() + path.row);
        table->deleteRowsAtIndexPaths({path}, UITableViewRowAnimation::Fade);
    }
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath&) override { ++shelf_.reachedNext; }

private:
    Shelf& shelf_;
};

// One button acting on what is shown, and the two quick taps it gets.
struct Actor {
    const char* what;
    // Builds it in the driver's window; answers the point the finger taps.
    std::function<CGPoint(KitTestDriver&, Shelf&)> arrange;
    // How long its content takes to settle after the first tap.
    double settles;
    // A toggle: every tap acts.
    bool toggle = false;
};

const std::vector<Actor>& actors() {
    static const std::vector<Actor> all{
        {"a button deleting the shown item",
         [](KitTestDriver& d, Shelf& shelf) {
             UIView* v = rootOf(d)->view();
             UILabel* shown = shownItem(v, shelf);
             auto* b = new UIButton(CGRectMake(100, 300, 120, 44));
             b->setTitle("Delete");
             b->addTarget(nullptr, [&shelf, shown](UIControl*, UIEvent*) { shelf.deleteShown(shown); },
                          UIControlEventTouchUpInside);
             b->setActsOnShownContent(true, shown);
             v->addSubview(b);
             return centreOf(b);
         },
         kSlide},
        {"a toolbar's Delete",
         [](KitTestDriver& d, Shelf& shelf) {
             UIView* v = rootOf(d)->view();
             UILabel* shown = shownItem(v, shelf);
             auto* bar = new UIToolbar(CGRectMake(0, 436, 320, 44));
             v->addSubview(bar);
             auto trash = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Trash,
                                                          [&shelf, shown](UIBarButtonItem&) { shelf.deleteShown(shown); });
             trash->setActsOnShownContent(true, shown);
             bar->setItems({trash});
             d.settle();
             return centreOf(d.find("toolbarItem0"));
         },
         kSlide},
        {"a navigation bar's Save, written later",
         [](KitTestDriver& d, Shelf& shelf) {
             auto screen = std::make_shared<Root>();
             d.setRoot(std::make_shared<UINavigationController>(screen));
             auto save = UIBarButtonItem::withTitle("Save", UIBarButtonItemStyle::Bordered, [&shelf](UIBarButtonItem&) {
                 ++shelf.acted;
                 // The copy is written on the clock: until then the save is in flight.
                 auto inFlight = TouchRouter::shared().actionInFlight();
                 RunLoop::main().performAfterDelay(std::chrono::milliseconds(static_cast<int>(kWriting * 1000)),
                                                   [inFlight]() mutable { inFlight.reset(); });
             });
             save->setActsOnShownContent(true);
             screen->navigationItem().setRightBarButtonItem(save);
             d.settle();
             return centreOf(d.find("navRight"));
         },
         kWriting},
        {"a grid item's delete mark",
         [](KitTestDriver& d, Shelf& shelf) {
             UIView* v = rootOf(d)->view();
             v->addSubview(new Grid(shelf));
             return centreOf(d.find("deleteMark1"));
         },
         kSlide},
        {"a list row's Delete",
         [](KitTestDriver& d, Shelf& shelf) {
             UIView* v = rootOf(d)->view();
             auto* list = static_cast<List*>(shelf.keep.emplace_back(std::make_shared<List>(shelf)).get());
             auto* table = new UITableView(CGRectMake(0, 0, 320, 480));
             setViewName(table, "list");
             table->dataSource = list;
             table->setDelegate(list);
             table->allowsSelectionDuringEditing = true;
             v->addSubview(table);
             table->reloadData();
             table->setEditing(true);
             d.settle();
             if (!d.tapView(table->cellForRowAtIndexPath({0, 0})->viewWithName("deleteControl"))) return CGPoint{};
             return centreOf(d.find("deleteButton"));
         },
         TouchRouter::kDoubleTapInterval},
        {"a toggle",
         [](KitTestDriver& d, Shelf& shelf) {
             UIView* v = rootOf(d)->view();
             auto* b = new UIButton(CGRectMake(100, 300, 120, 44));
             b->setTitle("Listen");
             b->addTarget(nullptr, [&shelf](UIControl*, UIEvent*) { ++shelf.acted; }, UIControlEventTouchUpInside);
             v->addSubview(b);
             return centreOf(b);
         },
         0, true},
    };
    return all;
}

TEST(ShownContentActionTest, TheSecondOfTwoQuickTapsActsNeitherTwiceNorOnWhatCame) {
    for (const Actor& a : actors()) {
        for (const test::DoubleTapPace& pace : test::kDoubleTapPaces) {
            // Two taps after the content settled are two deliberate taps.
            if (pace.apart >= a.settles && !a.toggle) continue;
            SCOPED_TRACE(std::string(a.what) + ", " + pace.what);
            Shelf shelf;
            KitTestDriver driver;
            const CGPoint at = a.arrange(driver, shelf);
            ASSERT_TRUE(at.x > 0 && at.y > 0) << driver.lastError();
            driver.waitUntilStill();
            driver.platformTapAt(at);
            driver.advance(pace.late ? pace.apart + 0.35 : pace.apart);
            driver.platformTapAt(at, pace.late ? 0.35 : 0);
            driver.advance(0.05);
            EXPECT_EQ(shelf.acted, a.toggle ? 2 : 1);
            EXPECT_EQ(shelf.reachedNext, 0);
            // Once the content has settled a tap on the spot acts: on the
            // item that came (the next row of a list: selected).
            driver.waitUntilStill();
            EXPECT_FALSE(TouchRouter::shared().hasActionsInFlight());
            driver.platformTapAt(at);
            EXPECT_EQ(shelf.acted + shelf.reachedNext, a.toggle ? 3 : 2);
        }
    }
}

// A save in flight holds its own button only: the rest of the screen takes
// taps meanwhile.
TEST(ShownContentActionTest, AnActionInFlightHoldsItsButtonAndNothingElse) {
    Shelf shelf;
    KitTestDriver driver;
    UIView* v = rootOf(driver)->view();
    std::shared_ptr<void> inFlight;
    auto* save = new UIButton(CGRectMake(20, 300, 120, 44));
    save->addTarget(nullptr, [&](UIControl*, UIEvent*) {
        ++shelf.acted;
        inFlight = TouchRouter::shared().actionInFlight();
    }, UIControlEventTouchUpInside);
    save->setActsOnShownContent(true);
    v->addSubview(save);
    int back = 0;
    auto* other = new UIButton(CGRectMake(180, 300, 120, 44));
    other->addTarget(nullptr, [&](UIControl*, UIEvent*) { ++back; }, UIControlEventTouchUpInside);
    v->addSubview(other);

    driver.platformTapAt(centreOf(save));
    ASSERT_TRUE(inFlight);
    driver.advance(1);
    driver.platformTapAt(centreOf(other));
    EXPECT_EQ(back, 1) << "the rest of the screen takes taps";
    driver.platformTapAt(centreOf(save));
    EXPECT_EQ(shelf.acted, 1) << "in flight: the save takes no press";
    EXPECT_TRUE(TouchRouter::shared().hasActionsInFlight());

    inFlight.reset();
    EXPECT_FALSE(TouchRouter::shared().hasActionsInFlight());
    driver.platformTapAt(centreOf(save));
    EXPECT_EQ(shelf.acted, 2) << "done: a press saves again";

    // A hold that nothing ends lets go in the end: the button is never dead.
    std::shared_ptr<void> forgotten = std::move(inFlight);
    driver.advance(TouchRouter::kLongestInFlight + 0.1);
    EXPECT_FALSE(TouchRouter::shared().hasActionsInFlight());
    driver.platformTapAt(centreOf(save));
    EXPECT_EQ(shelf.acted, 3);
}

}  // namespace
