#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

class Executor;

// The search behind Quick Find and Find Files: its parameters, the walk and the scanner,
// and the texts of the window (summary, status, report). Nothing here needs a window.
namespace QuickFind {

enum class Mode : int { FindFiles = 1, QuickFind = 2 };
enum ItemKind : int { kFound = 0, kSkipSize = 1, kSkipNotText = 2, kSkipUnreadable = 3 };

// One search's parameters.
struct Params {
    Mode mode = Mode::QuickFind;
    QString folderPath;             // root; empty for a folder outside the file system
    QString folderName;             // shown when folderPath is empty
    QStringList files, folders;     // selected names (no path), in selection order
    QString findText;
    bool matchCase = false;
    QString inclFiles, exclFiles, inclDirs, exclDirs;  // masks, separators ; | ,
    quint32 limit = 1000;           // 1..1000000
    qint64 maxFileSize = 0;         // 0 = no cap
};

// One row of the results. markup: the row's text in the mark-up of DrawHTML; path: the
// file (or folder) found; occurrence: the match's index in its file, 0 for the first
// (0 for a name found or a skipped file).
struct Item {
    QString markup;
    QString path;
    quint32 occurrence = 0;
    int kind = kFound;
};

struct Counts {
    quint32 matches = 0, files = 0, searched = 0, skipped = 0;
    bool stopped = false, limitReached = false;
};

// Texts; untrusted strings (names, lines) are escaped.
QString SummaryLine(const Params&);
QString StatusLine(Mode, const Counts&, bool showSkipped);
QString ItemReportText(QStringView markup);
QString ReportText(const Params&, const QString& summaryMarkup,
                   const std::vector<const Item*>& writtenItems, const QString& statusMarkup);
// 1..1000000, else false.
bool ParseLimit(const QString& text, quint32* out);

// The search runs on the executor; items stream back to the GUI thread in batches in the
// order they were found; the GUI side only appends rows. One per window.
class Search {
public:
    struct Sink {  // all called on the GUI thread
        std::function<void()> started;
        std::function<void(std::vector<Item>&&)> items;
        std::function<void(const QString& path)> progress;  // at most every 500 ms
        std::function<void(const Counts&)> finished;
    };

    Search(Executor&, Sink);
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Start while idle; Stop any time, never waits: the worker then ends soon and
    // finished comes with stopped set. Once this object is gone nothing reaches the sink.
    void Start(const Params&);
    bool Running() const;
    void Stop();

    struct State;

private:
    Executor& m_executor;
    std::shared_ptr<State> m_state;
};

// Headless run for the bench and tests: blocks, returns all items and the counts.
Counts RunBlocking(const Params&, std::vector<Item>* items, const std::stop_token& = {});

}  // namespace QuickFind
