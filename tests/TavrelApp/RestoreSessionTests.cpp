#include "support/SessionSupport.hpp"

#include "TavrelApp/RestoreSession.hpp"
#include "support/TestSupport.hpp"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {
namespace {

using test::FakeSessionHost;
using test::makeKey;
using tavrel::EntryKind;
using tavrel::ProjectKey;
using tavrel::Spreadsheet;

// The key whose stand-ins the returned workbooks hold.
ProjectKey clientsKey() {
    ProjectKey key = makeKey();
    const char16_t* pairs[][2] = {{u"Ada", u"Maren"},   {u"Ben", u"Tobias"},  {u"Cleo", u"Liesel"},
                                  {u"Dev", u"Corwin"},  {u"Eve", u"Odile"},   {u"Finn", u"Bastian"},
                                  {u"Gus", u"Quilla"},  {u"Hana", u"Renske"}, {u"Ivo", u"Sorrel"},
                                  {u"Jade", u"Teodor"}};
    for (const auto& pair : pairs) key.add({EntryKind::firstName, pair[0], pair[1]});
    // The pasted text test relies on this pair: it pastes the second number and expects the first
    // one back.
    key.add({EntryKind::phone, u"(415) 867-5309", u"(212) 555-0134"});
    return key;
}

Spreadsheet returned(const char* fixture, const std::u16string& name) {
    return Spreadsheet(test::fixture(std::string("sessions/") + fixture), name);
}

// Builds expected samples, each the returned text followed by its restored text, in the same
// container type the session uses so that the two compare directly.
std::vector<std::pair<QString, QString>> pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [a, b] : list) out.emplace_back(QString::fromUtf8(a), QString::fromUtf8(b));
    return out;
}

TEST(RestoreSession, SamplesTheFirstSixRestoredCellsInSheetRowColumnOrder) {
    const ProjectKey key = clientsKey();
    const std::vector<ProjectKey::Entry> entriesBefore = key.entries();
    RestoreSession session;
    // The spy is attached before the load because it records only signals sent after it exists.
    // One load must announce itself once.
    QSignalSpy readySpy(&session, &RestoreSession::readyChanged);
    session.loadReturnedFile(returned("clients.xlsx", u"clients (stand-ins).xlsx"), key);
    ASSERT_TRUE(session.ready());
    EXPECT_FALSE(session.error());
    EXPECT_EQ(readySpy.count(), 1);
    const auto& ready = *session.ready();
    EXPECT_EQ(ready.fileName, QStringLiteral("clients (stand-ins).xlsx"));
    EXPECT_EQ(ready.kind, tavrel::FileKind::xlsx);
    EXPECT_EQ(ready.count, 10);
    // The count is ten but the sample stops at six. A sample holds the text of the whole cell, so
    // "Liesel called" is shown becoming "Cleo called", not just the name.
    EXPECT_EQ(ready.sample, pairs({{"Maren", "Ada"},
                                   {"Tobias", "Ben"},
                                   {"Liesel called", "Cleo called"},
                                   {"Corwin", "Dev"},
                                   {"Odile", "Eve"},
                                   {"Bastian", "Finn"}}));
    // The restored bytes are a workbook holding the real values, and the key is only read.
    const Spreadsheet copy(ready.data, u"copy.xlsx");
    // Jade lies beyond the six samples, so finding it here shows that the written workbook is
    // restored past the cells that are previewed.
    EXPECT_EQ(copy.grid(1)[1][0].text, u"Jade");
    EXPECT_TRUE(key.entries() == entriesBefore);
    EXPECT_TRUE(key.files().empty());
}

TEST(RestoreSession, AFewCellsGiveAFewSamplesAndNumberCellsNone) {
    RestoreSession session;
    session.loadReturnedFile(returned("few.xlsx", u"few.xlsx"), clientsKey());
    ASSERT_TRUE(session.ready());
    // Three restored cells give exactly three samples; the list is not padded up to six.
    EXPECT_EQ(session.ready()->sample, pairs({{"Maren", "Ada"}, {"Tobias", "Ben"}, {"Sorrel", "Ivo"}}));
}

