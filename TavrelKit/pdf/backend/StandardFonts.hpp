#pragma once
// Glyph advances of the 14 standard PDF fonts (and their common Arial, Times New Roman and Courier
// New aliases), measured with FreeType on the metric-compatible URW base-35 fonts.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::pdf {

class StandardFont {
public:
    // The font for a PDF "BaseFont" name as written; an unknown name gets Helvetica's font.
    // None when the font file cannot be loaded (fonts-urw-base35 missing).
    static std::shared_ptr<const StandardFont> named(std::string_view baseFont);

    // The URW font file that serves the name, such as "NimbusSans-Regular".
    const std::string& fontName() const { return fontName_; }
    // The sum of the glyph advances of `text` at size 1000; none when some character has no glyph.
    std::optional<double> advance(std::u16string_view text) const;

    struct Face;
    StandardFont(std::string fontName, std::shared_ptr<Face> face) : fontName_(std::move(fontName)), face_(std::move(face)) {}

private:
    std::string fontName_;
    std::shared_ptr<Face> face_;
};

}  // namespace tavrel::pdf
