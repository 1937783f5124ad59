/*
 * Escapes the characters a page would read as markup or as a line end while leaving the JSON value
 * unchanged, and cuts UTF-8 text to a byte limit at a character boundary.
 */
#include "lab/SafeJson.h"

std::string HtmlSafeJson(std::string_view json)
{
    std::string out;
    out.reserve(json.size() + json.size() / 16);
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80'
                 && (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t end = maxBytes;
    // With "aé" (61 C3 A9) and maxBytes 2, text[2] continues é, so end drops to 1 and the result
    // is "a".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end; // text[end] continues a character that started before the cut
    return std::string(text.substr(0, end));
}
