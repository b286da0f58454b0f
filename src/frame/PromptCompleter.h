#pragma once

#include "frame/PromptText.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QCompleter;
class QLineEdit;
class QStringListModel;
class QTimer;

// File names for the word being typed at the prompt, offered in a list under it while
// the user types. The folder is read on the executor, never here: a dead mount leaves
// the prompt typing as before. In the list, Tab and Shift+Tab move, Enter takes the
// name, Esc closes it.
class PromptCompleter : public QObject {
    Q_OBJECT
public:
    using FolderOf = std::function<QString()>;  // where relative names are looked up

    struct Candidates {
        QStringList names;          // edit form (FileNameToEdit), sorted
        std::vector<bool> folders;  // one per name
    };
    // Names in folder that begin with prefix (hidden ones only when prefix begins with
    // '.'), at most cap of them. Blocks on the file system: for a worker.
    static Candidates List(const QByteArray& folder, const QString& prefix, int cap);

    PromptCompleter(QLineEdit* edit, FolderOf folder, QObject* parent = nullptr);

    bool PopupVisible() const;
    QStringList Shown() const;  // the names in the list, for tests

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Request();
    void Offer(quint64 generation, Candidates found);
    void Take(int row);
    void Hide();

    QLineEdit* m_edit;
    FolderOf m_folder;
    QCompleter* m_completer;
    QStringListModel* m_model;
    QTimer* m_delay;
    quint64 m_generation = 0;
    // What the list was made for.
    QString m_text;
    int m_caret = 0;
    WordAtCaret m_word;
    QString m_dir;
    std::vector<bool> m_folders;
};
