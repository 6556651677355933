/*
 * Checks how a copy of a file is named, where it is proposed and how it is written, first with a
 * fake prompter that replays answers and then with the real Qt file dialog. outputName() gives the
 * proposed name, saveCopy() asks the prompter for a path and writes there, and withSuffix() keeps
 * the extension right. Through it all, the file a copy was made from must survive unchanged, and a
 * cancelled or failed save must leave nothing behind.
 */
#include "TavrelApp/CopyFiles.hpp"

#include "TavrelApp/platform/FilePrompter.hpp"
#include "support/Fakes.hpp"
#include "support/TestSupport.hpp"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::FakeFilePrompter;
using test::TempDir;

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

// Sorted, because a directory iterator gives no particular order and the tests compare whole
// lists.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputName, NamesCopiesWithoutPilingUpMarkers) {
    struct Case {
        const char* in;
        const char* suffix;
        const char* out;
    };
    const Case cases[] = {
        {"clients.csv", "stand-ins", "clients (stand-ins).csv"},
        {"clients (stand-ins).csv", "restored", "clients (restored).csv"},
        {"clients (stand-ins) (restored).xlsx", "stand-ins", "clients (stand-ins).xlsx"},
        {"notes", "restored", "notes (restored)"},
        {"a (restored) b.docx", "stand-ins", "a b (stand-ins).docx"},
        {"clients (Restored).csv", "stand-ins", "clients (Restored) (stand-ins).csv"},
        {"x (stand-ins).csv", "stand-ins", "x (stand-ins).csv"},
        {".csv", "restored", ".csv (restored)"},
        {"a.b.csv", "stand-ins", "a.b (stand-ins).csv"},
        {"name.", "restored", "name (restored)"},
        {"REPORT.XLSX", "restored", "REPORT (restored).XLSX"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outputName(QString::fromUtf8(c.in), QString::fromUtf8(c.suffix)), QString::fromUtf8(c.out)) << c.in;
}

// The fake has no answers here, which acts as a cancel. It still records the request, so the
// proposed folder, name and suffix can be checked.
TEST(SaveCopy, ProposesTheNameBesideTheSourceAndCancelWritesNothing) {
    TempDir dir;
    const auto source = dir.write("clients.csv", "a\n");
    FakeFilePrompter prompter;
    const auto saved = saveCopy(prompter, "b\n", QStringLiteral("clients (stand-ins).csv"), QStringLiteral("Save it."),
                                {qpath(source)});
    EXPECT_FALSE(saved);
    ASSERT_EQ(prompter.saves.size(), 1u);
    EXPECT_EQ(prompter.saves[0].title, QStringLiteral("Save it."));
    EXPECT_EQ(prompter.saves[0].proposedPath, qpath(dir.path() / "clients (stand-ins).csv"));
    EXPECT_EQ(prompter.saves[0].defaultSuffix, QStringLiteral("csv"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"clients.csv"});
}

// The content is CSV whatever name is typed, so "x.xlsx" becomes "x.xlsx.csv". "Y.CSV" already
// fits, because case is ignored.
TEST(SaveCopy, KeepsTheCopysTypeWhenAnotherExtensionIsTyped) {
    TempDir dir;
    FakeFilePrompter prompter;
    prompter.answers = {qpath(dir.path() / "x.xlsx"), qpath(dir.path() / "Y.CSV")};
    EXPECT_EQ(saveCopy(prompter, "b\n", QStringLiteral("c (stand-ins).csv"), {}), qpath(dir.path() / "x.xlsx.csv"));
    EXPECT_EQ(saveCopy(prompter, "b\n", QStringLiteral("c (stand-ins).csv"), {}), qpath(dir.path() / "Y.CSV"));
    // Capitals sort before small letters in byte order, so "Y.CSV" comes first.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"Y.CSV", "x.xlsx.csv"}));
    EXPECT_EQ(test::readFile(dir.path() / "x.xlsx.csv"), "b\n");
}

// A file that already carries the marker gets its own name proposed, so accepting the proposal
// would hit the source. The refusal must also hold for a symbolic link, where the paths differ but
// lead to the same file.
TEST(SaveCopy, NeverReplacesTheFileItWasMadeFrom) {
    TempDir dir;
    const auto source = dir.write("x (stand-ins).csv", "real data\n");
    fs::create_symlink(source, dir.path() / "link.csv");
    const QByteArray before = QCryptographicHash::hash(QByteArray::fromStdString(test::readFile(source)),
                                                       QCryptographicHash::Sha256);
    for (const fs::path& target : {source, dir.path() / "link.csv"}) {
        FakeFilePrompter prompter;
        prompter.answers = {qpath(target)};
        try {
            saveCopy(prompter, "stand-ins\n", outputName(QStringLiteral("x (stand-ins).csv"), QStringLiteral("stand-ins")),
                     {}, {qpath(source)});
            ADD_FAILURE() << "the source was replaced through " << target;
        } catch (const SaveFailure& failure) {
            EXPECT_EQ(failure.sentence(),
                      QStringLiteral("A copy can’t replace the file it was made from. Choose another name or folder."));
        }
    }
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(test::readFile(source)), QCryptographicHash::Sha256),
              before);
}

