#pragma once

// The toolkit's own classes. The Qt side of the toolkit's types (a view's
// widget, a colour's QColor and brush, a font's QFont, an image's QImage,
// a drawing context's painter) is private to them, so that a screen cannot
// reach Qt through a toolkit type: it does not compile. The window host and
// the tests reach that side through KitQt (ui/kit/qt/KitQt.h), a header the
// screens may not include (docs/layers.txt). The types with a Qt side
// befriend each other besides.
#define LUMORA_KIT_FRIENDS                  \
    friend class KitQt;                     \
    friend class WeakViewRef;               \
    friend class ApplicationAlertBridge;    \
    friend class KitApplication;            \
    friend class KitTestDriver;             \
    friend class MPVolumeView;              \
    friend class ModalOverlay;              \
    friend class TextAudit;                 \
    friend class TextReadability;           \
    friend class TouchRouter;               \
    friend class UIActionSheet;             \
    friend class UIActivityIndicatorView;   \
    friend class UIAlertView;               \
    friend class UIApplication;             \
    friend class UIBarButtonItem;           \
    friend class UIButton;                  \
    friend class UIControl;                 \
    friend class UIDatePicker;              \
    friend class UIGestureRecognizer;       \
    friend class UIImageView;               \
    friend class UILabel;                   \
    friend class UINavigationBar;           \
    friend class UINavigationController;    \
    friend class UINavigationItem;          \
    friend class UIPageControl;             \
    friend class UIPickerView;              \
    friend class UIPopoverController;       \
    friend class UIPopoverLayer;            \
    friend class UIProgressView;            \
    friend class UIScreen;                  \
    friend class UIScrollView;              \
    friend class UISegmentedControl;        \
    friend class UISlider;                  \
    friend class UISwitch;                  \
    friend class UITableView;               \
    friend class UITableViewCell;           \
    friend class UITableViewController;     \
    friend class UITextField;               \
    friend class UIToolbar;                 \
    friend class UITouch;                   \
    friend class UIViewAnimation;           \
    friend class UIViewController;          \
    friend class UIWebView;                 \
    friend class UIWindow;
