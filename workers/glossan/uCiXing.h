#pragma once
// Recognises the part-of-speech markers that open a group of meanings on the
// Engkoo page ("n.", "vt.", "[U]" ...), ignoring letter case.
#include <QString>
#include <QStringList>

class TCiXing
{
public:
    TCiXing();
    // True when text is one of the markers.
    bool isCiXing(const QString &text) const;

    QStringList FCXList; // sorted, compared ignoring letter case
};
