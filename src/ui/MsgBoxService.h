#pragma once

#include "corelib/Msg.h"

// Shows messages in message boxes on the GUI thread.
class MsgBoxService final : public MsgService {
public:
    MsgAnswer Show(const MsgRequest& request) override;

    // The rich text a mark-up message is shown as; links are "vltrn:N".
    static QString MarkupToHtml(const QString& markup);
};
