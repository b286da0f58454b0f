#pragma once

#include "corelib/Msg.h"

#include <deque>
#include <vector>

// Answers messages from a script and records what was shown. Installed for its
// lifetime; with the script empty, a message is answered by its default button.
class ScriptedMsgService final : public MsgService {
public:
    ScriptedMsgService() : m_previous(SetMsgService(this)) {}
    ~ScriptedMsgService() override { SetMsgService(m_previous); }

    void Answer(int button, bool dontShowAgain = false) { m_script.push_back({button, dontShowAgain}); }
    const std::vector<MsgRequest>& Shown() const { return m_shown; }

    MsgAnswer Show(const MsgRequest& r) override {
        m_shown.push_back(r);
        if (m_script.empty()) return {MsgDefaultAnswer(r.flags), false};
        const MsgAnswer a = m_script.front();
        m_script.pop_front();
        return a;
    }

private:
    MsgService* m_previous;
    std::deque<MsgAnswer> m_script;
    std::vector<MsgRequest> m_shown;
};
