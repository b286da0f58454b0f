#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

// Turns SIGTERM, SIGINT and SIGHUP into a queued signal on the GUI thread, so that a
// session logout or Ctrl+C closes the program the normal way and its settings are kept.
class TermSignals : public QObject {
    Q_OBJECT
public:
    explicit TermSignals(QObject* parent = nullptr);
    ~TermSignals() override;

    // True once a signal arrived. Open windows are closed then and the event loop quits.
    bool Requested() const { return m_requested; }

Q_SIGNALS:
    void terminateRequested(int signal);

private:
    void OnReadable();
    UniqueFd m_write;  // the handler writes the signal number here
    UniqueFd m_read;
    bool m_requested = false;
};
