/*
 * Tests the message helpers against ScriptedMsgService, which records each request it is shown and
 * answers with a scripted button and check-box state. Every helper looks up a numbered text, sends
 * the request through the installed service, and returns the answer. With no service installed,
 * the default button answers instead.
 */
#include "corelib/Msg.h"
#include "support/ScriptedMsgService.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(Msg, ShowsTheNumberedTextWithItsButtonsAndIcon) {
    ScriptedMsgService s;
    // The scripted answer is No, and Msg must pass it straight back.
    s.Answer(IDNO);
    EXPECT_EQ(Msg(2036, MB_YESNO | MB_ICONEXCLAMATION), IDNO);
    ASSERT_EQ(s.Shown().size(), 1u);
    const MsgRequest& r = s.Shown()[0];
    EXPECT_EQ(r.id, 2036u);
    EXPECT_EQ(r.text, ResStr(2036));
    EXPECT_EQ(r.flags & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    // MsgButtons expands the button field of the flags into its buttons, in order.
    EXPECT_EQ(MsgButtons(r.flags), (QList<int>{IDYES, IDNO}));
}

TEST(Msg, FormatsArguments) {
    ScriptedMsgService s;
    // MsgFmt fills the placeholders of the numbered text with the given arguments, in order.
    MsgFmt(2033, MB_OK | MB_ICONERROR, "copy", "/data/x");
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_EQ(s.Shown()[0].text, QStringLiteral("Cannot copy into the folder /data/x."));
}

TEST(Msg, DefaultButtonAndAnswersNotOffered) {
    struct Case {
        unsigned flags;
        int def;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // no third button: the first
    };
    // MsgDefaultAnswer picks the button named by the MB_DEFBUTTON bits, and falls back to the
    // first button when no button sits at that place.
    for (const auto& c : cases) EXPECT_EQ(MsgDefaultAnswer(c.flags), c.def) << c.flags;

    ScriptedMsgService s;
    s.Answer(IDRETRY);  // not a button of Yes/No
    // An answer that is not one of the box's buttons comes back as IDCANCEL.
    EXPECT_EQ(Msg(2063, MB_YESNO | MB_ICONQUESTION), IDCANCEL);
}

TEST(Msg, DontShowAgainHidesForGoodOnlyWhenChecked) {
    ScriptedMsgService s;
    quint32 bits = 0;
    s.Answer(IDOK, false);
    // MsgEx hides a message by setting the given bit in the caller's word, and only when the box
    // is checked. Left unchecked, the word stays 0 even though the box was offered.
    EXPECT_EQ(MsgEx(2003, MB_OK, bits, 2), IDOK);
    EXPECT_EQ(bits, 0u);
    EXPECT_TRUE(s.Shown().back().dontShowBox);

    s.Answer(IDOK, true);
    MsgEx(2003, MB_OK, bits, 2);
    EXPECT_EQ(bits, 2u);
    EXPECT_EQ(s.Shown().size(), 2u);

    // Hidden now: not shown, answered by its default button.
    EXPECT_EQ(MsgEx(2003, MB_OKCANCEL | MB_DEFBUTTON2, bits, 2), IDCANCEL);
    EXPECT_EQ(s.Shown().size(), 2u);
    // Another bit is not hidden.
    MsgEx(2003, MB_OK, bits, 1);
    EXPECT_EQ(s.Shown().size(), 3u);

    // Cancel with the box checked does not hide a question.
    quint32 other = 0;
    s.Answer(IDCANCEL, true);
    MsgEx(2063, MB_YESNOCANCEL, other, 4);
    EXPECT_EQ(other, 0u);
}

TEST(Msg, LastErrorAppendsTheSystemText) {
    ScriptedMsgService s;
    MsgLastError(2033, ENOENT, {"move", "/x"});
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_EQ(s.Shown()[0].text,
              QStringLiteral("Cannot move into the folder /x.\n\n") + SystemErrorText(ENOENT));
    EXPECT_FALSE(SystemErrorText(ENOENT).isEmpty());
    // With id 0, the text is the system error text alone, and the error icon is used.
    MsgLastError(0, EACCES);
    EXPECT_EQ(s.Shown()[1].text, SystemErrorText(EACCES));
    EXPECT_EQ(s.Shown()[1].flags & MB_ICONMASK, unsigned(MB_ICONERROR));
}

TEST(Msg, MarkupMessagesCarryTheirLinkHandler) {
    ScriptedMsgService s;
    int clicked = -1;
    MsgMarkup(2058, MB_OK, [&](int link) { clicked = link; });
    ASSERT_EQ(s.Shown().size(), 1u);
    EXPECT_TRUE(s.Shown()[0].markup);
    // The request keeps the handler, so the service can call it with the clicked link's index.
    s.Shown()[0].onLink(3);
    EXPECT_EQ(clicked, 3);
}

TEST(Msg, WithoutServiceTheDefaultButtonAnswers) {
    // SetMsgService returns the service it replaces, so the test can put that service back
    // afterwards.
    MsgService* previous = SetMsgService(nullptr);
    EXPECT_EQ(Msg(2063, MB_YESNO | MB_DEFBUTTON2), IDNO);
    SetMsgService(previous);
}

}  // namespace
