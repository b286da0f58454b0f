#pragma once

#include "corelib/ResStr.h"

#include <QList>
#include <QString>

#include <cerrno>
#include <functional>

class QObject;

// Buttons, icons and default buttons of a message, with the values the texts of the
// program are written against.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_BUTTONMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
};

// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MsgRequest {
    unsigned id = 0;       // number of the text in the string table; 0 for a text of its own
    QString text;          // the formatted text as shown
    QString title;         // caption; empty means the program's name
    unsigned flags = 0;    // MB_* buttons | icon | default button
    bool markup = false;   // the text carries <a>, <b>, <br>... tags
    bool dontShowBox = false;  // offer "don't show again"
    QObject* parent = nullptr;
    std::function<void(int link)> onLink;  // <a> is 0, <a1>..<a9> are 1..9
};

struct MsgAnswer {
    int button = IDOK;
    bool dontShowAgain = false;
};

// Everything shown to the user as a message goes through one service: the program
// installs the one that opens message boxes; tests install one that answers by script.
class MsgService {
public:
    virtual ~MsgService() = default;
    virtual MsgAnswer Show(const MsgRequest& request) = 0;
};

// Installs a service (not owned) and returns the previous one. With none installed,
// messages go to standard error and are answered with their default button.
MsgService* SetMsgService(MsgService* service);
MsgService& CurrentMsgService();

// The buttons a request offers, in order; the default button's answer.
QList<int> MsgButtons(unsigned flags);
int MsgDefaultAnswer(unsigned flags);

int Msg(unsigned id, unsigned flags = MB_OK | MB_ICONINFORMATION, QObject* parent = nullptr);
int MsgText(const QString& text, unsigned flags = MB_OK | MB_ICONINFORMATION,
            QObject* parent = nullptr);
int MsgFmtList(unsigned id, unsigned flags, std::initializer_list<FmtArg> args,
               QObject* parent = nullptr);
template <typename... A>
int MsgFmt(unsigned id, unsigned flags, const A&... args) {
    return MsgFmtList(id, flags, {FmtArg(args)...});
}

// A message the user may hide for good: skipped (answering its default button) while
// dontShowBits has mask set; checking the box sets mask in dontShowBits. The caller
// stores the record that holds the bits.
int MsgExList(unsigned id, unsigned flags, quint32& dontShowBits, quint32 mask,
              std::initializer_list<FmtArg> args, QObject* parent = nullptr);
inline int MsgEx(unsigned id, unsigned flags, quint32& dontShowBits, quint32 mask) {
    return MsgExList(id, flags, dontShowBits, mask, {});
}
template <typename... A>
int MsgExFmt(unsigned id, unsigned flags, quint32& dontShowBits, quint32 mask, const A&... args) {
    return MsgExList(id, flags, dontShowBits, mask, {FmtArg(args)...});
}

// A mark-up text with links; onLink is called for a clicked link.
int MsgMarkup(unsigned id, unsigned flags, std::function<void(int)> onLink,
              std::initializer_list<FmtArg> args = {}, QObject* parent = nullptr);

// Reports a failed system call with the system's own text for err, after the text
// of message id (none for 0), formatted with args.
int MsgLastError(unsigned id, int err, std::initializer_list<FmtArg> args = {},
                 unsigned flags = MB_OK | MB_ICONERROR, QObject* parent = nullptr);
QString SystemErrorText(int err);
