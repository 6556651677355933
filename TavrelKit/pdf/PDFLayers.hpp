#pragma once
// Optional content (layers): which groups the document's default view configuration shows, read
// once per document, and whether the content of an optional-content dictionary shows.

#include <unordered_set>

#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace tavrel {

class PDFLayers {
public:
    enum class Shown { yes, no, unknown };

    // No optional content: everything shows.
    PDFLayers() = default;
    // Reads the catalog's default configuration. Never fails.
    explicit PDFLayers(const pdf::Document& document);
    // From a catalog dictionary (the part of the document this reads).
    static PDFLayers fromCatalog(const pdf::Object& catalog);

    // Whether content marked with a group or membership dictionary shows.
    Shown shown(const pdf::Object& dictionary) const;

    bool any() const { return any_; }
    bool baseOff() const { return baseOff_; }

private:
    using IDSet = std::unordered_set<pdf::Object::ID, pdf::ObjectIDHash>;
    bool isOn(const pdf::Object::ID& group) const;

    IDSet off_;
    IDSet on_;
    bool baseOff_ = false;
    bool any_ = false;
};

}  // namespace tavrel
