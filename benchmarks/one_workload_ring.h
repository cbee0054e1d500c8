#pragma once
// The workload ring of the benchmarks that drive the State alone: one workload in every slot,
// handed to no thread. Nothing the benchmarks run hands a workload over or waits for one.
#include <cstdint>
#include <memory>

#include "ulvo/queue_rings.h"
#include "ulvo/workload.h"

namespace korvel_bench {

class OneWorkloadRing final : public Ulvo::WorkloadRing {
public:
    uint32_t writeCursor() const override {
        return 0;
    }
    Ulvo::Workload& workload(uint32_t) override {
        return *slot;
    }
    void advanceToNextWorkload() override {}
    uint32_t previousWorkloadIndex() const override {
        return 0;
    }
    void submitWorkload() override {}
    void waitForWorkloadId(uint64_t) override {}
    void waitForIdle() override {}

    std::unique_ptr<Ulvo::Workload> slot = std::make_unique<Ulvo::Workload>();
};

}  // namespace korvel_bench
