/*
 * Tests the widgets around a SwapSession: the columns step, the notice about PDF words that don't
 * show, the reading progress, the drop zone, and the view that changes pages as the session moves
 * on. Input arrives as clicks, keys, drops or direct session calls, and the checks read both the
 * session and the widgets that follow it. The Views fixture owns the session, its thread pool and
 * a fake host; Intake adds a temporary folder, a whole SwapView and a PDF reader that waits on a
 * semaphore. Scan results land through the event loop, so tests wait for them before relying on
 * counts or on the review button.
 */
#include "support/SessionSupport.hpp"

#include "TavrelApp/IntakeFile.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/views/ColumnsStep.hpp"
#include "TavrelApp/views/DropZone.hpp"
#include "TavrelApp/views/GridPreview.hpp"
#include "TavrelApp/views/PDFViews.hpp"
#include "TavrelApp/views/SwapView.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QSemaphore>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using test::makeKey;
using test::openDocument;
using test::waitFor;
using Step = SwapSession::Step;

// A PDF with one line that shows on each page, `hidden` pages with a line drawn without ink, and
// (when `faint`) a line in grey 238 on the last page, which may not show.
std::string pdfWith(bool faint, int hidden) {
    test::PDFBuilder b;
    const std::string font = test::standardFont(b, "Helvetica");
    // There is at least one page even without hidden lines. pdfWith(true, 0) gives one page with
    // the visible and the faint line; pdfWith(true, 2) gives two pages with a hidden line each,
    // and the faint line on the second.
    const int pages = std::max(1, hidden);
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F1 12 Tf 72 700 Td (Ann Lee signed the lease on Monday) Tj ET\n";
        if (p < hidden)
            content += "BT 3 Tr /F1 12 Tf 72 650 Td (Hidden Person" + std::to_string(p) + ") Tj ET\n";
        // 0 Tr is needed because mode 3 from a hidden line outlasts ET; without it the faint line
        // on such a page would have no ink at all. The grey comes from 0.93333 × 255, about 238.
        if (faint && p == pages - 1) content += "BT 0 Tr 0.93333 g /F1 12 Tf 72 400 Td (Faint Words Here) Tj ET\n";
        b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " +
                  b.addStream(content));
    }
    return b.bytes();
}

struct Views : ::testing::Test {
    Views() {
        // The default locale belongs to the whole process, so the destructor puts the system's
        // back. Fixing it here keeps texts built with the default locale the same on each machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        session.setThreadPool(&pool);
        host.key = std::make_unique<tavrel::ProjectKey>(makeKey());
    }
    // Reads may be waiting on the gate, so it is opened before the pool is drained; the other way
    // round, the drain would hang. Afterwards no pool task is left to use the members that are
    // destroyed next.
    ~Views() override {
        gate.release(1000);
        pool.waitForDone();
        QLocale::setDefault(QLocale::system());
    }
    // The wait also runs the event loop, without which a finished scan would not reach the
    // session.
    void landed() { ASSERT_TRUE(waitFor([&] { return !session.scanning() && session.scan(); })); }
    void openPDF(const std::string& bytes) {
        session.openPDF(bytes, QStringLiteral("lease.pdf"), *host.key);
        // The scan of a PDF can start only once its read has ended, hence two waits in this order.
        ASSERT_TRUE(waitFor([&] { return session.step() == Step::columns; }));
        landed();
    }

    // Declared before the session, so that it outlives it.
    QThreadPool pool;
    SwapSession session;
    test::FakeSessionHost host;
    QSemaphore gate;
};

// ---- Columns step ----

