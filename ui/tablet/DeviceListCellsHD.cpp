/*
 * Makes the views of the tablet device list: a channel row for each device channel, a row for edit
 * mode, and a header for each device section. A channel row puts a full-size button under its
 * texts and turns off the content view's touches so taps reach the button. It also places a
 * non-interactive signal icon on that button under kSignalTag, which signalOf finds again from the
 * button a tap passes back. The button's tag packs the section and row, and view names use a
 * "section_row" suffix.
 */
#include "ui/tablet/DeviceListCellsHD.h"

#include <string>
#include <utility>

#include "app/core/Device.h"
#include "platform/text/Localization.h"
#include "ui/common/ShownName.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"

namespace lumora {

UITableViewCell* DeviceListCellsHD::channelRow(const Device* d, int section, int row, const CGSize& size,
                                               bool playing, std::function<void(UIButton*)> tap) {
    auto* cell = new UITableViewCell(UITableViewCellStyle::Value1, "DeviceCell");
    cell->selectionStyle = UITableViewCellSelectionStyle::Gray;
    cell->setFrame(CGRect{{0, 0}, size});
    const CGFloat h = cell->frame().size.height;
    // Section 2, row 3 gives "2_3" for the view names below.
    const std::string suffix = std::to_string(section) + "_" + std::to_string(row);
    auto* button = new UIButton(CGRect{{0, 0}, {size.width, h}});
    button->setBackgroundImage(UIImage::imageNamed("cellseg.png"), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed("cell_clk.png"), UIControlStateHighlighted);
    // Section 2, row 3 gives tag 203; this packing is unique only while rows stay under 100.
    button->setTag(section * 100 + row);
    // No target object: the moved-in callback does the work, and an empty callback makes a tap do
    // nothing.
    button->addTarget(nullptr, [tap = std::move(tap)](UIControl* c, UIEvent*) {
        if (tap) tap(static_cast<UIButton*>(c));
    }, UIControlEventTouchUpInside);
    setViewName(button, "panelChannel" + suffix);
    // Under the texts, which let the taps through to it.
    cell->insertSubviewAtIndex(button, 0);
    cell->contentView()->setUserInteractionEnabled(false);
    if (d) {
        // The leading spaces leave room for the signal icon, which sits at x 10..32.
        cell->textLabel()->setText("       " + ShownName::of(*d));
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(UIColor::whiteColor());
        cell->textLabel()->setTextAlignment(UITextAlignment::Left);
        if (UILabel* detail = cell->detailTextLabel()) {
            // The device's name after the signal, the channel at the row's end.
            detail->setText(Localization::string("DEVICE_CHANNEL") + " " + std::to_string(row + 1));
            detail->setFont(UIFont::boldSystemFontOfSize(12));
            detail->setTextColor(UIColor::whiteColor());
            detail->setTextAlignment(UITextAlignment::Right);
        }
    }
    // Vertically centred: a 44-high row puts the 22-point icon at y 11.
    auto* signal = new UIButton(CGRect{{10, (h - 22) / 2}, {22, 22}});
    signal->setTag(kSignalTag);
    signal->setImage(UIImage::imageNamed("signal.png"), UIControlStateNormal);
    // Selected while a tile holds the channel; lit only while the device is
    // online, as its header says (a tile that waits for its device to come
    // back holds the channel, but nothing comes through).
    signal->setImage(UIImage::imageNamed(d && d->isOnLine.load() ? "signal_fired.png" : "signal.png"),
                     UIControlStateSelected);
    signal->setUserInteractionEnabled(false);
    // Selected only when there is a device and the channel is playing.
    signal->setSelected(d && playing);
    setViewName(signal, "panelSignal" + suffix);
    button->addSubview(signal);
    cell->setBackgroundColor(UIColor::clearColor());
    return cell;
}

UITableViewCell* DeviceListCellsHD::editingRow(const Device* d, int row) {
    auto* cell = new UITableViewCell(UITableViewCellStyle::Subtitle, "DeviceCell");
    cell->setBackgroundColor(UIColor::clearColor());
    cell->selectionStyle = UITableViewCellSelectionStyle::None;
    setViewName(cell, "listEditRow" + std::to_string(row));
    if (d) {
        cell->textLabel()->setText(ShownName::of(*d));
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(UIColor::whiteColor());
        if (UILabel* detail = cell->detailTextLabel()) {
            detail->setText(d->address.value());
            detail->setFont(UIFont::boldSystemFontOfSize(12));
            detail->setTextColor(UIColor::whiteColor());
        }
    }
    return cell;
}

SectionHeaderViewHD* DeviceListCellsHD::sectionHeader(const Device& d, int section, CGFloat width, bool opened,
                                                      bool online, SectionHeaderViewDelegate* delegate) {
    const std::string uid = d.udid.value();
    // "[name] UID", or the address in place of the UID when the UID is empty.
    const std::string title = "[" + ShownName::of(d) + "] " + (uid.empty() ? d.address.value() : uid);
    auto* header = new SectionHeaderViewHD(CGRect{{0, 0}, {width, SectionHeaderViewHD::kHeight}}, title, section,
                                           opened, delegate);
    header->setIsOnLine(online);
    setViewName(header, "sectionHeader" + std::to_string(section));
    return header;
}

UIButton* DeviceListCellsHD::signalOf(UIButton* rowButton) {
    UIButton* icon = nullptr;
    if (!rowButton) return nullptr;
    // Scans every subview, so the last one with kSignalTag wins; the result is null if none
    // matches or if the match is not a button.
    for (UIView* sub : rowButton->subviews())
        if (sub->tag() == kSignalTag) icon = dynamic_cast<UIButton*>(sub);
    return icon;
}

}  // namespace lumora
