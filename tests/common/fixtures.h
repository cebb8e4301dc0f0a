#pragma once
// Small byte fixtures built in the tests, so no binary files are needed.
#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <csignal>
#include <sys/resource.h>

inline QByteArray gb18030Bytes(const QString &s)
{
    QStringEncoder enc("GB18030");
    return enc.encode(s);
}

inline QByteArray utf16LeWithBom(const QString &s)
{
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(s));
}

inline QByteArray utf16BeWithBom(const QString &s)
{
    QStringEncoder enc(QStringConverter::Utf16BE);
    return QByteArray("\xFE\xFF", 2) + QByteArray(enc.encode(s));
}

inline QByteArray utf8WithBom(const QString &s)
{
    return QByteArray("\xEF\xBB\xBF") + s.toUtf8();
}

// Lowers the process's file size limit while it lives, so that a write past
// the limit fails for real (EFBIG) whoever runs the test, root included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler = SIG_DFL;
    bool m_ok = false;
};
