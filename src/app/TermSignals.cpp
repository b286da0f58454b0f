/*
 * Uses the self-pipe pattern: the handler writes the signal number into one end of a socketpair,
 * and a QSocketNotifier on the other end runs OnReadable in the event loop, which emits, closes
 * the windows and quits. g_writeFd is shared by the constructor, the handler and the destructor.
 */
#include "app/TermSignals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_writeFd = -1;

void OnSignal(int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    // Only async-signal-safe calls here.
    if (g_writeFd >= 0) (void)!::write(g_writeFd, &b, 1);
}
}  // namespace

TermSignals::TermSignals(QObject* parent) : QObject(parent) {
    int fds[2];
    // On failure no handler is installed and the default signal actions stay.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
    m_write = UniqueFd(fds[0]);
    m_read = UniqueFd(fds[1]);
    g_writeFd = m_write.get();
    auto* notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TermSignals::OnReadable);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

TermSignals::~TermSignals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    g_writeFd = -1;
}

void TermSignals::OnReadable() {
    unsigned char b = 0;
    bool any = false;
    while (::read(m_read.get(), &b, 1) == 1) any = true;
    if (!any) return;
    m_requested = true;
    Q_EMIT terminateRequested(b);
    // Closing every window also ends a modal message that is waiting for an answer.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}
