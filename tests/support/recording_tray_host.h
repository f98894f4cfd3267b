/*
 * Records what the code under test does to the tray, so that a test can compare it with an
 * expected list. Add, Change and Remove go through Record into one ordered list, while Notify
 * texts go to a second one. One mutex guards both lists and the readers return copies, so calls
 * may arrive on another thread while a test looks.
 */
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/tray/tray_host.h"

// Keeps every call in order; for tests of anything that changes the tray.
class RecordingTrayHost : public TrayHost {
public:
    struct Call {
        enum Kind { kAdd, kChange, kRemove } kind;
        uint32_t icon;  // 0 for kRemove
        std::string tip;
        bool operator==(const Call&) const = default;
    };

    void Add(uint32_t icon, const std::string& tip) override { Record({Call::kAdd, icon, tip}); }
    void Change(uint32_t icon, const std::string& tip) override { Record({Call::kChange, icon, tip}); }
    void Remove() override { Record({Call::kRemove, 0, std::string()}); }
    // Kept apart from the icon calls, so the order between a note and a Change is not recorded.
    void Notify(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.push_back(text);
    }
    std::vector<std::string> Notes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_;
    }

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The last call, or an empty kRemove when there was none.
    Call Last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.empty() ? Call{Call::kRemove, 0, std::string()} : calls_.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        notes_.clear();
    }

private:
    void Record(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::string> notes_;
};
