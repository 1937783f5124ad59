// The credentials file: an accepted file is one "user:password" line, read back whole; a
// refused one says why without quoting what the file holds.

#include "FuzzProperty.h"
#include "publish/Credentials.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string contents(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<TCredentials> credentials = ParseCredentials(contents, error);
    if (!credentials) {
        Require(!error.empty(), "a refused file says why");
        // A fixed text, so nothing of what the file holds (a password) can reach it.
        Require(error == "must hold one line user:password" || error == "must hold one line user:password (no ':' found)"
                    || error == "has no user name before the ':'",
                "an error never quotes the file");
        return 0;
    }
    Require(!credentials->User.empty() && credentials->User.find(':') == std::string::npos,
            "the user name is what stands before the first ':'");
    const std::string line = credentials->User + ":" + credentials->Password;
    Require(contents == line || contents == line + "\n" || contents == line + "\r\n",
            "the file is that one line and at most a line break");
    return 0;
}
