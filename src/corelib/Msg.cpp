/*
 * Builds message requests from string-table texts or plain text and passes each one to the current
 * MsgService. While none is installed, that is a printer to standard error that answers with the
 * default button. Run and MsgExList both check the answer against the buttons the flags offer and
 * turn any other answer into IDCANCEL. MsgExList also records the don't-show choice in the
 * caller's bits.
 */
#include "corelib/Msg.h"

#include <QTextStream>

#include <cstring>

namespace {

class StderrMsgService final : public MsgService {
public:
    MsgAnswer Show(const MsgRequest& r) override {
        QTextStream(stderr) << "Veltrane: " << r.text << Qt::endl;
        return {MsgDefaultAnswer(r.flags), false};
    }
};

StderrMsgService g_stderrService;
MsgService* g_service = nullptr;

int Run(MsgRequest r) {
    MsgAnswer a = CurrentMsgService().Show(r);
    // A scripted or faulty service cannot answer with a button that was not offered.
    if (!MsgButtons(r.flags).contains(a.button)) a.button = IDCANCEL;
    return a.button;
}

}  // namespace

MsgService* SetMsgService(MsgService* service) {
    MsgService* old = g_service;
    g_service = service;
    return old;
}

MsgService& CurrentMsgService() { return g_service ? *g_service : g_stderrService; }

QList<int> MsgButtons(unsigned flags) {
    // Button codes without a case here, 6 to 15, offer OK alone.
    switch (flags & MB_BUTTONMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

int MsgDefaultAnswer(unsigned flags) {
    const QList<int> buttons = MsgButtons(flags);
    // The default-button nibble is an index into the offered buttons: MB_YESNO | MB_DEFBUTTON2
    // gives index 1, which is IDNO. An index past the end, as with MB_DEFBUTTON3 and MB_OK, falls
    // back to the first button.
    const qsizetype index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int Msg(unsigned id, unsigned flags, QObject* parent) { return MsgFmtList(id, flags, {}, parent); }

int MsgText(const QString& text, unsigned flags, QObject* parent) {
    MsgRequest r;
    r.text = text;
    r.flags = flags;
    r.parent = parent;
    return Run(r);
}

int MsgFmtList(unsigned id, unsigned flags, std::initializer_list<FmtArg> args, QObject* parent) {
    MsgRequest r;
    r.id = id;
    r.text = FormatStr(ResStr(id), args);
    r.flags = flags;
    r.parent = parent;
    return Run(r);
}

int MsgExList(unsigned id, unsigned flags, quint32& dontShowBits, quint32 mask,
              std::initializer_list<FmtArg> args, QObject* parent) {
    // Skipped only when every bit of mask is set; a mask of zero never skips and never offers the
    // box.
    if (mask && (dontShowBits & mask) == mask) return MsgDefaultAnswer(flags);
    MsgRequest r;
    r.id = id;
    r.text = FormatStr(ResStr(id), args);
    r.flags = flags;
    r.dontShowBox = mask != 0;
    r.parent = parent;
    // Show is called directly rather than through Run, since the don't-show answer is needed as
    // well as the button.
    const MsgAnswer a = CurrentMsgService().Show(r);
    const int button = MsgButtons(flags).contains(a.button) ? a.button : IDCANCEL;
    // Hiding a question answered by Cancel would hide a choice the user never made.
    if (a.dontShowAgain && mask && button != IDCANCEL) dontShowBits |= mask;
    return button;
}

int MsgMarkup(unsigned id, unsigned flags, std::function<void(int)> onLink,
              std::initializer_list<FmtArg> args, QObject* parent) {
    MsgRequest r;
    r.id = id;
    r.text = FormatStr(ResStr(id), args);
    r.flags = flags;
    r.markup = true;
    r.onLink = std::move(onLink);
    r.parent = parent;
    return Run(r);
}

QString SystemErrorText(int err) {
    char buf[256] = {};
    // The GNU form may return a static text instead of filling the buffer.
    const char* s = strerror_r(err, buf, sizeof buf);
    return QString::fromLocal8Bit(s ? s : buf);
}

int MsgLastError(unsigned id, int err, std::initializer_list<FmtArg> args, unsigned flags,
                 QObject* parent) {
    MsgRequest r;
    r.id = id;
    const QString sys = SystemErrorText(err);
    // With id 0 the system text stands alone; otherwise it follows the message after a blank line.
    r.text = id ? FormatStr(ResStr(id), args) + QStringLiteral("\n\n") + sys : sys;
    r.flags = flags;
    r.parent = parent;
    return Run(r);
}