TEST(RestoreSession, SavesOwnerOnlyCopiesUnderTheRestoredName) {
    test::TempDir dir;
    const auto source = dir.write("clients (stand-ins).xlsx", test::fixture("sessions/clients.xlsx"));
    FakeSessionHost host;
    RestoreSession session;
    session.loadReturnedFile(returned("clients.xlsx", u"clients (stand-ins).xlsx"), clientsKey(),
                             QString::fromStdString(source.string()));
    const QString first = QString::fromStdString((dir.path() / "clients (restored).xlsx").string());
    const QString second = QString::fromStdString((dir.path() / "again.xlsx").string());
    // Two answers serve three saves. The third save finds no answer left, which the fake host
    // treats as a cancelled panel.
    host.files.answers = {first, second};

    session.saveRestoredCopy(host);
    ASSERT_EQ(host.files.saves.size(), 1u);
    EXPECT_EQ(host.files.saves[0].proposedPath, first);
    EXPECT_EQ(host.files.saves[0].title, QStringLiteral("Save a copy with the real values back. Keep it private."));
    EXPECT_EQ(session.savedAs(), QStringLiteral("clients (restored).xlsx"));
    struct stat info {};
    ASSERT_EQ(::stat(first.toLocal8Bit().constData(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner, with
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(test::readFile(first.toStdString()), session.ready()->data);

    // A second save writes again and names the last copy.
    session.saveRestoredCopy(host);
    EXPECT_EQ(session.savedAs(), QStringLiteral("again.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(second));
    // Cancelled: nothing changes.
    session.saveRestoredCopy(host);
    EXPECT_EQ(session.savedAs(), QStringLiteral("again.xlsx"));
    EXPECT_TRUE(host.problems.empty());
    EXPECT_TRUE(host.persisted.empty());
}

TEST(RestoreSession, AFailedSaveRaisesTheProblemAndKeepsWhatWasShown) {
    test::TempDir dir;
    const auto source = dir.write("clients.xlsx", test::fixture("sessions/clients.xlsx"));
    FakeSessionHost host;
    RestoreSession session;
    session.loadReturnedFile(returned("clients.xlsx", u"clients.xlsx"), clientsKey(),
                             QString::fromStdString(source.string()));
    // The file read itself is refused as the target.
    host.files.answers = {QString::fromStdString(source.string())};
    session.saveRestoredCopy(host);
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_EQ(host.problems[0].title, QStringLiteral("The file couldn’t be saved"));
    EXPECT_EQ(host.problems[0].message,
              QStringLiteral("A copy can’t replace the file it was made from. Choose another name or folder."));
    EXPECT_TRUE(session.ready());
    EXPECT_FALSE(session.savedAs());
    // The refusal has to come before anything is written, so the source must still match the
    // fixture byte for byte.
    EXPECT_EQ(test::readFile(source), test::fixture("sessions/clients.xlsx"));
}

TEST(RestoreSession, AFailedLoadKeepsTheResultShownAndSetsTheError) {
    RestoreSession session;
    const ProjectKey key = clientsKey();
    session.loadReturnedFile(returned("few.xlsx", u"few.xlsx"), key);
    const auto shown = session.ready();
    ASSERT_TRUE(shown);
    // Attached after the good load, so a count of zero speaks for the failed load alone.
    QSignalSpy readySpy(&session, &RestoreSession::readyChanged);
    // A PDF is never written, so it can't be restored.
    session.loadReturnedFile(Spreadsheet(tavrel::PDFTextDocument{}, u"reply.pdf"), key);
    EXPECT_TRUE(session.error());
    EXPECT_EQ(session.ready(), shown);
    EXPECT_EQ(readySpy.count(), 0);
}

TEST(RestoreSession, TextRestoreAndResetAreIndependentOfTheFile) {
    RestoreSession session;
    const ProjectKey key = clientsKey();
    session.loadReturnedFile(returned("few.xlsx", u"few.xlsx"), key);
    // The outer spaces must survive, since the text is not trimmed. One name and one phone number
    // are replaced, hence a count of 2.
    session.setPasted(QStringLiteral(" Maren called (212) 555-0134 "));
    session.restorePasted(key);
    EXPECT_EQ(session.pasted(), QStringLiteral(" Maren called (212) 555-0134 "));
    EXPECT_EQ(session.restoredText(), QStringLiteral(" Ada called (415) 867-5309 "));
    EXPECT_EQ(session.restoredCount(), 2);
    EXPECT_TRUE(session.ready());

    QSignalSpy countSpy(&session, &RestoreSession::restoredCountChanged);
    session.restorePasted(key);  // the same count again notifies nobody
    EXPECT_EQ(countSpy.count(), 0);

    // The load succeeded, so an error is set by hand to give the reset something to clear.
    session.setError(QStringLiteral("x"));
    session.reset();
    EXPECT_FALSE(session.ready());
    EXPECT_FALSE(session.savedAs());
    EXPECT_FALSE(session.error());
    EXPECT_TRUE(session.pasted().isEmpty());
    EXPECT_TRUE(session.restoredText().isEmpty());
    EXPECT_FALSE(session.restoredCount());
}

}  // namespace
}  // namespace corvane
