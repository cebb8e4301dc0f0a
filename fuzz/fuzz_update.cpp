// Feeds arbitrary bytes to the update description reader, the signature and
// key decoders and the version numbering the chain is built on. A description
// that is accepted never names a place outside the program folder or a file
// without its digest.
#include "uSignature.h"
#include "uSysConfig.h"
#include "uXmlCfgOpt.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vx::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 18)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString program = u"/prog"_s;
    const QString files = u"/work/UpdateFile/"_s;

    TXmlCfgOpt cfg;
    if (cfg.LoadFromBytes(bytes, program, files)) {
        static const QRegularExpression hex64(u"^[0-9a-f]{64}$"_s);
        for (const TOneFileInfo &f : cfg.FileList) {
            if (!hex64.match(f.Sha256).hasMatch())
                std::abort();
            if (f.RelDest.startsWith(u'/') || f.RelDest.split(u'/').contains(u".."_s))
                std::abort();
            if (!f.DestDir.startsWith(program) || !f.LocalFilePath.startsWith(files))
                std::abort();
            const QString last = f.LocalFilePath.mid(files.size());
            if (last.isEmpty() || last.contains(u'/') || last == u".."_s || last == u"."_s)
                std::abort();
        }
        // The chain refuses a dependency that is not older; numbers never overflow it.
        if (VersionToNumber(cfg.VersionNum) < 0 && !cfg.VersionNum.contains(u'-'))
            std::abort();
    } else if (cfg.Error().isEmpty()) {
        std::abort();
    }

    const QByteArray sig = DecodeSignature(bytes);
    if (!sig.isEmpty() && sig.size() != kSignatureBytes)
        std::abort();
    const QByteArray key = DecodePublicKey(QString::fromLatin1(bytes.left(256)));
    if (!key.isEmpty() && key.size() != kPublicKeyBytes)
        std::abort();
    if (sig.size() == kSignatureBytes && key.size() == kPublicKeyBytes &&
        VerifyDetached(bytes, sig, key))
        std::abort(); // a forgery from random bytes
    bool ok = false;
    const QString dest = CleanDestDir(QString::fromUtf8(bytes.left(512)), &ok);
    if (ok && (dest.startsWith(u'/') || dest.split(u'/').contains(u".."_s)))
        std::abort();
    return 0;
}
