#pragma once
// Small dictionary files of the four foreign formats, written by the tests
// from the published format descriptions (apart from the readers under test).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace mk {

using TEntries = QList<QPair<QString, QByteArray>>; // key -> record bytes

struct TMdictFile
{
    QString Version = QStringLiteral("2.0"); // "2.0" or "1.2"
    int Compression = 2;                     // 0 none, 1 LZO, 2 zlib
    int Encrypted = 0;                       // bit 0: keyword header (refused), bit 1: index
    bool Mdd = false;
    QString Title = QStringLiteral("MDict test");
    QString Format = QStringLiteral("Html");
    int KeysPerBlock = 2;
    int RecordsPerBlock = 2;
    // When set, written as the first record block's expanded size (a lie).
    qint64 RecordIndexExpanded = -1;
    TEntries Entries; // records of an .mdx get their terminator added here
};
QByteArray MakeMdict(const TMdictFile &file);

// dictd's base64 numbers.
QByteArray Base64Number(qint64 n);

// Runs dictzip on path (leaving path.dz); false when it failed.
bool Dictzip(const QString &path);

} // namespace mk
