/*
 * Holds one language file as a list of name=value lines, with a lower-cased name index into it.
 * SetLanguage reads and checks the file, SplitLines fills the list, and Index maps each name to
 * its first line. GetUIText answers from that map and adds any missing or empty name to the lines,
 * so a later Save writes those names out. A module-wide pointer set through SetUIObject lets
 * UIText reach the loaded table.
 */
#include "uUI.h"

#include "uDamagedFile.h"

#include "TextFile.h"
#include "TextRules.h"
#include "uLog.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

TUIVar UIVar;

namespace {

TUI *gUI = nullptr;

QString LineName(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    // The name is the text before the first '='. A line without '=' has no name and is not
    // indexed.
    return eq < 0 ? QString() : line.left(eq);
}

// Text that decoded with NUL characters or mostly replacement characters was
// not written in an encoding the reader knows (UTF-16 without its mark, for one).
bool LooksLikeText(const QString &text)
{
    if (text.contains(QChar(0)))
        return false;
    const qsizetype bad = text.count(QChar(QChar::ReplacementCharacter));
    // At most one character in ten may be a replacement: 11 in 100 rejects the text, while 10 in
    // 100 passes.
    return bad * 10 <= text.size();
}

} // namespace

TUI::TUI(const QString &appPath) : FAppPath(appPath)
{
    if (!FAppPath.isEmpty() && !FAppPath.endsWith(u'/'))
        FAppPath += u'/';
}

QString TUI::FileName(int lcid) const
{
    return FAppPath + u"lang/"_s + QString::number(lcid) + u".lng"_s;
}

void TUI::SetLanguage(int lcid)
{
    FLanguage = lcid;
    QString path = FileName(lcid);
    bool damaged = false;
    std::optional<QByteArray> bytes = ReadUndamagedText(path, &damaged);
    // A damaged file is set aside; the Chinese file, the default, takes its place.
    if (damaged && lcid != 2052) {
        path = FileName(2052);
        bytes = ReadUndamagedText(path, &damaged);
    }
    if (damaged)
        return;
    if (!bytes) {
        Log((QFileInfo::exists(path) ? u"界面语言文件无法读取:"_s : u"界面语言文件不存在:"_s) +
            path);
        return;
    }
    const QString text = vx::DecodeText(*bytes);
    if (!LooksLikeText(text)) {
        Log(u"界面语言文件编码无法识别:"_s + path);
        return;
    }
    FSL = vx::SplitLines(text);
    Index();
    if (FIndex.isEmpty())
        Log(u"界面语言文件为空:"_s + path);
}

void TUI::Index()
{
    FIndex.clear();
    for (qsizetype i = 0; i < FSL.size(); ++i) {
        const QString name = LineName(FSL.at(i)).toLower();
        // Names match without regard to case, and the first line with a name wins; later
        // duplicates stay in the file but are never read.
        if (!name.isEmpty() && !FIndex.contains(name))
            FIndex.insert(name, i);
    }
}

QString TUI::GetUIText(const QString &UI_Key, const QString &FormName)
{
    const QString name = FormName + u'_' + UI_Key;
    const QString lower = name.toLower();
    const auto it = FIndex.constFind(lower);
    if (it != FIndex.constEnd()) {
        const QString &line = FSL.at(*it);
        // Everything after the first '=' is the value, so a value may itself contain '='.
        const QString value = line.mid(line.indexOf(u'=') + 1);
        if (!value.isEmpty())
            return value;
        // An empty line takes the name as its text, where it stands.
        FSL[*it] = name + u'=' + name;
        Log(u"界面文字缺失:"_s + name);
        return name;
    }
    Log(u"界面文字缺失:"_s + name);
    // The new line's position is the list size before the append, so the next lookup finds it.
    FIndex.insert(lower, FSL.size());
    FSL.append(name + u'=' + name);
    return name;
}

bool TUI::Save() const
{
    return vx::WriteAnsiLines(FileName(FLanguage), FSL);
}

void LoadUIVar(TUI &ui)
{
    UIVar.Language_SourceName = ui.GetUIText(u"Var_Language_SourceName"_s, QString());
    UIVar.Language_TargetName = ui.GetUIText(u"Var_Language_TargetName"_s, QString());
    UIVar.Menu_AddWebFind = ui.GetUIText(u"Var_Menu_AddWebFind"_s, QString());
}

TLanguageList BuildLanguageList(TUI &ui)
{
    static const int ids[] = {2052, 1033, 1041, 1036, 1031, 1049, 1042, 1040, 3082, 2070, 1025};
    TLanguageList list;
    for (int id : ids)
        list.append({id, ui.GetUIText(u"Language_Name_"_s + QString::number(id), QString())});
    return list;
}

QString GetLanguageName(int code)
{
    static const QHash<int, QString> names = {
        {1025, u"阿拉伯语"_s},   {1026, u"保加利亚语"_s}, {1028, u"繁体中文"_s},
        {1029, u"捷克语"_s},     {1030, u"丹麦语"_s},     {1031, u"德语"_s},
        {1032, u"希腊语"_s},     {1033, u"英语"_s},       {1035, u"芬兰语"_s},
        {1036, u"法语"_s},       {1037, u"希伯莱语"_s},   {1038, u"匈牙利语"_s},
        {1040, u"意大利语"_s},   {1041, u"日语"_s},       {1042, u"韩语"_s},
        {1043, u"荷兰语"_s},     {1044, u"挪威语"_s},     {1045, u"波兰语"_s},
        {1048, u"罗马尼亚语"_s}, {1049, u"俄语"_s},       {1051, u"斯洛伐克语"_s},
        {1054, u"泰语"_s},       {1055, u"土耳其语"_s},   {1057, u"印尼语"_s},
        {1058, u"乌克兰语"_s},   {1065, u"波斯语"_s},     {1066, u"越南语"_s},
        {1086, u"马来语"_s},     {1093, u"孟加拉语"_s},   {1104, u"蒙古语"_s},
        {1121, u"尼泊尔语"_s},   {2052, u"简体中文"_s},   {2070, u"葡萄牙语"_s},
        {2074, u"拉丁语"_s},     {3082, u"西班牙语"_s},   {9001, u"维吾尔语"_s},
        {9002, u"老挝语"_s},     {9003, u"印度语"_s},     {9004, u"柬埔寨语"_s},
        {9005, u"依地语"_s},
    };
    // Codes outside the table, 0 included, answer 其他语种.
    return names.value(code, u"其他语种"_s);
}

TUI *UIObject()
{
    return gUI;
}

void SetUIObject(TUI *ui)
{
    gUI = ui;
}

QString UIText(const QString &key, const QString &formName)
{
    if (gUI)
        return gUI->GetUIText(key, formName);
    // Without a table the name is only returned, not recorded.
    return formName + u'_' + key;
}
