#pragma once

#include <string>
#include <string_view>

// JSON that stays text wherever a page puts it: "<", ">" and "&" are written as \u003c,
// \u003e and \u0026, and U+2028 and U+2029 as \u2028 and \u2029. Outside strings a JSON
// document holds none of these, so the result reads back as the same value.
std::string HtmlSafeJson(std::string_view json);

// The first maxBytes of a UTF-8 text, cut before a character that would not fit whole.
std::string CutUtf8(std::string_view text, size_t maxBytes);
