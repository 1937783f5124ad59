/*
 * Lowers only the first letter of strerror's text, so it reads mid-sentence.
 */
#include "board/ScpiTransport.h"

#include <cctype>
#include <cstring>

std::string ErrnoWords(int error)
{
    std::string words = std::strerror(error);
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}
