#include "corelib/search/QuickFind.h"

#include "corelib/Executor.h"

namespace QuickFind {

struct Search::State {
    bool running = false;
};

QString SummaryLine(const Params&) { return {}; }
QString StatusLine(Mode, const Counts&, bool) { return {}; }
QString ItemReportText(QStringView markup) { return markup.toString(); }
QString ReportText(const Params&, const QString&, const std::vector<const Item*>&, const QString&) {
    return {};
}
bool ParseLimit(const QString& text, quint32* out) {
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok || v < 1 || v > 1000000) return false;
    *out = quint32(v);
    return true;
}

Search::Search(Executor& executor, Sink) : m_executor(executor), m_state(std::make_shared<State>()) {}
Search::~Search() = default;
void Search::Start(const Params&) {}
bool Search::Running() const { return m_state->running; }
void Search::Stop() {}

Counts RunBlocking(const Params&, std::vector<Item>*, const std::stop_token&) { return {}; }

}  // namespace QuickFind
