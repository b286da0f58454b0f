#pragma once

#include <QByteArray>
#include <QList>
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

// Files dropped on the prompt, as shell words: each file's name, or its path when
// asPath or when it does not lie in folder (the command runs there, where a bare name
// would name something else). Paths are absolute bytes.
QStringList DroppedWords(const QList<QByteArray>& paths, const QByteArray& folder, bool asPath);

// Ctrl+Backspace: the text and caret after deleting the word before the caret. With
// selected text (selStart >= 0), only the selection goes.
struct TextAndCaret {
    QString text;
    int caret = 0;
};
TextAndCaret DeleteWordBefore(const QString& text, int caret, int selStart = -1, int selLength = 0);

// The text and caret after inserting words at pos, one blank between them, and a blank
// before or after them where they would otherwise run into a word of the text.
TextAndCaret InsertWordsAt(const QString& text, int pos, const QStringList& words);

// The shell that runs a typed command: $SHELL when it names an absolute path, else
// /bin/sh.
QString PromptShell(const QByteArray& shellVar);

// The word before the caret as the shell will read it, for completing a file name:
// where it starts in the text and its text with quotes and backslashes taken away.
// ok is false for a word the shell would expand first ($VAR, `cmd`, $(cmd)).
struct WordAtCaret {
    int start = 0;
    QString unquoted;
    bool ok = false;
};
WordAtCaret WordBeforeCaret(const QString& text, int caret);

// The shell word for name in the folder part dir (as WordBeforeCaret gave it, up to and
// including its last '/'): a leading "~" or "~/" stays unquoted so that the shell still
// expands it; a folder gets a '/' after it, ready for its own names.
QString CompletedWord(const QString& dir, const QString& name, bool isFolder);
