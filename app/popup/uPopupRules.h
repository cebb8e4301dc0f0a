#pragma once
// The selection popup's decisions that need no window: how long a text is,
// where the popup goes beside the pointer, and which selections open it.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace vp {

// Longer than a phrase: more than three words, or more than eight Chinese
// characters. Such a text is translated rather than looked up.
bool IsLongText(const QString &text);

// The popup's place for a pointer at pointer on a screen whose free area is
// screen: below and right of the pointer, flipped to the other side where it
// would leave the screen, then kept inside it. The pointer stays uncovered
// unless the popup is larger than the room on both sides.
QRect PopupPlace(QPoint pointer, QSize size, const QRect &screen);

// A selection longer than this never opens the popup by itself.
constexpr int MaxSelectLookupChars = 200;
// How long a selection must stay unchanged before it opens the popup.
constexpr int SelectStillMs = 300;

// Modifiers of the select-to-look-up setting, as setup.ini keeps them.
enum class TSelectModifier
{
    None = 0,
    Ctrl = 1,
    Alt = 2,
    Shift = 3
};

// Whether a still selection opens the popup: the setting is on, the chosen
// modifier is held (any state for None), the text is not blank and not over
// the limit, and the selection is not one of the program's own windows.
struct TSelectState
{
    bool Enabled = false;
    TSelectModifier Modifier = TSelectModifier::None;
    bool CtrlHeld = false;
    bool AltHeld = false;
    bool ShiftHeld = false;
    bool OwnWindow = false;
};
bool SelectionOpensPopup(const TSelectState &state, const QString &text);
// The same before the text is read: most selections are not for the popup,
// and their owners need not be asked for their text.
bool SelectionWanted(const TSelectState &state);

} // namespace vp
