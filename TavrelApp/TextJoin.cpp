/*
 * Joins paragraphs into one text; the UTF-16 overload converts its list and hands it to the
 * QStringList one, so a single filter serves both.
 */
#include "TavrelApp/TextJoin.hpp"

namespace corvane {

QString joinParagraphs(const QStringList& paragraphs) {
    QStringList kept;
    kept.reserve(paragraphs.size());
    // Just zero-length strings drop out; a paragraph of spaces stays.
    for (const QString& paragraph : paragraphs)
        if (!paragraph.isEmpty()) kept << paragraph;
    return kept.join(QStringLiteral("\n\n"));
}

QString joinParagraphs(const std::vector<std::u16string>& paragraphs) {
    QStringList list;
    list.reserve(qsizetype(paragraphs.size()));
    for (const std::u16string& paragraph : paragraphs) list << QString::fromStdU16String(paragraph);
    return joinParagraphs(list);
}

}  // namespace corvane
