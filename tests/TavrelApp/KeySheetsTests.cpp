/*
 * Drives the key sheets and their passphrase field as a user would, with typed text, clicks and
 * the Return and Escape keys, then checks the widgets and the model behind them. The field has a
 * test of its own; the sheet tests put their keys in the folder before makeModel and queue a
 * dialog answer before confirming an export. Confirming with a passphrase starts a derivation that
 * goes on after the click returns, so those tests wait for the sheet to close, for the key to
 * appear or for the thread pool to finish.
 */
#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/KeySheets.hpp"
#include "TavrelApp/RevealableSecureField.hpp"
#include "support/ModelFixture.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::test {
namespace {

using tavrel::KeyFile;

// Changes the edit directly instead of sending key events, so it also works on a sheet that was
// never shown and has no focus.
void typeInto(RevealableSecureField* field, const QString& text) {
    field->edit()->clear();
    field->edit()->insert(text);
}

// ---- The passphrase field ----

TEST(RevealableSecureFieldTest, SwitchesTheSameEditSoTypingGoesOnWhereItWas) {
    QWidget window;
    auto* field = new RevealableSecureField(QStringLiteral("Passphrase"), QStringLiteral("password"), &window);
    // A second place for the focus, moved down so that it doesn't cover the field.
    auto* other = new QLineEdit(&window);
    other->move(0, 60);
    window.show();
    // Keyboard focus depends on an active window; without one, the hasFocus checks below would
    // mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->revealButton()->toolTip(), "Show password");
    EXPECT_EQ(field->revealButton()->accessibleName(), "Show password");
    EXPECT_EQ(field->edit()->accessibleName(), "Passphrase");

    field->focusField();
    QTest::keyClicks(field->edit(), "abc");
    QTest::mouseClick(field->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(field->revealed());
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->revealButton()->toolTip(), "Hide password");
    EXPECT_TRUE(field->edit()->hasFocus());
    // Types into whatever holds the focus. "def" joins "abc" only if the click left the focus and
    // the cursor where they were.
    QTest::keyClicks(QApplication::focusWidget(), "def");
    EXPECT_EQ(field->text(), "abcdef");
    // QLineEdit drops these two hints when its echo mode becomes Normal, so the field has to put
    // them back after revealing the text.
    EXPECT_TRUE(field->edit()->inputMethodHints() & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(field->edit()->inputMethodHints() & Qt::ImhSensitiveData);

    // With the focus elsewhere, hiding the text must not pull it back to the field.
    other->setFocus();
    QTest::mouseClick(field->revealButton(), Qt::LeftButton);
    EXPECT_EQ(field->edit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(field->text(), "abcdef");
}

// ---- The sheets ----

class KeySheets : public ModelFixture {};

TEST_F(KeySheets, PassphraseChecksBlockConfirmingAndShowOnlyOnceSomethingIsTyped) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    AppModel& m = makeModel();
    // The same words in two spellings: here è is the single code point 00E8, below it is e
    // followed by the combining accent 0300. A plain comparison calls them different, but a user
    // who typed both sees no difference, so the sheets have to accept them as equal.
    const QString precomposed = QStringLiteral("Cr\u00E8me br\u00FBl\u00E9e 7");
    const QString decomposed = QStringLiteral("Cre\u0300me bru\u0302le\u0301e 7");
    ASSERT_NE(precomposed, decomposed);
    struct Case {
        const char* what;
        bool usePassphrase;
        QString passphrase, confirm;
        std::optional<QString> message;
    };
    // The rows also fix the order of the checks. "abcdefg" has 7 characters, so it gets the length
    // message even when the confirmation differs; "abcabcabc" has 9 and fails for its lack of
    // variety.
    const std::vector<Case> cases = {
        {"nothing typed", true, "", "", std::nullopt},
        {"too short", true, "abcdefg", "abcdefg", QStringLiteral("Use at least 8 characters.")},
        {"too plain", true, "abcabcabc", "abcabcabc", QStringLiteral("Use a passphrase with more variety.")},
        {"short and different", true, "abcdefg", "x", QStringLiteral("Use at least 8 characters.")},
        {"no confirmation", true, "correct horse", "", QStringLiteral("The passphrases don’t match.")},
        {"another confirmation", true, "correct horse", "correct house", QStringLiteral("The passphrases don’t match.")},
        {"canonically equal", true, precomposed, decomposed, std::nullopt},
        {"the keyring, after a weak passphrase", false, "abc", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewKeySheet made(m);
        // Chosen before typing even in the keyring row, which then switches back with a weak
        // passphrase already in the field.
        made.passphraseOption()->setChecked(true);
        typeInto(made.passphraseField(), c.passphrase);
        typeInto(made.confirmField(), c.confirm);
        if (!c.usePassphrase) made.keyringOption()->setChecked(true);
        ExportSheet exported(m, ring.id());
        typeInto(exported.passphraseField(), c.passphrase);
        typeInto(exported.confirmField(), c.confirm);

        // An empty passphrase blocks the button without a message, so the user isn't scolded
        // before typing. With the keyring chosen, the passphrase doesn't matter and nothing is
        // blocked.
        const bool blocked = c.usePassphrase && (c.message || c.passphrase.isEmpty());
        EXPECT_EQ(made.confirmButton()->isEnabled(), !blocked);
        // The sheets are never shown here, so isVisible would be false throughout; isVisibleTo
        // tells whether the label would appear along with its sheet.
        EXPECT_EQ(made.problemLabel()->isVisibleTo(&made), c.message.has_value());
        if (c.message) {
            EXPECT_EQ(made.problemLabel()->text(), *c.message);
            EXPECT_EQ(made.problemLabel()->palette().color(QPalette::WindowText), cautionColor(made.palette()));
        }
        if (c.usePassphrase) {
            EXPECT_EQ(exported.confirmButton()->isEnabled(), !blocked);
            EXPECT_EQ(exported.problemLabel()->isVisibleTo(&exported), c.message.has_value());
            if (c.message) {
                EXPECT_EQ(exported.problemLabel()->text(), *c.message);
            }
        } else {
            // Back on the keyring: the items hide and keep their text.
            EXPECT_FALSE(made.passphraseField()->isVisibleTo(&made));
            EXPECT_EQ(made.passphraseField()->text(), c.passphrase);
            // Returning to the passphrase brings back the kept "abc", and with it the message and
            // the blocked button.
            made.passphraseOption()->setChecked(true);
            EXPECT_TRUE(made.problemLabel()->isVisibleTo(&made));
            EXPECT_FALSE(made.confirmButton()->isEnabled());
        }
    }
}

TEST_F(KeySheets, ReturnConfirmsOnlyWhenEnabledAndEscapeLeavesTheModelAlone) {
    const KeyFile ring = addKeyringKey(u"Clients", 1);
    AppModel& m = makeModel();
    {
        RenameSheet sheet(m, ring.id());
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_EQ(sheet.nameField()->text(), "Clients");
        // Blank characters alone don't count as a name, so Return finds the button disabled and
        // both the sheet and the key stay as they are.
        sheet.nameField()->setText(QStringLiteral(" \t "));
        EXPECT_FALSE(sheet.confirmButton()->isEnabled());
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(m.openKey(ring.id())->name(), u"Clients");
        sheet.nameField()->setText(QStringLiteral("  Q3  "));
        QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(m.openKey(ring.id())->name(), u"Clients");
    }
    {
        RenameSheet sheet(m, ring.id());
        sheet.show();
        sheet.nameField()->setText(QStringLiteral("  Q3  "));
        // Here Return confirms. The name keeps its outer spaces, in the open key and in the saved
        // file alike.
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(m.openKey(ring.id())->name(), u"  Q3  ");
        EXPECT_EQ(KeyFile::read(readFile(pathOf(ring.id()))).name(), u"  Q3  ");
    }
    {
        // A locked key has no name to offer, so the field starts empty and renaming is blocked.
        m.lock(ring.id());
        RenameSheet sheet(m, ring.id());
        EXPECT_EQ(sheet.nameField()->text(), "");
        EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    }
    {
        // A keyring key with an empty name: Return makes "Untitled Key".
        NewKeySheet sheet(m);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // Taken before Return, because the check is for exactly one key more.
        const auto before = m.keys().size();
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 10000));
        ASSERT_EQ(m.keys().size(), before + 1);
        EXPECT_EQ(m.selectedFile()->name(), u"Untitled Key");
    }
}

TEST_F(KeySheets, MakingWithAPassphraseWorksBesideTheWindowAndCancelStillMakesTheKey) {
    AppModel& m = makeModel();
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "waited for");
        auto sheet = std::make_unique<NewKeySheet>(m);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        sheet->nameField()->setText(cancel ? QStringLiteral("Second") : QStringLiteral("First"));
        sheet->passphraseOption()->setChecked(true);
        typeInto(sheet->passphraseField(), QStringLiteral("correct horse"));
        typeInto(sheet->confirmField(), QStringLiteral("correct horse"));
        ASSERT_TRUE(sheet->confirmButton()->isEnabled());
        // Read in each round, since the second starts with the key that the first one made.
        const auto before = m.keys().size();
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // The click has returned while the derivation runs. The sheet stays up with its spinner,
        // and the disabled button keeps a second click from making another key.
        EXPECT_TRUE(sheet->working());
        EXPECT_TRUE(sheet->spinner()->isVisible());
        EXPECT_FALSE(sheet->confirmButton()->isEnabled());
        EXPECT_TRUE(sheet->isVisible());
        if (cancel) {
            // Cancelling closes the sheet and clears the passphrase, but the key is still made.
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            EXPECT_FALSE(sheet->isVisible());
            EXPECT_TRUE(sheet->passphraseField()->text().isEmpty());
            sheet.reset();  // the window lets a closed sheet go at once
        }
        // In the cancelled round the sheet is already destroyed here. The key arrives all the
        // same, so the rest of the work can't depend on the sheet.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.keys().size() == before + 1; }, 120000));
        EXPECT_EQ(m.selectedFile()->name(), cancel ? u"Second" : u"First");
        EXPECT_TRUE(m.selectedFile()->protection().isPassphrase());
        EXPECT_NE(m.openKey(), nullptr);
        if (!cancel) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 10000));
            EXPECT_FALSE(sheet->working());
        }
    }
}

