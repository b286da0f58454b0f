#pragma once

#include "corelib/fileop/TreeCount.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

// Properties of one or several items: what they are, their sizes and times, owner and
// permissions. Everything is read by a worker; the fields show "..." until it answers.
// Folders and selections are added up by a walk that updates the totals as it goes and
// stops when the dialog closes. Permission changes run in a worker too.
class PropertiesDlg : public QDialog {
    Q_OBJECT
public:
    enum Field {
        Name,
        Type,
        Location,
        Size,
        SizeOnDisk,
        Contains,
        Created,
        Modified,
        Accessed,
        LinkTarget,
        Owner,
        Group,
        FieldCount
    };

    using Totals = TreeCount;

    explicit PropertiesDlg(const QStringList& absPaths, QWidget* parent = nullptr);
    ~PropertiesDlg() override;

    // Modeless; the dialog deletes itself when closed.
    static void Show(QWidget* parent, const QStringList& absPaths);

    QString FieldText(Field f) const;
    bool FieldShown(Field f) const;
    bool IsStatDone() const { return m_statDone; }
    bool IsSizeDone() const { return m_sizeDone; }
    bool IsApplying() const { return m_applying; }
    Totals SizeTotals() const { return m_totals; }
    // who: 0 owner, 1 group, 2 others; what: 0 read, 1 write, 2 execute.
    QCheckBox* PermissionBox(int who, int what) const { return m_perm[who][what]; }
    QLineEdit* OctalEdit() const { return m_octal; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

    void accept() override;
    void done(int result) override;

Q_SIGNALS:
    void statDone();
    void sizeDone();
    // A permission change ended; ok is false when any item failed (it was reported).
    void applied(bool ok);

private:
    // What the worker read of one item.
    struct Item {
        QByteArray path;
        int error = 0;     // of the item's own stat
        quint32 mode = 0;  // of the item itself, type bits included
        bool isLink = false;
        bool hasPermissions = false;  // perms is known: the item's, or a link's target's
        quint32 perms = 0;            // 07777 bits that chmod changes
        quint32 uid = 0, gid = 0;
        quint64 size = 0, blocks = 0;
        qint64 mtimeNs = 0, atimeNs = 0, btimeNs = 0;
        bool hasBirthTime = false;
        QString typeText, owner, group, linkTarget;
    };
    // One chmod of an apply: the item, its new bits, and 0 or the errno it failed with.
    struct Change {
        int item;
        quint32 perms;
        int error;
    };

    void OnStat(const std::shared_ptr<std::vector<Item>>& items);
    void OnTotals(const Totals& t, bool done);
    void OnApplied(const std::vector<Change>& changes, bool closeAfter);
    void SetField(Field f, const QString& text);
    void ShowField(Field f, bool shown);
    void OnBoxClicked(int who, int what);
    void OnOctalEdited(const QString& text);
    void RefreshPermissions(bool octalToo);
    bool HasPendingChange() const;
    bool StartApply(bool closeAfter);

    QStringList m_paths;
    std::vector<Item> m_items;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    bool m_statDone = false;
    bool m_sizeDone = false;
    bool m_applying = false;
    Totals m_totals;
    // The permission bits the user has set, over every item; the rest stays as it is.
    quint32 m_setMask = 0;
    quint32 m_setBits = 0;
    QFormLayout* m_form;
    QLabel* m_fields[FieldCount] = {};
    QGroupBox* m_permBox;
    QCheckBox* m_perm[3][3] = {};
    QLineEdit* m_octal;
    QDialogButtonBox* m_buttons;
};
