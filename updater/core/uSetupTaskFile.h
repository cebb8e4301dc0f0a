#pragma once
// The task record: what was fetched and installed, mirrored to
// UpdateTask/UpDateTask<version>.xml after every change. Declared gb2312 and
// encoded as GB18030 (which GB2312 readers read; nothing is lost).
#include "uXmlCfgOpt.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vx::update {

class TDownLoadManager;

class TSetupTaskFile
{
public:
    // folder: the UpdateTask work folder; version: the server's newest version.
    void SetTarget(const QString &folder, const QString &version);
    void CreateTaskFile(const TDownLoadManager &manager);
    void UpdateTaskItem(const TOneFileInfo &info);
    bool SaveTaskFile();

    QString FileName() const;
    QByteArray ToBytes() const;

private:
    QList<TOneFileInfo> FItems;
    QString FFolder, FVersion;
};

} // namespace vx::update
