#pragma once

#include <QFontMetricsF>
#include <QString>

#include "ui/kit/HiddenQtFunctions.h"

namespace lumora {

// Qt's elision that keeps a direction isolate whole where it cuts one: a
// name isolated among other text (IsolatedText, "NAME ch01") and cut in
// the middle or at an end would otherwise lose its closing U+2069 and turn
// what is left after the ellipsis around with it (a right-to-left override
// in the name reaching "01"), or keep a closing U+2069 whose opening is
// cut away. The isolates the kept head opens are closed before the
// ellipsis, and those the kept tail closes are opened after it.
class ElidedText {
public:
    static QString of(const QFontMetricsF& metrics, const QString& text, Qt::TextElideMode mode, qreal width);
    // The same on a text already elided from `text` (a head and a tail of
    // it around the ellipsis).
    static QString balanced(const QString& text, const QString& elided);
};

}  // namespace lumora
