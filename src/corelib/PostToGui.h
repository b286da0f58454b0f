#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

// Hands f from a worker to the GUI thread, to run there later. Whatever f looks at
// (a QPointer to check, say) is looked at on the GUI thread only.
template <class F>
void PostToGui(F f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}
