#pragma once

#include "TavrelKit/key/KeyFile.hpp"

#include <QLocale>
#include <QString>
#include <QStyledItemDelegate>

#include <cstdint>
#include <optional>

namespace corvane {

// One row of the key list: a key or lock symbol, the key's name and a detail line. Painted by
// this delegate from the item's roles, so a selected row takes the selection's colours.
class KeyRow final : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, detailRole, openRole };

    using QStyledItemDelegate::QStyledItemDelegate;

    // "Keyring" while locked; "1 value · Keyring", "12 values · Passphrase" while open.
    static QString detail(const tavrel::KeyFile& file, std::optional<int64_t> count, const QLocale& locale = QLocale());
    // "Clients, open, 1 value · Keyring".
    static QString accessibleName(const tavrel::KeyFile& file, bool open, const QString& detail);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace corvane
