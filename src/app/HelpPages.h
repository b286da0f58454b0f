#pragma once

#include "frame/iHelp.h"

#include <QObject>
#include <QString>

#include <functional>

// Finds the page of the user's guide for a help context (a dialog or command number)
// and opens it from the program's help folder.
class HelpPages : public iHelp {
public:
    static constexpr int kMainWindow = 100;
    static constexpr int kQuickEditor = 924;
    static constexpr int kImagePreview = 931;

    // The page for a context. Context 100 (the main window) is first redirected to the
    // image preview or Quick Editor page when the previous lookup gave one of those.
    QString PageFor(int context);

    // The folder with the pages: "help" beside the program, else the shared data folder.
    static QString HelpFolder();

    // Opens the page for a context. The page is looked for in the background; a page
    // that is not there, or a browser that fails, is reported when that is known.
    bool Show(int context) override;

    // Why a page could not be shown (the opener failed, or failed later).
    static void ReportHelpFailure(const QString& page, const QString& reason);

    // How a page is opened; by default with the desktop's browser. Tests replace it.
    using Opener = std::function<bool(const QString& file)>;
    void SetOpener(Opener opener) { m_opener = std::move(opener); }
    void SetHelpFolder(const QString& folder) { m_folder = folder; }

private:
    void Open(const QString& file, const QString& page);

    QObject m_receiver;  // answers of the background look-ups go to it
    bool m_lastQuickEditor = false;
    bool m_lastImagePreview = false;
    QString m_folder;
    Opener m_opener;
};
