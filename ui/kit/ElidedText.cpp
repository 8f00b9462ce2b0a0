/*
 * Elides text with Qt's font metrics, then repairs the bidirectional isolates the ellipsis cut
 * through. balanced measures how much of the text's start and end survived. It counts isolates
 * left open in that head and pops in the tail whose opener was cut, then inserts matching pops
 * after the head and openers before the tail.
 */
#include "ui/kit/ElidedText.h"

#include <algorithm>

namespace lumora {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;

bool opensIsolate(QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; }

}  // namespace

QString ElidedText::of(const QFontMetricsF& metrics, const QString& text, Qt::TextElideMode mode, qreal width) {
    return balanced(text, metrics.elidedText(text, mode, width));
}

QString ElidedText::balanced(const QString& text, const QString& elided) {
    if (elided == text) return elided;
    // The head kept from the text's start and the tail kept from its end;
    // the ellipsis between them.
    const qsizetype most = elided.size();
    qsizetype head = 0;
    while (head < most && head < text.size() && elided[head] == text[head]) ++head;
    qsizetype tail = 0;
    while (tail < most - head && tail < text.size() && elided[most - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
    int open = 0;
    for (qsizetype i = 0; i < head; ++i) {
        if (opensIsolate(elided[i])) ++open;
        else if (elided[i] == QChar(kPopIsolate) && open > 0) --open;
    }
    int unopened = 0, inner = 0;
    // A pop with no opener inside the tail had its opener elided, so a first-strong isolate is
    // later added before the tail.
    for (qsizetype i = most - tail; i < most; ++i) {
        if (opensIsolate(elided[i])) ++inner;
        else if (elided[i] == QChar(kPopIsolate)) {
            if (inner > 0) --inner;
            else ++unopened;
        }
    }
    // Example: a head holding one opener and no stray pops gets one pop inserted right after it.
    if (open == 0 && unopened == 0) return elided;
    QString out = elided.left(head);
    out += QString(open, QChar(kPopIsolate));
    out += elided.mid(head, most - head - tail);
    out += QString(unopened, QChar(kFirstStrongIsolate));
    out += elided.right(tail);
    return out;
}

}  // namespace lumora
