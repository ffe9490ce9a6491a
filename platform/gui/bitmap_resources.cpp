/*
 * Keeps a mutex-guarded map from id to PNG bytes, filled by registration and read when a bitmap is
 * decoded.
 */
#include "platform/gui/bitmap_resources.h"

#include <map>
#include <mutex>

namespace kit {

namespace {
struct Table {
    std::mutex mutex;
    std::map<int, BitmapResource> entries;
};
// Built on first call, so registration may run during static initialisation.
Table& table() {
    static Table t;
    return t;
}
}  // namespace

void registerBitmapResource(int id, const std::uint8_t* png, std::size_t size) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries[id] = BitmapResource{png, png ? size : 0};
}

void unregisterBitmapResource(int id) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.entries.erase(id);
}

BitmapResource findBitmapResource(int id) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(id);
    // Returned by value: nothing refers into the map after unlocking.
    return it == t.entries.end() ? BitmapResource{} : it->second;
}

}  // namespace kit
