#pragma once

#include "corelib/fileop/FileOp.h"

#include <deque>
#include <mutex>
#include <vector>

// Answers the questions of a file operation from a script, and records them. With a
// script empty: conflicts and failures are skipped, questions answered No. For tests
// and for running operations without anyone to ask.
class ScriptedFileOpAsk final : public FileOpAsk {
public:
    void AnswerConflict(ConflictChoice choice, const QByteArray& newName = {}) {
        std::lock_guard lock(m_mutex);
        m_conflicts.push_back({choice, newName});
    }
    void AnswerFailure(FailureChoice choice) {
        std::lock_guard lock(m_mutex);
        m_failures.push_back(choice);
    }
    void AnswerQuestion(YesNoAll answer) {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(answer);
    }

    std::vector<FileOpConflict> conflicts;
    std::vector<FileOpFailure> failures;
    std::vector<FileOpQuestion> questions;

    ConflictAnswer Conflict(const FileOpConflict& c) override {
        std::lock_guard lock(m_mutex);
        conflicts.push_back(c);
        return Next(m_conflicts, ConflictAnswer{ConflictChoice::Skip, {}});
    }
    FailureChoice Failure(const FileOpFailure& f) override {
        std::lock_guard lock(m_mutex);
        failures.push_back(f);
        return Next(m_failures, FailureChoice::Skip);
    }
    YesNoAll Question(const FileOpQuestion& q) override {
        std::lock_guard lock(m_mutex);
        questions.push_back(q);
        return Next(m_questions, YesNoAll::No);
    }

private:
    template <typename T>
    static T Next(std::deque<T>& script, T fallback) {
        if (script.empty()) return fallback;
        T t = script.front();
        script.pop_front();
        return t;
    }

    std::mutex m_mutex;
    std::deque<ConflictAnswer> m_conflicts;
    std::deque<FailureChoice> m_failures;
    std::deque<YesNoAll> m_questions;
};
