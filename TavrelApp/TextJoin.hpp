#pragma once
// The one joiner of a document's copied text: paragraphs apart by a blank line, empty ones left
// out. The PDF text swap and the done step's "Copy Text" both write it.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace corvane {

QString joinParagraphs(const QStringList& paragraphs);
QString joinParagraphs(const std::vector<std::u16string>& paragraphs);

}  // namespace corvane
