#pragma once
// Helpers for the session tests: keys, opened documents and waiting for the pool.

#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/key/ProjectKey.hpp"

#include "TavrelApp/SessionHost.hpp"
#include "support/Fakes.hpp"

#include <QString>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

// A key with a fixed secret, so stand-ins repeat from run to run.
tavrel::ProjectKey makeKey(const std::u16string& name = u"Clients");

std::shared_ptr<const tavrel::Spreadsheet> openDocument(std::string bytes, const std::u16string& fileName);

// A CSV of `rows` customers under a header row.
std::string customersCSV(int rows);

// Runs the event loop until `done` holds; false after `ms` milliseconds. The limit is generous:
// scans run under the sanitizers beside many other tests.
inline bool waitFor(const std::function<bool()>& done, int ms = 300000) { return QTest::qWaitFor(done, ms); }

// A host with a fake prompter and clipboard that records problems and saved keys.
class FakeSessionHost final : public SessionHost {
public:
    struct Problem {
        QString title;
        QString message;
    };
    std::unique_ptr<tavrel::ProjectKey> key;
    std::vector<tavrel::ProjectKey> persisted;
    std::vector<Problem> problems;
    AppTab tab = AppTab::swap;
    FakeFilePrompter files;
    FakeClipboard board;

    const tavrel::ProjectKey* openKey() const override { return key.get(); }
    void persist(const tavrel::ProjectKey& k) override { persisted.push_back(k); }
    void problem(const QString& title, const QString& message) override { problems.push_back({title, message}); }
    void setTab(AppTab t) override { tab = t; }
    FilePrompter& prompter() override { return files; }
    Clipboard& clipboard() override { return board; }
};

}  // namespace corvane::test
