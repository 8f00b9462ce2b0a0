/*
 * Builds a fixed-layout section header with a title label, a disclosure arrow, a right-hand button
 * and a full-width background bar. A tap on the bar flips the arrow's selected flag and reports
 * the section as opened or closed to the delegate. A tap on the right-hand button reports a click
 * on the section. The arrow's selected flag is the only record of the open state while the header
 * lives. The title colour reflects the online flag.
 */
#include "ui/tablet/SectionHeaderViewHD.h"

#include <memory>

#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UITapGestureRecognizer.h"

namespace lumora {

SectionHeaderViewHD::SectionHeaderViewHD(const CGRect& frame, const std::string& title, int section, bool opened,
                                         SectionHeaderViewDelegate* d)
    : UIView(frame), delegate(d), section_(section), opened_(opened) {
    const CGRect b = bounds();
    const CGFloat W = b.size.width;

    // The title is inset 35 points on each side to leave room for the two 35-point buttons. For
    // example, a 400-point-wide header gets a 330-point title starting at x = 35.
    auto* label = new UILabel(CGRect{{b.origin.x + 35, b.origin.y + 5}, {W - 70, b.size.height - 10}});
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(17));
    // A name with an identifier is often wider than the panel at 17 pt: it
    // shows whole at a smaller size, and only a title too long even then
    // ends in an ellipsis.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(kMinimumTitleSize);
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    setViewName(label, "sectionTitle");
    addSubview(label);
    titleLabel_ = label;

    auto* arrow = new UIButton(CGRect{{0, 0}, {35, 35}});
    arrow->setImage(UIImage::imageNamed("sarrow1.png"), UIControlStateNormal);
    arrow->setImage(UIImage::imageNamed("sarrow2.png"), UIControlStateSelected);
    // With interaction off, touches on the arrow fall through to the bar beneath it, so the arrow
    // never consumes the tap that toggles the section.
    arrow->setUserInteractionEnabled(false);
    arrow->setSelected(opened);
    setViewName(arrow, "sectionDisclosure");
    addSubview(arrow);
    disclosureButton_ = arrow;

    auto* right = new UIButton(CGRect{{W - 35, 0}, {35, 35}});
    right->setImage(UIImage::imageNamed("larrow.png"), UIControlStateNormal);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // The recognizer's handler is the only way this button reaches the delegate; the button has no
    // control-event target.
    tap->addTarget(this, [this](UIGestureRecognizer&) { headerDiscosureBtnClicked(); });
    right->addGestureRecognizer(tap);
    setViewName(right, "sectionView");
    addSubview(right);
    rightButton_ = right;

    auto* bar = new UIButton(frame);
    bar->setBackgroundImage(UIImage::imageNamed("section.png"), UIControlStateNormal);
    bar->setBackgroundImage(UIImage::imageNamed("section_clk.png"), UIControlStateHighlighted);
    bar->addTarget(this, [this](UIControl*, UIEvent*) { toggleAction(); }, UIControlEventTouchUpInside);
    setViewName(bar, "sectionBar");
    // Placed below the label, and so below every earlier subview, the bar's images stay behind the
    // title and both buttons while still taking every touch they do not take.
    insertSubviewBelowSubview(bar, label);
}

void SectionHeaderViewHD::setIsOnLine(bool online) {
    if (titleLabel_) titleLabel_->setTextColor(online ? UIColor::greenColor() : UIColor::whiteColor());
}

// The arrow's selected flag serves as the open state. The new value is set before the delegate is
// told, so the delegate sees the arrow already matching the event it receives.
void SectionHeaderViewHD::toggleAction() {
    if (!disclosureButton_) return;
    const bool open = !disclosureButton_->isSelected();
    disclosureButton_->setSelected(open);
    if (!delegate) return;
    if (open) delegate->sectionHeaderViewSectionOpened(this, section_);
    else delegate->sectionHeaderViewSectionClosed(this, section_);
}

void SectionHeaderViewHD::headerDiscosureBtnClicked() {
    if (delegate) delegate->sectionHeaderViewSectionClicked(this, section_);
}

}  // namespace lumora