TEST_F(Views, SummarisesTheFile) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    session.load(openDocument(test::customersCSV(1204), u"clients.csv"), *host.key);
    EXPECT_EQ(ColumnsStep::fileSummary(session, us), "CSV · 1,204 rows");  // before the first scan lands
    landed();
    const int64_t found = session.scan()->count();
    // The count has to pass 1000 for its thousands separator to show; a smaller one would leave
    // the grouping untested.
    ASSERT_GT(found, 1000);
    EXPECT_EQ(ColumnsStep::fileSummary(session, us), QStringLiteral("CSV · 1,204 rows · %1 values found").arg(us.toString(qlonglong(found))));

    session.load(openDocument("Email\nann@example.com\n", u"one.csv"), *host.key);
    landed();
    // The header line is not counted, so one row remains. Only the word for rows changes at one;
    // the part about values keeps its plural.
    EXPECT_EQ(ColumnsStep::fileSummary(session, us), "CSV · 1 row · 1 values found");

    session.load(openDocument(test::fixture("sessions/clients.xlsx"), u"clients.xlsx"), *host.key);
    landed();
    EXPECT_EQ(ColumnsStep::fileSummary(session, us),
              QStringLiteral("Excel workbook · 9 rows · %1 values found").arg(session.scan()->count()));

    session.load(openDocument(test::fixture("scrubber/letter.docx"), u"letter.docx"), *host.key);
    landed();
    EXPECT_TRUE(ColumnsStep::fileSummary(session, us).startsWith("Word document · 4 paragraphs · "))
        << ColumnsStep::fileSummary(session, us).toStdString();
    session.reset();
    EXPECT_EQ(ColumnsStep::fileSummary(session, us), "");
}

TEST_F(Views, ShowsThePickerAndTheHeaderSwitchWhereTheyApply) {
    session.load(openDocument(test::customersCSV(5), u"clients.csv"), *host.key);
    {
        // The inner scope ends this page before the next file is loaded, so it does not follow the
        // later files.
        ColumnsStep page(&session, &host);
        // isVisibleTo tells whether the widget would show if the page did, so it works on a page
        // that has not been shown. isVisible() would be false here for each widget.
        EXPECT_FALSE(page.sheetPicker()->isVisibleTo(&page));
        EXPECT_TRUE(page.headerRowBox()->isVisibleTo(&page));
        EXPECT_TRUE(page.standInsSwitch()->isChecked());
    }
    landed();
    session.load(openDocument(test::fixture("sessions/clients.xlsx"), u"clients.xlsx"), *host.key);
    landed();
    ColumnsStep page(&session, &host);
    ASSERT_TRUE(page.sheetPicker()->isVisibleTo(&page));
    EXPECT_EQ(page.sheetPicker()->count(), 2);
    EXPECT_EQ(page.sheetPicker()->itemText(1), "More");
    // Kept for the comparison after the switch: the summary covers the whole file, so another
    // sheet must leave it alone.
    const QString summary = page.summaryLabel()->text();
    const auto firstGrid = session.grid();
    // Setting the index in code emits currentIndexChanged just as a user's pick does, so this
    // drives the session through the widget.
    page.sheetPicker()->setCurrentIndex(1);
    EXPECT_EQ(session.sheet(), 1);
    EXPECT_NE(session.grid(), firstGrid);
    EXPECT_FALSE(session.scanning());  // another sheet needs no rescan
    EXPECT_EQ(page.summaryLabel()->text(), summary);
    EXPECT_EQ(page.grid()->model()->sheet(), 1);

    session.load(openDocument(test::fixture("scrubber/letter.docx"), u"letter.docx"), *host.key);
    ColumnsStep document(&session, &host);
    EXPECT_FALSE(document.headerRowBox()->isVisibleTo(&document));
    landed();
}

TEST_F(Views, TheHeaderSwitchRescansAndReturnPressesReview) {
    session.load(openDocument(test::customersCSV(20), u"clients.csv"), *host.key);
    ColumnsStep page(&session, &host);
    // Read before any event runs: the scan's result comes back through the event loop.
    EXPECT_EQ(page.reviewButton()->text(), "Review 0 Values");
    EXPECT_FALSE(page.reviewButton()->isEnabled());
    // A real window is put up so that the table can take the focus for the Return key further
    // down.
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    landed();
    EXPECT_TRUE(page.reviewButton()->isEnabled());
    // The button counts items, while the file summary counts values. An item with a count of 3
    // adds 1 here and 3 there.
    EXPECT_EQ(page.reviewButton()->text(), QStringLiteral("Review %1 Values").arg(session.scan()->items.size()));

    // The click changes the option and starts the rescan before it returns, so the checks below
    // need no wait. The button stays locked until the new numbers are in.
    page.headerRowBox()->click();
    EXPECT_FALSE(session.options().headerRow);
    EXPECT_TRUE(session.scanning());
    EXPECT_TRUE(page.busyIndicator()->isVisibleTo(&page));
    EXPECT_FALSE(page.reviewButton()->isEnabled());
    landed();
    EXPECT_FALSE(page.busyIndicator()->isVisibleTo(&page));
    ASSERT_TRUE(page.reviewButton()->isEnabled());

    page.activateWindow();
    page.grid()->table()->setFocus();
    // The key goes to the table, which has the focus, and still has to act as a press of the
    // review button. That button must be enabled by then, which is why its state is asserted
    // first.
    QTest::keyClick(page.grid()->table(), Qt::Key_Return);
    EXPECT_EQ(session.step(), Step::review);

    // No SwapView changes the pages in this test, so the same page object is still there after the
    // step has gone to review and back.
    session.setStep(Step::columns);
    page.startOverButton()->click();
    EXPECT_EQ(session.step(), Step::start);
    EXPECT_EQ(session.file(), nullptr);
    EXPECT_EQ(session.scan(), nullptr);
}

