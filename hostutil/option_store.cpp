// The process-wide option store behind UTGetGlobalOption and UTSetGlobalOption. Values are
// opaque byte strings keyed by option number; one mutex keeps concurrent hosts consistent.
#include "pcxfilter/hostutil.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct OptionStore {
    std::mutex Lock;
    std::map<uint32_t, std::vector<uint8_t>> Values;
};

// A function-local static: built on first use, so no order-of-initialisation trap for hosts
// that set options from their own static constructors.
OptionStore& Store()
{
    static OptionStore store;
    return store;
}

} // namespace

extern "C" int32_t UTGetGlobalOption(uint32_t option, void* result, uint32_t* size)
{
    if (size == nullptr)
        return 1;
    OptionStore& store = Store();
    std::lock_guard<std::mutex> hold(store.Lock);
    const auto found = store.Values.find(option);
    if (found == store.Values.end())
        return 1;
    const std::vector<uint8_t>& value = found->second;
    const uint32_t copied = std::min<uint32_t>(*size, uint32_t(value.size()));
    if (result != nullptr && copied > 0)
        std::memcpy(result, value.data(), copied);
    *size = uint32_t(value.size());
    return 0;
}

extern "C" int32_t UTSetGlobalOption(uint32_t option, const void* value, uint32_t size)
{
    OptionStore& store = Store();
    std::lock_guard<std::mutex> hold(store.Lock);
    if (value == nullptr || size == 0) {
        store.Values.erase(option);
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(value);
    store.Values[option].assign(bytes, bytes + size);
    return 0;
}
