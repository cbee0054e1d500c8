#pragma once
// An owning reference to a Direct3D 12 object: released when the pointer is reset, replaced or
// destroyed. Objects arrive with one reference already counted (through put()).
#include <utility>

namespace vantle {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() {
        reset();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* get() const {
        return object_;
    }
    T* operator->() const {
        return object_;
    }
    explicit operator bool() const {
        return object_ != nullptr;
    }

    // Releases the held object and hands out the slot for a creation call to fill.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&object_);
    }

    void reset() {
        if (object_ != nullptr) {
            std::exchange(object_, nullptr)->Release();
        }
    }

private:
    T* object_ = nullptr;
};

}  // namespace vantle
