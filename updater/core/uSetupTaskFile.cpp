/*
 * Keeps a copy of the download list and rewrites it as an XML task file after each change, so the
 * file shows which files were fetched and installed. SetTarget must come first: without a folder
 * FileName is empty, and SaveTaskFile writes nothing and returns false.
 */
#include "uSetupTaskFile.h"

#include "TextFile.h"
#include "uDownLoad.h"
#include "uSysConfig.h"

#include <QStringEncoder>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace vx::update {

namespace {

QString Flag(bool b)
{
    // Booleans are written as "-1" for true and "0" for false.
    return b ? u"-1"_s : u"0"_s;
}

} // namespace

void TSetupTaskFile::SetTarget(const QString &folder, const QString &version)
{
    FFolder = folder;
    FVersion = version;
}

QString TSetupTaskFile::FileName() const
{
    if (FFolder.isEmpty())
        return {};
    // Example: folder ".../UpdateTask/" and version "2.2.9" give
    // ".../UpdateTask/UpDateTask2_2_9.xml".
    return FFolder + u"UpDateTask"_s + VersionForFileName(FVersion) + u".xml"_s;
}

void TSetupTaskFile::CreateTaskFile(const TDownLoadManager &manager)
{
    // Replaces any earlier items with the manager's current list.
    FItems = manager.List();
    SaveTaskFile();
}

void TSetupTaskFile::UpdateTaskItem(const TOneFileInfo &info)
{
    for (TOneFileInfo &item : FItems) {
        // URLs match without regard to case; only the first match is updated, and the file is
        // saved even when none matched.
        if (item.FullFileUrl.compare(info.FullFileUrl, Qt::CaseInsensitive) == 0) {
            item.IsDownLoad = info.IsDownLoad;
            item.IsUpdated = info.IsUpdated;
            break;
        }
    }
    SaveTaskFile();
}

QByteArray TSetupTaskFile::ToBytes() const
{
    QString body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.writeStartElement(u"UpdateFileList"_s);
    for (const TOneFileInfo &f : FItems) {
        w.writeStartElement(u"UpdateFile"_s);
        w.writeAttribute(u"FullFileUrl"_s, f.FullFileUrl);
        w.writeAttribute(u"DestDir"_s, f.DestDir);
        w.writeAttribute(u"LocalFilePath"_s, f.LocalFilePath);
        w.writeAttribute(u"IsDownLoad"_s, Flag(f.IsDownLoad));
        w.writeAttribute(u"IsUpdated"_s, Flag(f.IsUpdated));
        w.writeAttribute(u"CRC"_s, f.CRC);
        w.writeAttribute(u"IsSetupFile"_s, Flag(f.IsSetupFile));
        w.writeAttribute(u"TheVer"_s, f.TheVer);
        w.writeEndElement();
    }
    w.writeEndElement();
    QStringEncoder enc("GB18030");
    // The writer works on a QString and adds no declaration, so the gb2312 declaration is
    // prepended by hand before the whole text is encoded.
    QByteArray bytes = enc.encode(u"<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"_s + body);
    return bytes;
}

bool TSetupTaskFile::SaveTaskFile()
{
    const QString name = FileName();
    return !name.isEmpty() && WriteFileAtomic(name, ToBytes());
}

} // namespace vx::update
