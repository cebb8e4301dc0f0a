/*
 * Builds the three result page models on their browsers one at a time. A model whose construction
 * throws is logged and stays null, while the others are still made. Only the dictionary model gets
 * the search and sound services.
 */
#include "uResultPages.h"

#include "uHtmlModel.h"
#include "uLog.h"
#include "uWebView.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

TResultPages::TResultPages() = default;
TResultPages::~TResultPages() = default;

void TResultPages::Make(const vx::TAppFiles &files, const TViews &views, const TServices &services)
{
    // A result page gives its view an empty document when it has none.
    auto create = [&](vw::TWebView *view, TEngineType kind) {
        std::unique_ptr<THTMLModel> model;
        try {
            model = std::make_unique<THTMLModel>(view, kind, files.ProgramFolder());
            // Outside portable mode, all three models are given the same index.htm mirror file
            // among the writable files.
            if (!files.IsPortable())
                model->SetMirrorFile(files.Write(u"index.htm"_s));
            model->SetCopyText(
                [](const QString &text) { QGuiApplication::clipboard()->setText(text); });
            model->SetOpenOptions(services.OpenOnlineOptions);
        } catch (const std::exception &e) {
            Log(u"Error:"_s + QString::fromUtf8(e.what()));
        }
        return model;
    };
    FExam = create(views.Exam, TEngineType::etExample);
    FTrans = create(views.Trans, TEngineType::etTrans);
    FDict = create(views.Dict, TEngineType::etDict);
    // A dictionary page that failed to come up gets no services.
    if (FDict) {
        FDict->SetSearchText(services.SearchFor);
        FDict->SetPlaySound(services.PlaySound);
    }
}

void TResultPages::Clear()
{
    FExam.reset();
    FTrans.reset();
    FDict.reset();
}
