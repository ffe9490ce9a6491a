/*
 * Numbers URIs for tests in the order they are first asked for and turns a number back into its
 * URI. The C callback structs carry this object's address as their handle, so calls through them
 * and direct calls share one numbering.
 */
#pragma once

// A host's URID map and unmap, as small as the tests need.

#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

namespace veltrane::testing {

class UridMap {
public:
    UridMap() {
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->id(uri); };
        unmap_.handle = this;
        unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*>(h)->uri(urid); };
    }
    // A copy's callback handles would still point at the source object.
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID id(const std::string& uri) {
        const auto found = ids_.find(uri);
        if (found != ids_.end()) return found->second;
        uris_.push_back(uri);
        // Ids start at 1, as LV2 reserves 0: the first URI is stored at uris_[0] and gets 1.
        return ids_[uri] = static_cast<LV2_URID>(uris_.size());
    }
    const char* uri(LV2_URID urid) const {
        return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map* map() { return &map_; }
    LV2_URID_Unmap* unmap() { return &unmap_; }

private:
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

}  // namespace veltrane::testing
