#pragma once

#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {

// Answers each request from a queue (nothing queued: a cancel) and records what was asked.
class FakeFilePrompter final : public FilePrompter {
public:
    std::deque<std::optional<QString>> answers;
    std::vector<Open> opens;
    std::vector<Save> saves;
    std::function<void()> whileOpen;  // runs while the "dialog" is up, as a nested loop would

    std::optional<QString> chooseOpen(const Open& request) override {
        opens.push_back(request);
        return answer();
    }
    std::optional<QString> chooseSave(const Save& request) override {
        saves.push_back(request);
        return answer();
    }

private:
    std::optional<QString> answer() {
        if (whileOpen) whileOpen();
        if (answers.empty()) return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

// A clipboard in memory; `dropsWrites` makes it keep its old text, as a failing one would.
class FakeClipboard final : public Clipboard {
public:
    QString content;
    bool dropsWrites = false;
    int writes = 0;

    QString text() const override { return content; }
    bool setText(const QString& text) override {
        ++writes;
        if (!dropsWrites) content = text;
        return content == text;
    }
};

}  // namespace corvane::test