TEST_F(Views, UnsureWordsWaitForAnAnswer) {
    // The faint line is the only doubtful one in this document, so the notice shows its unsure row
    // and no hidden row.
    openPDF(pdfWith(true, 0));
    const tavrel::PDFTextDocument* pdf = session.file()->pdf();
    ASSERT_FALSE(pdf->unsure.empty());
    ColumnsStep page(&session, &host);
    EXPECT_FALSE(page.headerRowBox()->isVisibleTo(&page));
    EXPECT_EQ(page.description()->text(), PDFWording::pdfColumnsExplanation());
    ASSERT_TRUE(page.notice()->isVisibleTo(&page));
    EXPECT_FALSE(page.notice()->hiddenRow()->isVisibleTo(&page));
    EXPECT_TRUE(page.notice()->unsureRow()->isVisibleTo(&page));
    EXPECT_FALSE(page.notice()->leaveThemOutButton()->isChecked());
    EXPECT_FALSE(page.notice()->includeThemButton()->isChecked());
    EXPECT_TRUE(page.hint()->isVisibleTo(&page));
    EXPECT_EQ(page.hint()->text(), "Choose what to do with the words that may not show first.");
    // The scan has already landed in openPDF, so it is the open question alone that locks the
    // button.
    EXPECT_FALSE(page.reviewButton()->isEnabled());

    page.notice()->includeThemButton()->click();
    // The document is fetched from the session again, because a choice lays the text out anew.
    // keepHidden stays false: the two questions are answered separately.
    EXPECT_EQ(session.file()->pdf()->choice.keepUnsure, std::optional<bool>(true));
    EXPECT_FALSE(session.file()->pdf()->choice.keepHidden);
    EXPECT_TRUE(page.notice()->includeThemButton()->isChecked());
    EXPECT_FALSE(page.hint()->isVisibleTo(&page));
    // The reason for the lock has changed: the question is answered, but the rescan it started has
    // not landed yet.
    EXPECT_FALSE(page.reviewButton()->isEnabled());
    landed();
    EXPECT_TRUE(page.reviewButton()->isEnabled());
}

TEST_F(Views, TheNoticeListsHiddenWordsAndTogglesThem) {
    openPDF(pdfWith(true, 2));
    const tavrel::PDFTextDocument* pdf = session.file()->pdf();
    // There is one entry for each hidden line, not for each word: the two lines hold two words
    // apiece and still give two entries.
    ASSERT_EQ(pdf->hidden.size(), 2u);
    ASSERT_EQ(pdf->unsure.size(), 1u);
    PDFHiddenNotice notice(&session, &host);
    EXPECT_EQ(notice.hiddenButton()->text(), "Include Hidden Words");
    EXPECT_FALSE(notice.list()->isVisibleTo(&notice));
    EXPECT_EQ(notice.showButton()->text(), "Show the Words");

    notice.showButton()->click();
    EXPECT_EQ(notice.showButton()->text(), "Hide the Words");
    EXPECT_TRUE(notice.list()->isVisibleTo(&notice));
    const auto entries = notice.entries();
    // The list puts the hidden entries first and the unsure ones after them, so 2 + 1 makes 3.
    // Each entry pairs the words with a label, and the labels count pages from 1.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].first, QString::fromStdU16String(pdf->hidden[0].text));
    EXPECT_EQ(entries[1].first, QString::fromStdU16String(pdf->hidden[1].text));
    EXPECT_EQ(entries[2].first, QString::fromStdU16String(pdf->unsure[0].text));
    EXPECT_EQ(entries[2].second, PDFWording::hiddenWordLabel(pdf->unsure[0].page, pdf->unsure[0].reason));
    EXPECT_TRUE(entries[0].second.startsWith("Page 1, "));

    notice.hiddenButton()->click();
    // The notice stands alone here, without a columns page around it, so the test refreshes it
    // itself before reading its texts.
    notice.refresh();
    const tavrel::PDFTextDocument* included = session.file()->pdf();
    EXPECT_TRUE(included->choice.keepHidden);
    EXPECT_EQ(notice.hiddenButton()->text(), "Leave Hidden Words Out");
    EXPECT_EQ(notice.hiddenNote()->text(), PDFWording::hiddenWordsNote(*included));
    EXPECT_TRUE(notice.showing());  // the list stays open across a choice
    notice.showButton()->click();
    EXPECT_FALSE(notice.list()->isVisibleTo(&notice));
    landed();
}

