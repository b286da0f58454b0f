#pragma once

#include "corelib/listing/FolderLister.h"

#include <dirent.h>
#include <sys/stat.h>

// A folder that exists only in memory: names n0..n(count-1) in a shuffled order, each
// file as large as its number. Large folders without filling a disk.
struct SyntheticSource : FolderSource {
    explicit SyntheticSource(int count) : count(count) {}
    int count;
    int Open(const QByteArray&) override { return 0; }
    int ReadNames(const NameFn& add) override {
        for (int k = 0; k < count; ++k) {
            const int i = int(qint64(k) * 7919 % count);  // 7919 is prime: a permutation
            const QByteArray name = "n" + QByteArray::number(i);
            if (!add(name.constData(), size_t(name.size()), DT_REG)) return 0;
        }
        return 0;
    }
    void Stat(Entry& e) override {
        e.hasDetails = true;
        e.mode = S_IFREG | 0644;
        e.size = e.name.mid(1).toULongLong();
    }
};
