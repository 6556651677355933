#pragma once
// Shared by the page-text and rendering layers: opening a rewritten copy with poppler.

#include <memory>
#include <string>

namespace poppler { class document; }

namespace tavrel::pdf {

// Opens file bytes with poppler, whose messages are silenced; none when poppler cannot read them.
std::unique_ptr<poppler::document> openWithPoppler(std::string bytes);

}  // namespace tavrel::pdf
