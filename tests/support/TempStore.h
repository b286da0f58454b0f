#pragma once

#include "platform/RegStore.h"

#include <QTemporaryDir>

#include <memory>

// A registry database of its own in a temporary folder.
struct TempStore {
    QTemporaryDir dir;
    std::unique_ptr<RegStore> store;
    TempStore() : store(std::make_unique<RegStore>(dir.filePath(QStringLiteral("registry.db")))) {}
    RegStore* get() { return store.get(); }
    QString DbPath() const { return dir.filePath(QStringLiteral("registry.db")); }
};
