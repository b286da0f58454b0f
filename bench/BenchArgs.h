#pragma once
// Helpers the bench subcommands share for their arguments.
#include <QByteArray>

#include <unistd.h>

// Absolute and without a trailing slash, so that its folder and name can be split off.
inline QByteArray Absolute(const char* arg) {
    QByteArray p(arg);
    if (!p.startsWith('/')) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return {};
        p = QByteArray(cwd) + '/' + p;
    }
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p;
}
