#include "uPopupRules.h"

#include "uLookupKeys.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace vp {

namespace {

// Gap between the pointer and the popup, so the pointer's shape stays visible.
constexpr int kGapX = 12;
constexpr int kGapY = 18;

} // namespace

bool IsLongText(const QString &text)
{
    int han = 0;
    for (char32_t c : text.toUcs4())
        if (vl::IsHan(c))
            ++han;
    if (han > 8)
        return true;
    // Words of other scripts: runs of letters and digits (an apostrophe or
    // hyphen inside a word keeps it one word).
    static const QRegularExpression word(u"[\\p{L}\\p{N}]+(?:['’\\-][\\p{L}\\p{N}]+)*"_s);
    int words = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString w = it.next().captured();
        bool allHan = true;
        for (char32_t c : w.toUcs4())
            allHan = allHan && vl::IsHan(c);
        if (!allHan && ++words > 3)
            return true;
    }
    return false;
}

QRect PopupPlace(QPoint pointer, QSize size, const QRect &screen)
{
    const int w = std::min(size.width(), screen.width());
    const int h = std::min(size.height(), screen.height());
    int x = pointer.x() + kGapX;
    if (x + w > screen.right() + 1)
        x = pointer.x() - kGapX - w; // left of the pointer
    int y = pointer.y() + kGapY;
    if (y + h > screen.bottom() + 1)
        y = pointer.y() - kGapY - h; // above it
    x = std::clamp(x, screen.left(), screen.right() + 1 - w);
    y = std::clamp(y, screen.top(), screen.bottom() + 1 - h);
    return QRect(x, y, w, h);
}

bool SelectionWanted(const TSelectState &state)
{
    if (!state.Enabled || state.OwnWindow)
        return false;
    switch (state.Modifier) {
    case TSelectModifier::None:
        return true;
    case TSelectModifier::Ctrl:
        return state.CtrlHeld;
    case TSelectModifier::Alt:
        return state.AltHeld;
    case TSelectModifier::Shift:
        return state.ShiftHeld;
    }
    return false;
}

bool SelectionOpensPopup(const TSelectState &state, const QString &text)
{
    const QString trimmed = text.trimmed();
    return SelectionWanted(state) && !trimmed.isEmpty() && trimmed.size() <= MaxSelectLookupChars;
}

} // namespace vp
