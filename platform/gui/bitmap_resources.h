#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

// The table of bitmap resources by id: PNG bytes that the user of the kit embeds
// in its library and registers once, before the first CBitmap is made from an id.
// The bytes are not copied and must stay valid (static data). Registering an id
// again replaces its entry. Any thread (the table is locked).
void registerBitmapResource(int id, const std::uint8_t* png, std::size_t size);
void unregisterBitmapResource(int id);

struct BitmapResource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};
// data is null when the id is not registered.
BitmapResource findBitmapResource(int id);

}  // namespace kit
