#pragma once

#include <QPointer>
#include <cstddef>

#include "ui/kit/HiddenQtFunctions.h"

class QObject;

namespace lumora {

class UIView;

// What a WeakView holds: the view's Qt object, which turns null when the
// view is destroyed.
class WeakViewRef {
protected:
    WeakViewRef() = default;
    explicit WeakViewRef(UIView* view);
    UIView* view() const;
    bool gone() const { return object_.isNull(); }
    void forget() { object_.clear(); }

private:
    QPointer<QObject> object_;
};

// A non-owning reference to a view that turns null when the view is
// destroyed (the view tree owns its views). Screens hold views through it.
template <class T>
class WeakView : private WeakViewRef {
public:
    WeakView() = default;
    WeakView(T* view) : WeakViewRef(view) {}
    WeakView& operator=(T* view) { return *this = WeakView(view); }

    T* data() const { return static_cast<T*>(view()); }
    T* get() const { return data(); }
    T* operator->() const { return data(); }
    T& operator*() const { return *data(); }
    operator T*() const { return data(); }
    bool isNull() const { return gone(); }
    void clear() { forget(); }

    template <class X>
    friend bool operator==(const WeakView& a, const WeakView<X>& b) {
        return a.data() == b.data();
    }
    template <class X>
    friend bool operator==(const WeakView& a, X* b) {
        return a.data() == b;
    }
    template <class X>
    friend bool operator==(X* a, const WeakView& b) {
        return a == b.data();
    }
    friend bool operator==(const WeakView& a, std::nullptr_t) { return a.isNull(); }
    friend bool operator==(std::nullptr_t, const WeakView& b) { return b.isNull(); }
};

}  // namespace lumora