TEST(SaveCopy, AnUnwritableFolderThrowsAndLeavesNothing) {
    TempDir dir;
    fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    // Without write permission the folder can still be listed but takes no new file.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Permissions do not bind the superuser: a folder of the process file system does.
    if (::geteuid() == 0) folder = "/proc/corvane-no-such-folder";
    FakeFilePrompter prompter;
    prompter.answers = {qpath(folder / "copy.csv")};
    try {
        saveCopy(prompter, "b\n", QStringLiteral("copy.csv"), {});
        ADD_FAILURE() << "no failure";
    } catch (const SaveFailure& failure) {
        // Only the start is compared, because the reason after it depends on which folder was
        // used.
        EXPECT_TRUE(failure.sentence().startsWith(QStringLiteral("“copy.csv” couldn’t be saved: "))) << failure.what();
    }
    if (::geteuid() != 0) EXPECT_TRUE(listing(folder).empty());
    // Spelled out again instead of using folder, which points into the process file system when
    // run as the superuser.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

// The old file is readable by group and others (0644). Replacing it must not carry that mode over
// to the real data, so 0600 is expected, and no helper file may remain beside it.
TEST(SaveCopy, OwnerOnlyCopiesStayOwnerOnlyWhenReplacingAFile) {
    TempDir dir;
    const auto existing = dir.write("copy.csv", "old\n");
    fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    writeCopy(qpath(existing), "real\n", {{}, true});
    struct stat info {};
    ASSERT_EQ(::stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(test::readFile(existing), "real\n");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"copy.csv"});
}

// The real dialog, inspected while it is open and then closed.
template <typename Inspect>
void whileDialogOpen(Inspect inspect) {
    // The dialog blocks its caller, so this has to be called before the code that opens it. The
    // timer fires once the dialog's own event loop runs, inspects it and rejects it, which the
    // caller sees as a cancel.
    QTimer::singleShot(0, [inspect] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        ASSERT_NE(dialog, nullptr);
        inspect(*dialog);
        dialog->reject();
    });
}

TEST(DialogFilePrompter, OpenShowsTheMessageAndTheFiltersInOrder) {
    DialogFilePrompter prompter;
    for (bool allowPDF : {true, false}) {
        QStringList filters;
        QString title;
        // The values are copied out because the dialog is no longer there to ask once chooseFile()
        // returns.
        whileDialogOpen([&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            title = dialog.windowTitle();
        });
        EXPECT_FALSE(chooseFile(prompter, QStringLiteral("Choose a returned file to restore."), allowPDF));
        EXPECT_EQ(title, QStringLiteral("Choose a returned file to restore."));
        // The first filter combines all accepted types and the others follow it. Allowing PDF adds
        // one entry, right after the combined one, making seven instead of six.
        ASSERT_EQ(filters.size(), allowPDF ? 7 : 6);
        const QString all = allowPDF ? QStringLiteral("*.pdf *.PDF *.csv *.CSV") : QStringLiteral("*.csv *.CSV");
        EXPECT_TRUE(filters[0].contains(all + QStringLiteral(" *.tsv *.TSV *.txt *.TXT *.xlsx *.XLSX *.xlsm *.XLSM *.docx *.DOCX)")))
            << filters[0].toStdString();
        EXPECT_EQ(filters[1].contains(QStringLiteral("*.pdf")), allowPDF);
        EXPECT_TRUE(filters.last().contains(QStringLiteral("(*.docx *.DOCX)")));
    }
}

TEST(DialogFilePrompter, SaveProposesTheNameInTheSourceFolder) {
    TempDir dir;
    DialogFilePrompter prompter;
    QString title, suffix;
    QStringList selected, filters;
    whileDialogOpen([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        suffix = dialog.defaultSuffix();
        selected = dialog.selectedFiles();
        filters = dialog.nameFilters();
        // Qt's own question before replacing an existing file has to stay switched on.
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    });
    EXPECT_FALSE(saveCopy(prompter, "x", QStringLiteral("clients (stand-ins).csv"),
                          QStringLiteral("Save a copy with stand-ins. Your original file isn’t changed."),
                          {qpath(dir.path() / "clients.csv")}));
    EXPECT_EQ(title, QStringLiteral("Save a copy with stand-ins. Your original file isn’t changed."));
    EXPECT_EQ(suffix, QStringLiteral("csv"));
    // clients.csv does not exist here: its path alone decides which folder is proposed.
    EXPECT_EQ(selected, QStringList{qpath(dir.path() / "clients (stand-ins).csv")});
    EXPECT_EQ(filters.size(), 1);
    EXPECT_TRUE(listing(dir.path()).empty());
}

// A name such as ".csv" counts as having no extension and becomes ".csv.csv". An empty suffix
// leaves the path as it is.
TEST(WithSuffix, AppendsOnlyAMissingExtension) {
    EXPECT_EQ(withSuffix(QStringLiteral("/a/x.xlsx"), QStringLiteral("csv")), QStringLiteral("/a/x.xlsx.csv"));
    EXPECT_EQ(withSuffix(QStringLiteral("/a/x.CSV"), QStringLiteral("csv")), QStringLiteral("/a/x.CSV"));
    EXPECT_EQ(withSuffix(QStringLiteral("/a/.csv"), QStringLiteral("csv")), QStringLiteral("/a/.csv.csv"));
    EXPECT_EQ(withSuffix(QStringLiteral("/a/notes"), QString()), QStringLiteral("/a/notes"));
}

}  // namespace
}  // namespace corvane
