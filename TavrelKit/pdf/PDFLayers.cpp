/*
 * Reads which optional-content groups the catalog's default configuration turns off or on, and
 * answers from that whether marked content shows. fromCatalog gathers the group identities into
 * two sets plus a base state, and a document constructed directly goes through it too. shown then
 * only reads these, so its answers stay the same for the life of the object. A missing dictionary
 * on the way means "shows" rather than an error.
 */
#include "TavrelKit/pdf/PDFLayers.hpp"

namespace tavrel {

PDFLayers::PDFLayers(const pdf::Document& document) : PDFLayers(fromCatalog(document.catalog())) {}

PDFLayers PDFLayers::fromCatalog(const pdf::Object& catalog) {
    PDFLayers layers;
    // Without this entry any_ stays false and shown answers yes at once, whatever it is given.
    const std::optional<pdf::Object> properties = catalog.get("OCProperties").dictionary();
    if (!properties) return layers;
    layers.any_ = true;
    const std::optional<pdf::Object> config = properties->get("D").dictionary();
    if (!config) return layers;

    // Any other base state, a missing one included, counts as on.
    layers.baseOff_ = config->get("BaseState").isName("OFF");
    // A group listed in both arrays lands in both sets; it is off, because off_ is tested first.
    for (const pdf::Object& g : config->get("OFF").elements())
        if (g.isDictionary()) layers.off_.insert(g.identity());
    for (const pdf::Object& g : config->get("ON").elements())
        if (g.isDictionary()) layers.on_.insert(g.identity());

    // View usage settings override the ON and OFF arrays.
    for (const pdf::Object& entry : config->get("AS").elements()) {
        // Entries for other events, such as printing, do not touch the sets.
        if (!entry.isDictionary() || !entry.get("Event").isName("View")) continue;
        for (const pdf::Object& g : entry.get("OCGs").elements()) {
            if (!g.isDictionary()) continue;
            const auto usage = g.get("Usage").dictionary();
            if (!usage) continue;
            const auto view = usage->get("View").dictionary();
            if (!view) continue;
            const auto state = view->get("ViewState").name();
            if (!state) continue;
            const pdf::Object::ID id = g.identity();
            // The identity must leave the opposite set: an ON that stayed in off_ would have no
            // effect. Any name but OFF counts as on.
            if (*state == "OFF") {
                layers.off_.insert(id);
                layers.on_.erase(id);
            } else {
                layers.on_.insert(id);
                layers.off_.erase(id);
            }
        }
    }
    return layers;
}

bool PDFLayers::isOn(const pdf::Object::ID& group) const {
    return !off_.count(group) && (on_.count(group) || !baseOff_);
}

PDFLayers::Shown PDFLayers::shown(const pdf::Object& object) const {
    if (!any_) return Shown::yes;
    const std::optional<pdf::Object> dict = object.dictionary();
    if (!dict) return Shown::yes;
    if (dict->get("Type").isName("OCMD")) {
        // A visibility expression is not evaluated, so the answer stays open instead of falling
        // back to the groups.
        if (!dict->get("VE").isNull()) return Shown::unknown;
        std::vector<pdf::Object::ID> groups;
        const pdf::Object ocgs = dict->get("OCGs");
        if (ocgs.isArray()) {
            for (const pdf::Object& g : ocgs.elements())
                if (g.isDictionary()) groups.push_back(g.identity());
        } else if (ocgs.isDictionary() || ocgs.isStream()) {
            groups.push_back(ocgs.identity());
        }
        if (groups.empty()) return Shown::yes;
        std::size_t on = 0;
        for (const auto& g : groups) on += isOn(g) ? 1 : 0;
        // With two groups of which one is on, AnyOn and AnyOff show the content (1 > 0, 1 < 2),
        // AllOn and AllOff do not. An unknown policy works as AnyOn.
        const std::string policy = dict->get("P").name().value_or("AnyOn");
        bool shows;
        if (policy == "AllOn") shows = on == groups.size();
        else if (policy == "AnyOff") shows = on < groups.size();
        else if (policy == "AllOff") shows = on == 0;
        else shows = on > 0;
        return shows ? Shown::yes : Shown::no;
    }
    const pdf::Object::ID id = object.identity();
    if (off_.count(id)) return Shown::no;
    if (baseOff_ && !on_.count(id)) return Shown::no;
    return Shown::yes;
}

}  // namespace tavrel
