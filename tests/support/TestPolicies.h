#pragma once

#include "corelib/Policies.h"

#include <QByteArray>

#include <memory>

// A policy file that holds just these values of the program's key, such as
// "\"RootPath\"=\"/tmp\"\n".
inline std::unique_ptr<Policies> PoliciesWith(const QByteArray& values) {
    return Policies::FromText("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane]\n" +
                              values);
}

// Puts those values in force for the whole process.
inline void InstallPolicies(const QByteArray& values) { Policies::Install(PoliciesWith(values)); }
