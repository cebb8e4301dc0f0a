/*
 * Builds the options page for online services: one group per service, with an edit per field, a
 * test button, a status label and a sign-up link where the service has one. Load fills the edits
 * from services.ini and the key store and records what it read in FLoaded; Save writes back only
 * the fields that differ from that record. Test starts a worker to check the typed values and
 * remembers the service in FTesting, and ShowCheck later puts the answer in a service's label.
 * SetProgramFolder or SetFiles decide where files are read and written and where the worker is
 * found.
 */
#include "uOnlineServicesPage.h"

#include "IniFile.h"
#include "ProcessLauncher.h"
#include "TextRules.h"
#include "WorkerCommand.h"
#include "uLog.h"
#include "uOnlineKeys.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using vx::TServiceField;

namespace {

// Key into FEdits and FLoaded, "serviceId/field name", one for each field of each service.
QString EditKey(const QString &serviceId, TServiceField field)
{
    return serviceId + u'/' + vx::FieldName(field);
}

// Dots are replaced on a copy, so "text.libre" with "test" gives "online_text_libre_test".
QString ObjectName(const QString &serviceId, const QString &what)
{
    QString id = serviceId;
    return u"online_"_s + id.replace(u'.', u'_') + u'_' + what;
}

} // namespace

TOnlineServicesPage::TOnlineServicesPage(const QString &programFolder, QWidget *parent)
    : QWidget(parent)
{
    // Done first, so FFiles points at a portable layout in this folder until SetFiles replaces it.
    SetProgramFolder(programFolder);
    auto *outer = new QVBoxLayout(this);
    FIntro = new QLabel(this);
    FIntro->setObjectName(u"online_intro"_s);
    FIntro->setWordWrap(true);
    outer->addWidget(FIntro);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *list = new QVBoxLayout(inner);
    for (const vx::TOnlineService &s : vx::OnlineServices()) {
        auto *box = new QGroupBox(s.Name, inner);
        auto *form = new QFormLayout(box);
        for (TServiceField f : s.Fields) {
            auto *edit = new QLineEdit(box);
            edit->setObjectName(ObjectName(s.Id, vx::FieldName(f)));
            // Secret fields are masked, except the app id.
            if (vx::IsSecretField(f) && f != TServiceField::AppId)
                edit->setEchoMode(QLineEdit::Password);
            if (f == TServiceField::Model)
                edit->setPlaceholderText(u"例如 qwen2.5:7b、gpt-4o-mini"_s);
            if (f == TServiceField::Address && s.Id == u"text.libre"_s)
                edit->setPlaceholderText(u"例如 http://127.0.0.1:5000"_s);
            form->addRow(vx::FieldLabel(f) + u':', edit);
            FEdits.insert(EditKey(s.Id, f), edit);
        }
        auto *row = new QHBoxLayout();
        auto *test = new QPushButton(u"测试"_s, box);
        test->setObjectName(ObjectName(s.Id, u"test"_s));
        auto *state = new QLabel(box);
        state->setObjectName(ObjectName(s.Id, u"state"_s));
        state->setWordWrap(true);
        state->setTextInteractionFlags(Qt::TextSelectableByMouse);
        FStates.insert(s.Id, state);
        row->addWidget(test);
        row->addWidget(state, 1);
        if (!s.SignUp.isEmpty()) {
            // The link itself goes nowhere. Activating it hands the sign-up address to OpenAddress
            // and does nothing while OpenAddress is unset.
            auto *link = new QLabel(u"<a href=\"#\">获取密钥 / 说明</a>"_s, box);
            link->setToolTip(s.SignUp);
            const QString address = s.SignUp;
            connect(link, &QLabel::linkActivated, this, [this, address] {
                if (OpenAddress)
                    OpenAddress(address);
            });
            row->addWidget(link);
        }
        form->addRow(row);
        // The id and address are captured by value rather than through the loop reference s.
        const QString id = s.Id;
        connect(test, &QPushButton::clicked, this, [this, id] { Test(id); });
        list->addWidget(box);
    }
    list->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
}

void TOnlineServicesPage::SetProgramFolder(const QString &folder)
{
    FProgramFolder = folder;
    // "/opt/app" becomes "/opt/app/", because later paths are built by plain concatenation.
    if (!FProgramFolder.endsWith(u'/'))
        FProgramFolder += u'/';
    FFiles = vx::TAppFiles::PortableAt(FProgramFolder);
}

void TOnlineServicesPage::SetFiles(const vx::TAppFiles &files)
{
    FFiles = files;
    FProgramFolder = files.ProgramFolder();
}

QString TOnlineServicesPage::StoredValue(const vx::TIniFile &ini, const vx::TOnlineService &service,
                                         TServiceField field)
{
    // Secrets come only from the key store. An address lives in the services section under the
    // service id, and any other field lives in options as "id.field".
    if (vx::IsSecretField(field))
        return OnlineKeys::Read(service.Id, field);
    if (field == TServiceField::Address)
        return ini.ReadString(u"services"_s, service.Id, QString());
    return ini.ReadString(u"options"_s, service.Id + u'.' + vx::FieldName(field), QString());
}

void TOnlineServicesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Assumes at least one service with at least one field. Focus moves only when it is not
    // already inside the page, so returning to the page keeps the user's place.
    const vx::TOnlineService &first = vx::OnlineServices().first();
    if (QLineEdit *edit = Edit(first.Id, first.Fields.first());
        edit && !isAncestorOf(QApplication::focusWidget()))
        edit->setFocus();
}

