// The window's local dictionaries without a window: both folders of an
// installed program open (the user's dictionary made first), damaged files
// are set aside, every dictionary joins the engine registry and takes its
// enabled flag, imported files join at once.
#include "uLocalDicts.h"

#include "AppFiles.h"
#include "uSysDict.h"
#include "uSysDictList.h"
#include "uUnit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Makes the file's folder first, so nested paths such as sysdict/a.dat can be created inside an
// empty temporary folder; the tests then expect the name given here back as the dictionary's code.
bool MakeDict(const QString &file, const QString &name)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    return TSysDict::CreateDictFile(file, name, QString(), QString(), 1033, 2052);
}

// True when the application's registry holds an etUserDict engine with this code; the engine's
// Active flag is written out only when a pointer is passed.
bool Registered(const TVornix &app, const QString &code, bool *active = nullptr)
{
    TEngineInfo e;
    if (!app.FindEngine(code, TEngineType::etUserDict, e))
        return false;
    if (active)
        *active = e.Active;
    return true;
}

// Codes in list order, so each comparison below checks the order of the dictionaries as well as
// which ones are there.
QStringList Codes(const TSysDictList &list)
{
    QStringList codes;
    for (int i = 0; i < list.Count(); ++i)
        codes << list.Items(i)->DictCode();
    return codes;
}

} // namespace

class TestLocalDicts : public QObject
{
    Q_OBJECT
private slots:
    void installedLayoutOpensShippedAndUserFolders();
    void damagedFileIsSetAside();
    void importedFilesJoinSetAndRegistry();
    void registryFlagsReachTheDictionaries();
};

void TestLocalDicts::installedLayoutOpensShippedAndUserFolders()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(u"program"_s);
    QVERIFY(MakeDict(program + u"/sysdict/shipped.dat"_s, u"随附词典"_s));
    // The environment holds only these variables, so every user folder the detection derives from
    // them lies inside the temporary folder.
    QProcessEnvironment env;
    env.insert(u"HOME"_s, dir.filePath(u"home"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    env.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
    env.insert(u"XDG_STATE_HOME"_s, dir.filePath(u"state"_s));
    const vx::TAppFiles files = vx::TAppFiles::Detect(program, env);
    // The checks below depend on the installed layout being chosen for this program folder and
    // environment.
    QVERIFY(!files.IsPortable());
    TVornix app(files);
    TLocalDicts dicts(files, app);

    // The user gets a dictionary of their own to add words to.
    QVERIFY(QFile::exists(files.UserDictFolder() + u"user.dat"_s));
    // The shipped dictionary comes before the user's own.
    QCOMPARE(Codes(dicts.List()), QStringList({u"随附词典"_s, u"用户词典"_s}));
    QVERIFY(Registered(app, u"随附词典"_s));
    QVERIFY(Registered(app, u"用户词典"_s));
    // Resource gives an empty string both for a file the dictionary lacks and for a code that no
    // dictionary has.
    QVERIFY(dicts.Resource(u"随附词典"_s, u"none.png"_s).isEmpty());
    QVERIFY(dicts.Resource(u"no such code"_s, u"a.png"_s).isEmpty());
}

void TestLocalDicts::damagedFileIsSetAside()
{
    QTemporaryDir dir;
    QVERIFY(MakeDict(dir.filePath(u"sysdict/good.dat"_s), u"好词典"_s));
    const QString bad = dir.filePath(u"sysdict/bad.dat"_s);
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are no dictionary file, yet the good file in the same folder must still
    // open.
    f.write(QByteArray(4096, 'x'));
    f.close();
    // In the portable layout rooted at the temporary folder, the list holds only the files put in
    // its sysdict folder.
    const vx::TAppFiles files = vx::TAppFiles::PortableAt(dir.path());
    TVornix app(files);
    TLocalDicts dicts(files, app);

    QCOMPARE(Codes(dicts.List()), QStringList({u"好词典"_s}));
    // The damaged file is renamed with a .bad suffix, so it is neither left in place nor deleted.
    QVERIFY(!QFile::exists(bad));
    QVERIFY(QFile::exists(bad + u".bad"_s));
}

void TestLocalDicts::importedFilesJoinSetAndRegistry()
{
    QTemporaryDir dir;
    QVERIFY(MakeDict(dir.filePath(u"sysdict/first.dat"_s), u"第一"_s));
    const vx::TAppFiles files = vx::TAppFiles::PortableAt(dir.path());
    TVornix app(files);
    TLocalDicts dicts(files, app);
    // An empty list adds nothing and reports false.
    QVERIFY(!dicts.AddImported({}));

    const QString imported = dir.filePath(u"import/second.dat"_s);
    QVERIFY(MakeDict(imported, u"第二"_s));
    // A file outside sysdict is not registered just by existing; AddImported registers it and
    // appends it after the dictionaries already open.
    QVERIFY(!Registered(app, u"第二"_s));
    QVERIFY(dicts.AddImported({imported}));
    QCOMPARE(Codes(dicts.List()), QStringList({u"第一"_s, u"第二"_s}));
    QVERIFY(Registered(app, u"第二"_s));
}

void TestLocalDicts::registryFlagsReachTheDictionaries()
{
    QTemporaryDir dir;
    QVERIFY(MakeDict(dir.filePath(u"sysdict/a.dat"_s), u"甲"_s));
    QVERIFY(MakeDict(dir.filePath(u"sysdict/b.dat"_s), u"乙"_s));
    const vx::TAppFiles files = vx::TAppFiles::PortableAt(dir.path());
    TVornix app(files);
    TLocalDicts dicts(files, app);
    // Dictionaries start active; the test expects 甲 at index 0 and 乙 at index 1.
    QVERIFY(dicts.List().Items(0)->Active());

    // The options dialog turns one off in the registry.
    for (int i = 0; i < app.EngineCount(); ++i) {
        TEngineInfo e = app.GetEngine(i);
        if (e.EngineType == TEngineType::etUserDict && e.EngineCode == u"甲"_s) {
            e.Active = false;
            app.SetEngine(i, e);
        }
    }
    // ApplyUse carries the registry flags onto the dictionaries; afterwards only 甲 is inactive.
    dicts.ApplyUse();
    QVERIFY(!dicts.List().Items(0)->Active());
    QVERIFY(dicts.List().Items(1)->Active());
}

QTEST_GUILESS_MAIN(TestLocalDicts)
#include "tst_localdicts.moc"
