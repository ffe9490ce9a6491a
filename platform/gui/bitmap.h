#pragma once

#include <atomic>

#include "platform/gui/pixel_buffer.h"

namespace kit {

// Shared ownership the old-fashioned way: an object starts with one reference (its
// creator's); remember adds one, forget drops one and deletes the object at zero.
// The count is atomic, but the objects themselves are used by one UI thread.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { count_.fetch_add(1, std::memory_order_relaxed); }
    void forget() {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int getNbReference() const { return count_.load(std::memory_order_relaxed); }

protected:
    virtual ~CReferenceCounter() = default;

private:
    std::atomic<int> count_{1};
};

// An image decoded from a registered bitmap resource (see bitmap_resources.h).
// An id that is not registered, or bytes that are not a PNG, give a 0 × 0 bitmap
// and no report: controls using it simply get empty rectangles. Made, drawn and
// forgotten on the UI thread.
class CBitmap : public CReferenceCounter {
public:
    explicit CBitmap(int resourceId);
    explicit CBitmap(PixelBuffer pixels);  // for images made in code

    int getResourceId() const { return resourceId_; }
    int getWidth() const { return pixels_.width(); }
    int getHeight() const { return pixels_.height(); }
    const PixelBuffer& pixels() const { return pixels_; }

    // Live CBitmap objects in the process: lets tests prove every image is released.
    static int liveCount();

protected:
    ~CBitmap() override;

private:
    int resourceId_ = -1;
    PixelBuffer pixels_;
};

}  // namespace kit
