/*
 * Declares the style, accessory, selection and editing enums and the row view that the table
 * creates for each row. The cell holds its content view, labels, image, accessory and edit
 * buttons, and the table that owns it, through WeakView handles. The table sets the back pointer
 * with setTable during a reload, and the cell uses it to report taps, accessory presses and delete
 * confirmations. Text and detail labels are reached through accessors, so custom content should be
 * added to contentView().
 */
#pragma once

#include "ui/kit/WeakView.h"
#include <string>

#include "ui/kit/UIButton.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIView.h"

namespace lumora {

class UIButton;
class UIImageView;
class UILabel;
class UITableView;

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class UITableViewCellSelectionStyle { None, Blue, Gray };
enum class UITableViewCellEditingStyle { None, Delete, Insert };

// One row of a table: an image, a text label and (styles other than
// Default) a detail label in a content view, an accessory, and in editing
// mode a delete control that turns into a Delete button. Custom subviews
// go into contentView().
class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                             const std::string& reuseIdentifier = {});

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseId_; }
    UIView* contentView() const { return content_.data(); }
    UILabel* textLabel() const { return text_.data(); }
    // nullptr in the Default style.
    UILabel* detailTextLabel() const { return detail_.data(); }
    UIImageView* imageView() const { return image_.data(); }

    UITableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    UIView* accessoryView() const { return accessoryView_.data(); }
    void setAccessoryView(UIView* view);
    // This field is read at touch, text-marking and drawing time, so setting it does not redraw by
    // itself.
    UITableViewCellSelectionStyle selectionStyle = UITableViewCellSelectionStyle::Blue;

    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);
    // True while the Delete button shows. A tap on the row then dismisses the button instead of
    // selecting the row.
    bool showsDeleteConfirmation() const { return confirming_; }

    // ---- from the table
    void setTable(UITableView* table) { table_ = table; }
    UITableView* table() const { return table_.data(); }

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void drawRect(const CGRect& rect) override;

private:
    void markTexts();
    void showDeleteButton(bool on);

    UITableViewCellStyle style_;
    std::string reuseId_;
    WeakView<UIView> content_;
    WeakView<UILabel> text_, detail_;
    WeakView<UIImageView> image_;
    UITableViewCellAccessoryType accessory_ = UITableViewCellAccessoryType::None;
    // In layout a custom accessory view takes precedence over the accessory button, and the Delete
    // button takes precedence over both.
    WeakView<UIView> accessoryView_;
    WeakView<UIButton> accessoryButton_;
    WeakView<UIButton> deleteControl_, deleteButton_;
    // editing_ shifts the content only while a delete control exists, and confirming_ mirrors
    // whether deleteButton_ is shown.
    bool selected_ = false, highlighted_ = false, editing_ = false, confirming_ = false;
    // The table sets this at reload, and every callback checks it before calling into the table.
    WeakView<UITableView> table_;
};

}  // namespace lumora
