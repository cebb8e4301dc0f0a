#pragma once
// INI files as this system uses them: case-insensitive sections and keys, key
// writes in place keeping every other line, Booleans "1"/"0", integers decimal
// or "$"/"0x" hexadecimal. The file is read at construction; writes change the
// copy in memory and UpdateFile() saves it whole (temporary file + rename).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace vx {

class TIniFile
{
public:
    explicit TIniFile(const QString &fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    bool ValueExists(const QString &section, const QString &key) const;
    bool SectionExists(const QString &section) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void DeleteKey(const QString &section, const QString &key);
    void EraseSection(const QString &section);

    // Section names in file order.
    QStringList ReadSections() const;
    // Keys of a section in file order.
    QStringList ReadSection(const QString &section) const;
    // Every "key=value" line of a section in file order (comments and blank lines left out).
    QStringList ReadSectionValues(const QString &section) const;

    // Saves the file whole when changed. False when it cannot be written; the old file stays.
    bool UpdateFile();
    bool IsModified() const;

    // Replaces the copy in memory with these file bytes, read as the file would be.
    void SetFileBytes(const QByteArray &bytes);
    // The bytes UpdateFile() writes: lines ending CR LF, in the file's own BOM
    // encoding when it had one, else the ANSI code page.
    QByteArray FileBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Integer reading shared by INI values and other settings: decimal, "$"/"0x"
// hexadecimal, surrounding blanks allowed; ok=false when not a number.
int ParseIniInteger(const QString &text, bool *ok);

} // namespace vx
