#pragma once

#include <QString>
#include <QStringList>

// The text rules of the command prompt, kept apart from its widgets.

// One name or path written as a word of a POSIX shell, so that the shell hands the
// command exactly these bytes. The text is in the edit form of file names
// (FileNameToEdit): bytes that are not valid UTF-8 arrive as their escapes and are
// written as printf octal escapes. Plain words stay as they are; everything else is
// put in single quotes. A relative name that begins with '-' gets "./" before it, so
// that no program reads it as an option.
QString QuoteForShell(const QString& nameOrPath);

// The prompt text after appending words: each after a blank unless the text is empty
// or already ends with one.
QString AppendWords(const QString& text, const QStringList& words);

// Ctrl+Backspace: the text and caret after deleting the word before the caret. With
// selected text (selStart >= 0), only the selection goes.
struct TextAndCaret {
    QString text;
    int caret = 0;
};
TextAndCaret DeleteWordBefore(const QString& text, int caret, int selStart = -1, int selLength = 0);

// The shell that runs a typed command: $SHELL when it names an absolute path, else
// /bin/sh.
QString PromptShell(const QByteArray& shellVar);
