// The broker URL: an accepted URL has a host and a port and reads back the same from the
// text the program writes for it; a refused one always says why.

#include "FuzzProperty.h"
#include "publish/BrokerUrl.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<TBrokerUrl> url = ParseBrokerUrl(text, error);
    if (!url) {
        Require(!error.empty(), "a refused URL says why");
        return 0;
    }
    Require(!url->Host.empty() && url->Port != 0, "an accepted URL has a host and a port");
    std::string again;
    Require(ParseBrokerUrl(BrokerUrlText(*url), again) == url, "the written URL reads back the same");
    return 0;
}