QLineEdit *TOnlineServicesPage::Edit(const QString &serviceId, TServiceField field) const
{
    return FEdits.value(EditKey(serviceId, field));
}

void TOnlineServicesPage::Load()
{
    // FLoaded is rebuilt on each Load, so Save compares against what the edits were last filled
    // with.
    FLoaded.clear();
    const vx::TIniFile ini(FFiles.Read(u"services.ini"_s));
    for (const vx::TOnlineService &s : vx::OnlineServices())
        for (TServiceField f : s.Fields) {
            const QString value = StoredValue(ini, s, f);
            FLoaded.insert(EditKey(s.Id, f), value);
            // The constructor made an edit for every field from the same service list, so this
            // lookup finds one.
            Edit(s.Id, f)->setText(value);
        }
    for (QLabel *state : std::as_const(FStates))
        state->clear();
    FIntro->setText(
        u"填入自己的密钥或服务地址后，在“网络翻译”“网络词典”“网络例句”中勾选对应服务。"_s +
        (OnlineKeys::Persistent()
             ? u"密钥保存在系统密钥环中，不写入任何文件。"_s
             : u"没有可用的系统密钥环：密钥只在本次运行期间保留，不写入任何文件。"_s));
}

bool TOnlineServicesPage::Save()
{
    // The user's copy (the shipped file is read-only when installed).
    vx::TIniFile ini(FFiles.Write(u"services.ini"_s));
    for (const vx::TOnlineService &s : vx::OnlineServices()) {
        for (TServiceField f : s.Fields) {
            const QString key = EditKey(s.Id, f);
            QString value = vx::Trim(Edit(s.Id, f)->text());
            if (f == TServiceField::Address)
                while (value.endsWith(u'/'))
                    value.chop(1);
            if (value == FLoaded.value(key))
                continue;
            if (vx::IsSecretField(f)) {
                // A failed key-store write is only logged and does not make Save fail.
                if (!OnlineKeys::Write(s.Id, f, value))
                    Log(u"在线服务的密钥只在本次运行期间保留（没有可用的系统密钥环）："_s + s.Id);
            } else if (f == TServiceField::Address) {
                ini.WriteString(u"services"_s, s.Id, value);
            } else {
                ini.WriteString(u"options"_s, s.Id + u'.' + vx::FieldName(f), value);
            }
            // The saved value becomes the new baseline, so a second Save without edits writes
            // nothing.
            FLoaded.insert(key, value);
        }
    }
    // The file is rewritten only when something changed. Save returns false only when that write
    // fails.
    if (ini.IsModified() && !ini.UpdateFile()) {
        Log(u"Error:Cannot write services.ini"_s);
        return false;
    }
    return true;
}

void TOnlineServicesPage::Test(const QString &serviceId)
{
    const vx::TOnlineService *s = vx::OnlineServiceById(serviceId);
    vx::IProcessLauncher *launcher = Launcher ? Launcher() : nullptr;
    QLabel *state = State(serviceId);
    if (!s || !launcher || !state || s->Engines.isEmpty())
        return;
    // The first engine has the form "kind:code". Without a colon, code is empty, since value()
    // gives an empty string past the end.
    const QStringList engine = s->Engines.first().split(u':');
    const QString kind = engine.value(0);
    const QString code = engine.value(1);
    const QString program = vx::WorkerProgramFor(kind);
    // What is typed, saved or not, goes on the worker's input; nothing of it
    // into the arguments.
    QHash<QString, QString> input;
    // Empty fields are left out of the input rather than sent as empty values.
    for (TServiceField f : s->Fields) {
        const QString value = vx::Trim(Edit(serviceId, f)->text());
        if (!value.isEmpty())
            input.insert(vx::FieldName(f), value);
    }
    const QString command = vx::BuildEngineCheckCommand(code);
    state->setStyleSheet(QString());
    state->setText(u"正在测试…"_s);
    // Remembered so that ShowCheck can tell which service using this engine code asked.
    FTesting = serviceId;
    // The worker runs in the program folder with the command as its only argument, and the typed
    // values go in its input. If it cannot start, the label turns red at once; otherwise the
    // waiting text stays until ShowCheck.
    if (!launcher->startDetachedWithInput(FProgramFolder + program, {vx::CommandArgument(command)},
                                          FProgramFolder, vx::EncodeWorkerInput(input))) {
        state->setStyleSheet(u"color: red;"_s);
        state->setText(u"无法启动 "_s + program);
    }
}

void TOnlineServicesPage::ShowCheck(const QString &engineCode, bool ok, const QString &msg)
{
    // The service being tested answers; another service with this engine code
    // is only a fallback.
    auto serves = [&engineCode](const vx::TOnlineService &s) {
        for (const QString &e : s.Engines)
            if (e.endsWith(u':' + engineCode))
                return true;
        return false;
    };
    const vx::TOnlineService *s = vx::OnlineServiceById(FTesting);
    // If the tested service does not use this engine code, the first service in list order that
    // does takes the answer. When no service does, the answer is dropped.
    if (!s || !serves(*s)) {
        s = nullptr;
        for (const vx::TOnlineService &other : vx::OnlineServices())
            if (!s && serves(other))
                s = &other;
    }
    QLabel *state = s ? State(s->Id) : nullptr;
    if (!state)
        return;
    state->setStyleSheet(ok ? u"color: green;"_s : u"color: red;"_s);
    // Success shows green with a prefix before msg; failure shows msg alone in red.
    state->setText((ok ? u"可用："_s : QString()) + msg);
}