TEST_F(Views, TheReadingProgressShowsThePagesRead) {
    PDFOpening opening(&session);
    opening.show(5, 10);
    // Page 5 is the one being read, so four are done: the bar shows the page number minus one.
    EXPECT_EQ(opening.bar()->value(), 4);
    EXPECT_EQ(opening.bar()->maximum(), 10);
    EXPECT_EQ(opening.text()->text(), "Reading page 5 of 10…");
    opening.show(1, 0);
    // A QProgressBar whose minimum and maximum are both 0 turns into an endless busy bar, so a
    // page count of 0 is raised to 1.
    EXPECT_EQ(opening.bar()->maximum(), 1);
    EXPECT_EQ(opening.bar()->value(), 0);
}

// ---- Swap view, drop zone and intake ----

struct Intake : Views {
    Intake() {
        // This reader ignores the bytes, so the test files need no valid PDF inside. It looks for
        // a cancellation before it looks at failRead, so a stopped read ends as cancelled even
        // when a failure was asked for.
        session.setPDFReader([this](std::string_view, tavrel::PDFTextDocument::Progress* progress) {
            gate.acquire();
            if (progress->isCancelled())
                throw tavrel::PDFTextDocument::Failure(tavrel::PDFTextDocument::Failure::Reason::cancelled);
            if (failRead) throw tavrel::PDFTextDocument::Failure(tavrel::PDFTextDocument::Failure::Reason::password);
            return tavrel::PDFTextDocument{};
        });
        view.resize(1000, 700);
    }
    QString write(const std::string& name, std::string_view bytes) {
        return QString::fromStdString(dir.write(name, bytes).string());
    }
    void drop(const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        DropZone* zone = view.dropZone();
        // The events go out in the order of a real drag, enter before drop. sendEvent returns only
        // when the event has been handled, so the local mime data lives long enough.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &dropped);
        accepted = dropped.isAccepted();
    }
    // Waits only for the file to be taken in. For a PDF that is over while the read is still held
    // at the gate, which is why tests find opening() set afterwards.
    bool settled() { return waitFor([&] { return !session.working(); }); }

    test::TempDir dir;
    // Built on the session and host of the base class and destroyed ahead of them, as the members
    // of a derived class are.
    SwapView view{&session, &host};
    bool failRead = false;
    bool accepted = false;
};

TEST_F(Intake, ADropOpensTheFirstLocalFileOnly) {
    const QString first = write("first.csv", "Name\nAnn Lee\n");
    const QString second = write("second.csv", "Name\nBob Moreno\n");
    drop({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(second)});
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitFor([&] { return session.step() == Step::columns; }));
    EXPECT_EQ(session.file()->fileName, u"first.csv");
    EXPECT_EQ(session.sourcePath(), first);
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
}

