/*
 * Stands in for the ring's operations: the methods pass a WorkloadQueue-qualified operation name
 * to operationNotBuilt and do nothing else. They read and write no ring member themselves, and the
 * id given to waitForWorkloadId is ignored.
 */
#include "ulvo/queue_rings.h"

#include "ulvo/not_built.h"

namespace Ulvo {

// The workload queue's consumer side arrives with the queue itself.
void WorkloadRing::advanceToNextWorkload() {
    operationNotBuilt("Ulvo::WorkloadQueue::advanceToNextWorkload");
}
uint32_t WorkloadRing::previousWorkloadIndex() const {
    operationNotBuilt("Ulvo::WorkloadQueue::previousWorkloadIndex");
}
void WorkloadRing::submitWorkload() {
    operationNotBuilt("Ulvo::WorkloadQueue::submitWorkload");
}
void WorkloadRing::waitForWorkloadId(uint64_t) {
    operationNotBuilt("Ulvo::WorkloadQueue::waitForWorkloadId");
}
void WorkloadRing::waitForIdle() {
    operationNotBuilt("Ulvo::WorkloadQueue::waitForIdle");
}

}  // namespace Ulvo
