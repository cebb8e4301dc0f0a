#pragma once
// The web search site editor's decisions, without a window: when a site may
// be tested or added, the test address, and the append to the site file.
#include <QString>

// Both buttons are enabled exactly when this holds: a name and an address
// (trimmed) that are not empty, "[$key]" (case counts) after the address's
// first character, and an http or https address (no other scheme is opened).
bool AddEngineInputValid(const QString &name, const QString &address);

// The address with every "[$key]" (any case) replaced by the sample "测试"
// in the given encoding: 0 unchanged, 1 form-encoded ANSI, 2 UTF-8 percent
// escapes, 3 "%u" escapes.
QString AddEngineTestAddress(const QString &address, int encode);

// Appends "name,address,encode" (both trimmed) to websearch/websearch.txt of
// the program folder and writes the file back in the ANSI code page with
// CR LF line ends. A missing or unreadable file fails and writes nothing.
bool AppendWebFindSite(const QString &appPath, const QString &name, const QString &address,
                       int encode, QString *error = nullptr);
