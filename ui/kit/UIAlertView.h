#pragma once

#include "ui/kit/WeakView.h"
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/ModalOverlay.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"

namespace lumora {

class UIAlertView;
class UIButton;
class UILabel;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView*, int /*buttonIndex*/) {}
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView*, int /*buttonIndex*/) {}
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView*, int /*buttonIndex*/) {}
};

// A modal alert over the whole window. Button indices: the cancel button is
// 0 and the others follow from 1; without a cancel button the first other
// is 0. Several alerts stack; the topmost takes the touches. A tap on a
// button calls clicked, will-dismiss and did-dismiss; a dismissal in code
// (dismissWithClickedButtonIndex) calls will- and did-dismiss only. Shown,
// the window owns the alert; it is deleted after its dismissal (hold it by
// WeakView).
class UIAlertView : public ModalOverlay {
public:
    UIAlertView(const std::string& title, const std::string& message, UIAlertViewDelegate* delegate,
                const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);

    static UIAlertView* topmost(UIView* window);

    UIAlertViewDelegate* delegate = nullptr;  // not owned
    // Makes `owned` the delegate and keeps it as long as the alert lives: a
    // small handler of this one alert.
    void setRetainedDelegate(std::unique_ptr<UIAlertViewDelegate> owned);
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    void setMessage(const std::string& message);
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const;

    // In the key window, over everything.
    void show();
    // The box holding the texts and buttons (custom subviews go here).
    UIView* box() const { return box_.data(); }
    UIButton* buttonViewAtIndex(int index) const;

    void layoutSubviews() override;

private:
    void arrange() override { relayout(); }
    void tellClicked(int index) override;
    void tellWillDismiss(int index) override;
    void tellDidDismiss(int index) override;
    void relayout();

    std::string title_, message_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    WeakView<UIView> box_;
    WeakView<UILabel> titleLabel_, messageLabel_;
    std::vector<WeakView<UIButton>> buttonViews_;
    std::unique_ptr<UIAlertViewDelegate> retainedDelegate_;
};

}  // namespace lumora
