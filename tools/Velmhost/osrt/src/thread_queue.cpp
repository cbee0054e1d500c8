// Thread queues: singly linked lists of console thread records through their `next` field,
// in descending priority order, named by the console address of their head word. The run
// queue's head word is a host variable. All of them are touched only by the host thread that
// holds the processor, so none is locked.
#include "osrt/threads.h"
#include "recomp/memory.h"

namespace osrt {
namespace {

uint32_t run_queue_head = 0;

// A link word: a queue's head word or a thread's `next` field (at offset 0 of its record).
uint32_t load_link(const uint8_t* rdram, uint32_t word) {
    return word == run_queue ? run_queue_head : recomp::load_u32(rdram, word);
}

void store_link(uint8_t* rdram, uint32_t word, uint32_t thread) {
    if (word == run_queue) {
        run_queue_head = thread;
    } else {
        recomp::store_u32(rdram, word, thread);
    }
}

int32_t priority_of(const uint8_t* rdram, uint32_t thread) {
    return recomp::load_s32(rdram, thread + thread_record::priority);
}

}  // namespace

bool thread_queue_empty(uint8_t* rdram, uint32_t queue) {
    return load_link(rdram, queue) == 0;
}

uint32_t thread_queue_peek(uint8_t* rdram, uint32_t queue) {
    return load_link(rdram, queue);
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    uint32_t head = load_link(rdram, queue);
    store_link(rdram, queue, recomp::load_u32(rdram, head + thread_record::next));
    recomp::store_u32(rdram, head + thread_record::queue, 0);
    return head;
}

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    int32_t priority = priority_of(rdram, thread);
    uint32_t word = queue;
    for (uint32_t entry = load_link(rdram, word); entry != 0 && priority_of(rdram, entry) > priority;
         entry = load_link(rdram, word)) {
        word = entry + thread_record::next;
    }
    recomp::store_u32(rdram, thread + thread_record::next, load_link(rdram, word));
    recomp::store_u32(rdram, thread + thread_record::queue, queue);
    store_link(rdram, word, thread);
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t thread) {
    if (queue == 0) {
        return false;
    }
    for (uint32_t word = queue, entry = load_link(rdram, word); entry != 0;
         word = entry + thread_record::next, entry = load_link(rdram, word)) {
        if (entry == thread) {
            store_link(rdram, word, recomp::load_u32(rdram, thread + thread_record::next));
            return true;
        }
    }
    return false;
}

}  // namespace osrt
