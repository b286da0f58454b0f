#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

class QDialogButtonBox;
class QStackedWidget;
class QTabBar;

// One page of a tab sheet.
class CTabPage : public QWidget {
    Q_OBJECT
public:
    explicit CTabPage(QWidget* parent = nullptr) : QWidget(parent) {}

    // The tab's text; by default the page's window title.
    virtual QString Title() const { return windowTitle(); }
    // The page is about to be left; false keeps it (it tells the user why).
    virtual bool OnKillActive() { return true; }
    // The page has just become the current one.
    virtual void OnSetActive() {}
    // The dialog is closing with OK; take over the page's values.
    virtual void OnOK() {}
};

// Tabs over a stack of pages. A page is left only when it agrees to.
class CTabSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTitle = 39;

    explicit CTabSheet(QWidget* parent = nullptr);

    // The sheet takes the page over.
    void AddPage(CTabPage* page);
    int PageCount() const { return int(m_pages.size()); }
    CTabPage* Page(int i) const { return i >= 0 && i < PageCount() ? m_pages[i] : nullptr; }
    CTabPage* CurrentPage() const { return Page(m_current); }
    int CurrentIndex() const { return m_current; }
    // False when i is out of range or the current page refuses to be left.
    bool SetCurrentIndex(int i);
    // The page step places away, wrapping at both ends.
    bool Step(int step);

    QTabBar* TabBar() const { return m_bar; }

Q_SIGNALS:
    void currentChanged(int index);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void OnBarChanged(int i);
    void ShowPage(int i);
    void FocusPage(CTabPage* page);

    QTabBar* m_bar;
    QStackedWidget* m_stack;
    QList<CTabPage*> m_pages;
    int m_current = -1;
    bool m_active = false;   // shown, and the current page was told it is active
    bool m_syncing = false;  // the bar is being set to match
};

// A dialog of tabbed pages with OK and Cancel. Add the pages before showing it.
class CTabDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTabDlg(QWidget* parent = nullptr);
    ~CTabDlg() override;

    void AddPage(CTabPage* page) { m_sheet->AddPage(page); }
    int PageCount() const { return m_sheet->PageCount(); }
    CTabPage* Page(int i) const { return m_sheet->Page(i); }
    // The page shown, or the one the dialog was closed on.
    int CurrentPage() const;
    bool SetCurrentPage(int i) { return m_sheet->SetCurrentIndex(i); }

    CTabSheet* Sheet() const { return m_sheet; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

    // Closes only when the current page may be left; every page's OnOK runs first, the
    // current page's last. Cancel closes as it is. Either way the sheet keeps its page, so
    // the dialog opens again on the page it was closed on.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // +1 or -1 for a page-switching key, 0 for any other.
    static int PageStep(const QKeyEvent* k);

    CTabSheet* m_sheet;
    QDialogButtonBox* m_buttons;
    bool m_filtering = false;
};
