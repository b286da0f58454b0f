#pragma once

#include <QString>

// A base folder of the XDG layout: the variable when it holds an absolute path, else
// the home folder with homeFallback ("/.config", "/.local/state", ...).
QString XdgBaseDir(const char* variable, const char* homeFallback);
