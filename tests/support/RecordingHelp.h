#pragma once

#include "frame/iHelp.h"

#include <QList>

// Stands for the user's guide: records the help contexts asked for.
class RecordingHelp final : public iHelp {
public:
    QList<int> shown;
    bool Show(int context) override {
        shown.append(context);
        return true;
    }
};