TEST_F(Intake, TheZoneTakesOnlyLocalFilesAndLightsUpWhileHovered) {
    DropZone* zone = view.dropZone();
    ASSERT_NE(zone, nullptr);
    zone->resize(600, 320);
    // grab() paints the widget without showing it. In a zone of 600 by 320, y = 160 is halfway
    // down, x = 1 lies at the left edge and x = 40 well inside, so the two points tell the border
    // from the fill.
    const QImage idle = zone->grab().toImage();
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("http://example.com/list.csv"))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &refused);
    // The address ends in .csv and is still refused: what counts is that the URL is a local file,
    // not what it is called.
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(zone->targeted());

    QMimeData local;
    local.setUrls({QUrl::fromLocalFile(write("a.csv", "x\n"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &local, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone->targeted());
    const QImage hovered = zone->grab().toImage();
    EXPECT_NE(hovered.pixelColor(40, 160), idle.pixelColor(40, 160));  // the fill
    EXPECT_NE(hovered.pixelColor(1, 160), idle.pixelColor(1, 160));    // the border
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(zone, &leave);
    EXPECT_FALSE(zone->targeted());
    // The whole picture has to equal the first one, so no trace of the hover colours may stay
    // behind.
    EXPECT_EQ(zone->grab().toImage(), idle);
}

TEST_F(Intake, AFailedIntakeShowsTheAlertAndChangesNothingElse) {
    const QString folder = QString::fromStdString(dir.path().string()) + QStringLiteral("/folder");
    ASSERT_EQ(::mkdir(folder.toLocal8Bit().constData(), 0700), 0);
    const QString fifo = QString::fromStdString(dir.path().string()) + QStringLiteral("/pipe.csv");
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The intake
    // has to turn it down without getting stuck in that wait.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString huge = write("huge.csv", "");
    // truncate extends the file to one byte over the limit without writing any content, so the
    // size limit is tested right at its edge at little cost.
    ASSERT_EQ(::truncate(huge.toLocal8Bit().constData(), maxIntakeBytes + 1), 0);
    const QString missing = QString::fromStdString(dir.path().string()) + QStringLiteral("/gone.csv");
    const QString xls = write("old.xls", "not really a workbook");

    session.load(openDocument("Name\nAnn Lee\n", u"kept.csv"), *host.key);
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
    // Taken once the first file is loaded. The same pointer after each failure shows that the page
    // was kept and not built again.
    QWidget* page = view.page();
    for (const QString& path : {missing, fifo, folder, huge, xls}) {
        SCOPED_TRACE(path.toStdString());
        session.openFile(path, *host.key);
        ASSERT_TRUE(settled());
        ASSERT_TRUE(session.error().has_value());
        // The old workbook format gets a sentence of its own. The other messages open with the
        // file's name in quotes, such as “gone.csv” or “folder”.
        if (path == xls)
            EXPECT_EQ(*session.error(),
                      "Older .xls workbooks need saving as .xlsx or CSV first (File › Save As in Excel).");
        else EXPECT_TRUE(session.error()->startsWith(QStringLiteral("“%1”").arg(QFileInfo(path).fileName())));
        ASSERT_NE(view.alert(), nullptr);
        EXPECT_EQ(view.alert()->text(), "The file couldn’t be opened");
        EXPECT_EQ(view.alert()->informativeText(), *session.error());
        EXPECT_EQ(view.page(), page);
        EXPECT_EQ(session.step(), Step::columns);
        EXPECT_EQ(session.file()->fileName, u"kept.csv");
        // Dismissing clears the error; the same failure again shows the alert again.
        view.alert()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(waitFor([&] { return !session.error(); }));
        session.openFile(path, *host.key);
        ASSERT_TRUE(settled());
        ASSERT_TRUE(waitFor([&] { return view.alert() != nullptr; }));
        view.alert()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(waitFor([&] { return !session.error(); }));
    }
}

TEST_F(Intake, PDFsAreKnownByNameOrBytes) {
    // The first pair is a PDF by name alone, in capitals and with CSV text inside. The second is
    // one by its first bytes alone, under a .csv name.
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"X.PDF", "Name\nAnn Lee\n"},
                                      std::pair<std::string, std::string>{"a.csv", "%PDF-1.7\n"}}) {
        SCOPED_TRACE(name);
        session.openFile(write(name, bytes), *host.key);
        ASSERT_TRUE(settled());
        // Nothing opens the gate during this test, so the read is still under way here. The reset
        // below stops it, and the fixture's destructor lets the held reader run out.
        EXPECT_TRUE(session.opening().has_value());
        EXPECT_NE(session.pdfProgress(), nullptr);
        EXPECT_NE(qobject_cast<PDFOpening*>(view.page()), nullptr);  // the progress replaces the start screen
        session.reset();
        EXPECT_EQ(view.dropZone() != nullptr, true);
    }
}

