#pragma once

#include "corelib/TextFile.h"
#include "tools/QESearch.h"
#include "ui/ResizingDialog.h"

#include <QPlainTextEdit>
#include <QHash>
#include <QPointer>

#include <optional>

#include <functional>

class DlgQE_Find;
class QLabel;
class QStatusBar;
class QToolBar;
class iQEHost;

// The editor's commands; the numbers are the ones its keys and toolbar carry.
namespace QECmd {
enum : int {
    New = 37101,
    Open = 37102,
    Save = 37103,
    SaveAs = 37104,
    SaveAll = 37105,
    Find = 37107,
    FindNext = 37108,
    Cut = 37109,
    Copy = 37110,
    Paste = 37111,
    Undo = 37112,
    SelectAll = 37113,
    VariableFont = 37114,
    FixedFont = 37115,
    ToggleFont = 37116,
    Options = 37117,
    Help = 37118,
    Escape = 37120,
    ReplaceNext = 32893,
    ReplaceAll = 32894,
    Maximize = 32843,
};
}

// The editor's option bits (AppOpts2).
namespace QEOpt {
enum : int {
    kFindMatchCase = 16,
    kCustomVarFont = 24,
    kCustomFixedFont = 25,
    kEscCloses = 26,
    kFixedFontInUse = 27,
    kFindReplaceOn = 28,
    kFindReplaceEmpty = 29,
    kNoWriteProtectWarning = 30,
};
}

// The Quick Edit commands' option bits (AppOpts).
namespace QEAppOpt {
enum : int {
    kConfirmManyFiles = 26,  // ask before opening more than QEConfirmManyFiles files
    kConfirmLargeFile = 27,  // ask before opening a file larger than QEConfirmLargeFile KB
};
}

// The edit control: Tab and Enter are typed into the text; long lines wrap at the edge.
class CQEditBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CQEditBox(QWidget* parent = nullptr);
    // The size of the pieces a file is read in, in bytes of the file.
    static constexpr qsizetype kLoadPieceBytes = 1 << 20;
    // The text with '\n' line breaks, as the file codec takes it.
    QString Text() const;
    void SetEditFont(const QFont& font);
    // Replaces the text with the pieces of a read (KvFile::ReadResult::pieces), letting
    // each go as soon as the document holds it, so that the text is never held twice.
    // The undo history is cleared and the text is not modified; the caret at the start.
    void SetTextPieces(QList<QString>* pieces);
    static void FillDocument(QTextDocument* doc, QList<QString>* pieces);
    // Whether the text is the pieces' text, without a copy of the whole text.
    bool TextEquals(const QList<QString>& pieces) const;
};

// A Quick Editor window: one text file, its toolbar, its three-pane status bar.
class QTimer;

class DlgQuickEdit : public CResizingDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 924;
    // The Find dialog has no page of its own: its section of the editor's page.
    static constexpr int kFindHelpContext = kHelpContext;

    // path empty: a new, untitled text whose Save As proposes folder. fmt: the format
    // to read with (0 detects).
    DlgQuickEdit(iQEHost& host, const QString& path, int fmt, const QString& folder);
    ~DlgQuickEdit() override;

    const QString& Path() const { return m_path; }
    const KvFile::TextInfo& Info() const { return m_info; }
    bool IsLoading() const { return m_loading; }
    bool IsWriteProtected() const { return m_writeProtected; }
    bool IsModified() const;
    CQEditBox* Edit() const { return m_edit; }
    DlgQE_Find* FindDialog() const;
    QString PathPaneText() const;
    QString FormatPaneText() const;
    QString PositionPaneText() const;
    // The title as the window shows it.
    QString TitleText() const;

    // Runs a command of the window (its keys, its toolbar); false when disabled.
    bool Execute(int id);
    bool IsEnabled(int id) const;

    // Save: name first when there is none, read-only question, encoding questions,
    // then the write off the GUI thread. True when the file was written.
    bool Save();
    // After a Save that returned false: true unless the user only declined to save the
    // text as it is (Save All then goes on with the next window).
    bool LastSaveFailed() const { return !m_saveRefused; }
    // Asks to save a modified text: true to go on.
    bool SaveChangesPrompt();
    // Loads path (fmt 0 detects) off the GUI thread; the text arrives later.
    void Load(const QString& path, int fmt);

    // The search state (Find Next, F7, the Find dialog).
    struct FindState {
        QString find, replace;
        bool matchCase = false;
        QESearch::Range lastMatch;
    };
    const FindState& Find() const { return m_findState; }
    void SetFindState(const QString& find, bool matchCase) {
        m_findState.find = find;
        m_findState.matchCase = matchCase;
    }
    // Find Next from the selection with text: selects the match. False (after a beep
    // when beep is set) when there is none.
    bool FindNext(const QString& text, bool matchCase, bool beep = true);
    // Replaces the selection with text when it is a match of the last find text
    // (a selection of anything else is left alone).
    bool ReplaceSelection(const QString& text);
    // Replace All from the selection; the number of replacements.
    qsizetype ReplaceAll(const QString& find, const QString& with, bool matchCase);
    // Quick Find's hand-off: selects the index-th match of text (counted as Quick Find
    // counts) once the text is there.
    void SetAutoFind(const QString& text, qsizetype index, bool matchCase);
    // The font kind or the custom fonts changed.
    void ApplyFont();
    QESearch::Range Selection() const;
    void Select(QESearch::Range r);

Q_SIGNALS:
    // The text arrived (or the load failed) and the window is usable.
    void loaded();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void OnAfterLayout() override;

private:
    struct LoadResult;
    void BuildToolbar();
    void UpdateActions();
    void UpdateTitle();
    void UpdateStatus();
    void ScheduleStatus();
    void OnLoaded(LoadResult* r, bool first);
    // A large text goes into the document a slice at a time between events, so that the
    // window answers while it fills; the load ends when the last slice is in.
    void StartFill(QList<QString>&& pieces);
    void FillSome();
    void StopFill();
    bool Filling() const;
    void EndLoad();
    void ApplyAutoFind();
    bool SaveAs();
    void New();
    void OpenFile();
    void ToggleFont();
    void RunOptions();
    bool WriteFile(const QString& path, bool liftReadOnly, bool* quietRefusal);
    bool AskWrap();
    void OnReplaceNext(bool repeat);

    iQEHost& m_host;
    CQEditBox* m_edit = nullptr;
    QToolBar* m_toolbar = nullptr;
    QStatusBar* m_status = nullptr;
    QLabel* m_pathPane = nullptr;
    QLabel* m_fmtPane = nullptr;
    QLabel* m_posPane = nullptr;
    QHash<int, QAction*> m_actions;
    QString m_path;
    QString m_folder;
    KvFile::TextInfo m_info;
    KvFile::FileStamp m_stamp;  // the file as the text was read from it
    int m_requestFmt = 0;
    bool m_writeProtected = false;
    bool m_loading = false;
    bool m_saveRefused = false;
    QTimer* m_fillTimer = nullptr;
    QList<QString> m_fillPieces;  // what is still to go into the document
    qsizetype m_fillPiece = 0, m_fillAt = 0;
    bool m_fillUndo = true;
    bool m_formatKnown = false;
    quint64 m_loadSeq = 0;
    bool m_statusPending = false;
    FindState m_findState;
    struct AutoFind {
        QString text;
        qsizetype index = 0;
        bool matchCase = false;
    };
    std::optional<AutoFind> m_autoFind;
    QPointer<DlgQE_Find> m_find;
};
