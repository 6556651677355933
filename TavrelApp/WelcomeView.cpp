/*
 * Builds the start screen once, in the constructor: icon, title, description, three steps and two
 * buttons. The buttons act directly on AppModel, so the view stores no reference to it. The step
 * marks are what this class redraws later: the constructor collects each label with its symbol
 * name in symbols_, and paintSymbols works from that list, first at the end of construction and
 * again when the palette changes.
 */
#include "TavrelApp/WelcomeView.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/ShellIcons.hpp"
#include "TavrelApp/ShellStyle.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

WelcomeView::WelcomeView(AppModel& app, QWidget* parent)
    : QWidget(parent), import_(new QPushButton(QStringLiteral("Import Key…"), this)),
      newKey_(new QPushButton(QStringLiteral("New Key…"), this)) {
    QVBoxLayout* stack = makeCentredColumn(this, 560, 18, 40);

    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon().pixmap(96, 96));
    icon->setFixedSize(96, 96);
    // QIcon may return a pixmap smaller than the size asked for; scaling makes it fill the 96 by
    // 96 label.
    icon->setScaledContents(true);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* title = makeTitle(QStringLiteral("Share spreadsheets with stand-ins"), ShellText::largeTitle, this);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    stack->addWidget(title);

    auto* description = makeSecondaryText(
        QStringLiteral("Corvane swaps names, emails, phone numbers and addresses in a CSV, Excel or Word file for "
                       "realistic stand-ins before you send it to a contractor or an AI, and puts the real values "
                       "back when it returns."),
        this);
    description->setAlignment(Qt::AlignHCenter);
    stack->addWidget(description);

    auto* steps = new QWidget(this);
    auto* stepStack = new QVBoxLayout(steps);
    stepStack->setSpacing(10);
    const std::pair<const char*, QString> rows[] = {
        {"key", QStringLiteral("Make a project key. It’s encrypted and stays on this computer.")},
        {"arrow.left.arrow.right", QStringLiteral("Swap a file. You review every value before anything is written.")},
        {"arrow.uturn.backward", QStringLiteral("Restore the file (even edited) or a pasted reply with the same key.")},
    };
    for (const auto& [symbol, text] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* mark = new QLabel(steps);
        mark->setFixedSize(20, 20);
        // The label stays blank here; paintSymbols fills it once the list is complete.
        symbols_.emplace_back(mark, QString::fromLatin1(symbol));
        auto* words = new QLabel(text, steps);
        words->setTextFormat(Qt::PlainText);
        words->setWordWrap(true);
        row->addWidget(mark, 0, Qt::AlignTop);
        // The text takes the width left beside the fixed 20-pixel mark and wraps within it, with
        // the mark level with its top.
        row->addWidget(words, 1);
        stepStack->addLayout(row);
    }
    // 520 wide within the 560 column.
    stepStack->setContentsMargins(20, 0, 20, 0);
    stack->addWidget(steps);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {import_, newKey_}) {
        applyTextStyle(button, ShellText::body);
        button->setMinimumHeight(32);
        button->setMinimumWidth(120);
        buttons->addWidget(button);
    }
    newKey_->setDefault(true);
    newKey_->setAutoDefault(true);
    stack->addLayout(buttons);
    // Centring the row keeps the buttons near their natural width instead of letting them stretch
    // across the column.
    stack->setAlignment(buttons, Qt::AlignHCenter);

    // The model is the connection's context and the lambda captures only it, not the view, so the
    // click's work doesn't depend on this widget's members.
    connect(import_, &QPushButton::clicked, &app, [&app] { app.importKey(); });
    connect(newKey_, &QPushButton::clicked, &app, [&app] { app.setSheet(AppModel::Sheet::newKey()); });
    // Must follow the loop above, since it draws only the labels already in symbols_.
    paintSymbols();
}

void WelcomeView::paintSymbols() {
    // The highlight colour is read afresh at each call and drawn into the pixmaps, which is why
    // changeEvent has to call this again.
    const QColor accent = palette().color(QPalette::Highlight);
    for (auto& [label, symbol] : symbols_) label->setPixmap(shellSymbol(symbol, accent, 20, devicePixelRatioF()));
}

void WelcomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintSymbols();
}

}  // namespace corvane