TEST_F(KeySheets, CancellingAnExportDuringItsDerivationAsksForNoPlace) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    AppModel& m = makeModel();
    // An answer is queued on purpose: if the dialog were asked after all, the export would go
    // through and leave a file for the checks below to find.
    prompter.answers.push_back(qpath(home.path() / "copy.tavrelkey"));
    ExportSheet sheet(m, ring.id());
    sheet.show();
    typeInto(sheet.passphraseField(), QStringLiteral("correct horse"));
    typeInto(sheet.confirmField(), QStringLiteral("correct horse"));
    QTest::mouseClick(sheet.confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.working());
    // Unlike making a key, which goes on after Cancel, an export given up here has to stop before
    // it asks for a place.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    // The derivation ends and its continuation runs.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
    // waitForDone doesn't turn the event loop, so what the derivation queued for the main thread
    // gets to run here.
    QTest::qWait(50);
    EXPECT_TRUE(prompter.saves.empty());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "copy.tavrelkey"));
    EXPECT_FALSE(m.problem().has_value());
}

TEST_F(KeySheets, ExportingWritesTheCopyAndClosesTheSheet) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    AppModel& m = makeModel();
    const auto target = home.path() / "copy.tavrelkey";
    prompter.answers.push_back(qpath(target));
    ExportSheet sheet(m, ring.id());
    sheet.show();
    typeInto(sheet.passphraseField(), QStringLiteral("correct horse"));
    typeInto(sheet.confirmField(), QStringLiteral("correct horse"));
    // Return in the last field confirms just as the button would.
    QTest::keyClick(sheet.confirmField()->edit(), Qt::Key_Return);
    // The sheet closes by itself once the export is over, so the copy can be read right after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 120000));
    ASSERT_EQ(prompter.saves.size(), 1u);
    const KeyFile copy = KeyFile::read(readFile(target));
    EXPECT_TRUE(copy.protection().isPassphrase());
    EXPECT_EQ(copy.id(), ring.id());
}

}  // namespace
}  // namespace corvane::test
