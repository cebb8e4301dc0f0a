#pragma once
// TResultPages: the page objects of the three result tabs (translation,
// dictionary, examples) on the tabs' browsers, made once the browsers exist.
// A page whose templates are missing is logged and left out (null); the other
// pages still come up. Every page is null before Make and after Clear.
#include "AppFiles.h"

#include <QString>
#include <functional>
#include <memory>

class THTMLModel;
namespace vw {
class TWebView;
}

class TResultPages
{
public:
    struct TViews
    {
        vw::TWebView *Trans = nullptr, *Dict = nullptr, *Exam = nullptr;
    };
    struct TServices
    {
        std::function<void()> OpenOnlineOptions;            // a block's "missing key" link
        std::function<void(const QString &word)> SearchFor; // the closest headwords of a miss
        std::function<void(const QString &code, const QString &name)> PlaySound; // of a dictionary
    };
    TResultPages();
    ~TResultPages();

    void Make(const vx::TAppFiles &files, const TViews &views, const TServices &services);
    void Clear();

    THTMLModel *Trans() const { return FTrans.get(); }
    THTMLModel *Dict() const { return FDict.get(); }
    THTMLModel *Exam() const { return FExam.get(); }

private:
    // Declared so that they go in the reverse order of their making.
    std::unique_ptr<THTMLModel> FDict, FTrans, FExam;
};
