#pragma once

#include <string>
#include <string_view>

// UTF-8 text made safe for XML 1.0 content and attribute values: the five markup characters
// become references, so no text can add markup; characters XML 1.0 cannot carry (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF) become their
// visible Control Pictures sign or U+FFFD; bytes that are not UTF-8 become U+FFFD.
std::string XmlEscaped(std::string_view text);
