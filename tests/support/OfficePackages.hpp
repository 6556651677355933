#pragma once
// Workbooks and Word documents built part by part, for suites that need a package a fixture
// cannot show: a missing part, an odd order, a prefix, a damaged sheet.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test::ooxml {

using Parts = std::vector<std::pair<std::string, std::string>>;  // (path, bytes) in package order

extern const char* const spreadsheetNS;
extern const char* const relationshipsNS;

// The parts zipped in the given order.
std::string package(const Parts& parts);

// ---- Workbooks
// [Content_Types].xml naming the workbook, sheet1 and the shared strings.
std::string workbookContentTypes();
// _rels/.rels pointing at the main part.
std::string packageRels(const std::string& target = "xl/workbook.xml");
// xl/_rels/workbook.xml.rels: (id, target) pairs; a target naming sharedStrings gets that type.
std::string workbookRels(const std::vector<std::pair<std::string, std::string>>& idTargets);
// xl/workbook.xml with (name, relationship id) sheets, elements under `prefix` when given.
std::string workbookPart(const std::vector<std::pair<std::string, std::string>>& nameIds, const std::string& prefix = "");
std::string sheetPart(const std::string& sheetData);
std::string sharedPart(const std::vector<std::string>& items, const std::string& attributes = "");
// A whole workbook of one sheet "Sheet1" and, when given, a shared-strings part.
std::string oneSheetBook(const std::string& sheetData, const std::optional<std::string>& shared = std::nullopt);

// ---- Word documents
// word/document.xml (and a header part) around body XML, with the w:, a: and r: namespaces.
std::string documentPart(const std::string& body);
std::string headerPart(const std::string& body);
// A whole Word document: content types, relationships and the document part.
std::string wordDocument(const std::string& body);

}  // namespace corvane::test::ooxml