TEST_F(Intake, AFailedReadBringsTheStartBackWithTheAlertAndStopShowsNone) {
    failRead = true;
    session.openFile(write("locked.pdf", "%PDF-1.7\n"), *host.key);
    ASSERT_TRUE(settled());
    ASSERT_NE(qobject_cast<PDFOpening*>(view.page()), nullptr);
    // Until this permit arrives the read is held, which is what lets the check above find the
    // progress page. After it the reader throws the password failure.
    gate.release();
    ASSERT_TRUE(waitFor([&] { return session.error().has_value(); }));
    EXPECT_NE(view.dropZone(), nullptr);
    ASSERT_NE(view.alert(), nullptr);
    view.alert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitFor([&] { return !session.error(); }));

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    session.openFile(write("other.pdf", "%PDF-1.7\n"), *host.key);
    ASSERT_TRUE(settled());
    auto* opening = qobject_cast<PDFOpening*>(view.page());
    ASSERT_NE(opening, nullptr);
    QTest::keyClick(opening, Qt::Key_Escape);
    // The start screen is back as soon as the key has been handled, although the reader is still
    // held at the gate.
    EXPECT_NE(view.dropZone(), nullptr);
    // failRead is still set, but the reader meets the cancellation first, and that must end
    // without an alert. Draining the pool and waiting a moment give a stray error time to surface.
    gate.release();
    pool.waitForDone();
    QTest::qWait(30);
    EXPECT_FALSE(session.error().has_value());
    EXPECT_EQ(view.alert(), nullptr);
}

TEST_F(Intake, ReturnOnTheStartScreenOpensTheChooser) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    view.dropZone()->setFocus();
    QTest::keyClick(view.dropZone(), Qt::Key_Return);
    // The fake host records the request, so the chooser's title and filters can be read from it
    // without a dialog.
    ASSERT_EQ(host.files.opens.size(), 1u);
    EXPECT_EQ(host.files.opens[0].title, "Choose a CSV, Excel (.xlsx), Word (.docx) or PDF file.");
    ASSERT_GE(host.files.opens[0].nameFilters.size(), 2);
    EXPECT_TRUE(host.files.opens[0].nameFilters[1].startsWith("PDF"));
    EXPECT_EQ(session.step(), Step::start);  // cancelled: nothing happens
    EXPECT_FALSE(session.working());
}

TEST_F(Intake, APageStartsAfreshEachTimeItIsEntered) {
    session.load(openDocument(test::customersCSV(5), u"clients.csv"), *host.key);
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
    auto* columns = qobject_cast<ColumnsStep*>(view.page());
    ASSERT_NE(columns, nullptr);
    // Moved away from its default, so that finding it checked again later proves a fresh page.
    columns->standInsSwitch()->setChecked(false);
    session.setStep(Step::review);
    session.setStep(Step::columns);
    // The page is looked up again because leaving a step and coming back builds a new one; the
    // earlier pointer must not be used after that.
    columns = qobject_cast<ColumnsStep*>(view.page());
    ASSERT_NE(columns, nullptr);
    EXPECT_TRUE(columns->standInsSwitch()->isChecked());

    // The review page's term field and kind start over too.
    session.setStep(Step::review);
    // The fields are found by object name, so renaming "term" or "termKind" in the review page
    // makes this test fail, not the build.
    auto* term = view.page()->findChild<QLineEdit*>(QStringLiteral("term"));
    ASSERT_NE(term, nullptr);
    term->setText(QStringLiteral("Bubba"));
    view.page()->findChild<QComboBox*>(QStringLiteral("termKind"))->setCurrentIndex(2);
    session.setStep(Step::columns);
    session.setStep(Step::review);
    term = view.page()->findChild<QLineEdit*>(QStringLiteral("term"));
    ASSERT_NE(term, nullptr);
    EXPECT_TRUE(term->text().isEmpty());
    EXPECT_EQ(view.page()->findChild<QComboBox*>(QStringLiteral("termKind"))->currentIndex(), 0);
}

}  // namespace
}  // namespace corvane
