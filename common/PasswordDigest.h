#pragma once
// The digest of the shared-dictionary password that the term server expects.
#include <QString>

namespace vx {

// MD5 as 32 lower-case hex digits over n bytes (n = the password's length in
// UTF-16 code units) picked from its UTF-16LE bytes: below 64 code units the
// first n bytes; otherwise the first 64 bytes, then the 64 bytes at offset
// 128·k for k = 1, 2, … while 64·k + 63 < n, then the remaining
// r = n − 64·blocks bytes from offset 2·(n − r). The term server compares
// against exactly this selection, so it must not change.
QString PasswordDigest(const QString &password);

// True for 32 lower-case hex digits: a value that already is a digest.
bool IsPasswordDigest(const QString &text);

} // namespace vx
