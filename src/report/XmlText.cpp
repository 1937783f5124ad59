#include "report/XmlText.h"

#include "platform/Utf8.h"

std::string XmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break; // also keeps "]]>" out of the text
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        case '\r': out += "&#13;"; break; // a raw one would be read back as a line feed
        default:
            if (c < 0x20)
                AppendUtf8(out, 0x2400 + c); // U+2400..U+241F show the control by name
            else if (c == 0x7F)
                AppendUtf8(out, 0x2421);
            else if (c == 0xFFFE || c == 0xFFFF)
                AppendUtf8(out, ReplacementCharacter);
            else
                AppendUtf8(out, c);
        }
    }
    return out;
}
