// The workers of a piece pass and the writing in item order (see
// piece_pass.h).
#include "dump/piece_pass.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Spreads the items of a run over worker threads and merges their output into one file in item
// order, or makes them in turn on the caller's thread. piece_pass_run sets each worker going in
// make_items; batches pass through the worker's ring to write_in_order, which follows the next
// number of each item. One signal guards the ring counters, the passed flags, failed and done, and
// serves waits on both sides, so each wait retests its condition in a loop. piece_pass_start comes
// before the runs, piece_pass_end after them.
bool dropped(const PiecePass* pass, long long item)
{
    return pass->failed || pass->done || pass->passed[item] != 0;
}

// Under the signal: points the worker's output at its next batch once the
// ring has room, or at its own buffer when the item is dropped.
void take_batch(PieceWorker* worker)
{
    PiecePass* pass = worker->pass;
    // filled - taken counts the batches not yet written: with a ring of 8, filled 11 and taken 3
    // leave no room. Testing for a dropped item as well keeps a worker from waiting for room it no
    // longer needs.
    while (!dropped(pass, worker->item) && worker->filled - worker->taken == worker->pass->ring_size)
        platform_signal_wait(pass->signal);
    // An item once dropped stays dropped for the run, so from here on its producer writes into the
    // worker's own buffer and touches no ring slot.
    worker->discarding = dropped(pass, worker->item);
    worker->out.bytes = worker->discarding ? worker->out.own
                                           : worker->ring[worker->filled % worker->pass->ring_size].bytes;
}

// Under the signal: hands the batch being filled to the caller.
void commit_batch(PieceWorker* worker, size_t used, bool last, long long next)
{
    PieceBatch* batch = &worker->ring[worker->filled % worker->pass->ring_size];
    batch->used = used;
    batch->item = worker->item;
    batch->last = last;
    batch->next = next;
    worker->filled++;
    platform_signal_wake(worker->pass->signal);
}

// The sink of a worker's output: a full batch goes to the caller, and the
// output goes on in the next one.
void hand_on(void* arg, DumpOutput* out)
{
    PieceWorker* worker = (PieceWorker*)arg;
    PiecePass* pass = worker->pass;
    platform_signal_lock(pass->signal);
    // The item may have been passed over while this batch filled. filled then stays as it is, and
    // the same slot serves the worker's next wanted item.
    if (!worker->discarding && !dropped(pass, worker->item))
        commit_batch(worker, out->used, false, 0);
    take_batch(worker);
    platform_signal_unlock(pass->signal);
}

// A worker's run: its items in turn.
void make_items(void* arg)
{
    PieceWorker* worker = (PieceWorker*)arg;
    PiecePass* pass = worker->pass;
    DumpSink sink = {hand_on, worker};
    for (long long item = worker->index; item < pass->count; item += pass->worker_count) {
        platform_signal_lock(pass->signal);
        bool skip = dropped(pass, item);
        worker->item = item;
        if (!skip)
            take_batch(worker);
        platform_signal_unlock(pass->signal);
        if (skip)
            continue;
        dump_output_start_sink(&worker->out, sink, worker->out.bytes);
        long long next = pass->produce(worker->state, pass, item, &worker->out);
        platform_signal_lock(pass->signal);
        // PIECE_PASS_NOTHING commits no batch, so the caller depends on the next of an earlier
        // item to lead it past this one.
        if (!worker->discarding && !dropped(pass, item) && next != PIECE_PASS_NOTHING) {
            // Item 4 returning 7 marks 5 and 6. The wake in commit_batch then also reaches workers
            // waiting for room on those items.
            for (long long over = item + 1; over < next && over < pass->count; over++)
                pass->passed[over] = 1;
            commit_batch(worker, worker->out.used, true, next);
        }
        platform_signal_unlock(pass->signal);
    }
}

// Every item on the caller's thread, straight into the file.
int run_in_line(PiecePass* pass, void* state, DumpOutput* file_out,
                void (*item_done)(void* arg, long long item), void* arg)
{
    for (long long item = 0; item < pass->count;) {
        long long next = pass->produce(state, pass, item, file_out);
        if (pass->failed)
            return -1;
        if (next == PIECE_PASS_NOTHING) {
            item++;
            continue;
        }
        item_done(arg, item);
        item = next > item ? next : item + 1;
    }
    return 0;
}

// The caller's side: the batches in item order into the file.
int write_in_order(PiecePass* pass, DumpOutput* file_out,
                   void (*item_done)(void* arg, long long item), void* arg)
{
    long long item = 0;
    while (item < pass->count) {
        // The same stride as in make_items. With 3 workers item 8 is worker 2's; if item 4 led on
        // to 7, batches of item 5 may still come first in that ring, and each is taken out while
        // item stays at 8.
        PieceWorker* worker = &pass->workers[item % pass->worker_count];
        platform_signal_lock(pass->signal);
        while (!pass->failed && worker->taken == worker->filled)
            platform_signal_wait(pass->signal);
        bool failed = pass->failed;
        PieceBatch batch = worker->ring[worker->taken % pass->ring_size];
        platform_signal_unlock(pass->signal);
        if (failed)
            return -1;
        assert(batch.item <= item && "a worker makes its items in order");
        if (batch.item == item)  // else made for an item passed over: dropped
            dump_output_write_through(file_out, batch.bytes, batch.used);
        platform_signal_lock(pass->signal);
        // Only now may the worker refill the slot: moving taken before the write would let it
        // overwrite bytes on their way to the file.
        worker->taken++;
        platform_signal_wake(pass->signal);
        platform_signal_unlock(pass->signal);
        if (batch.item == item && batch.last) {
            item_done(arg, item);
            item = batch.next > item ? batch.next : item + 1;
        }
    }
    return 0;
}

// Stops the workers started so far and releases them.
void stop_workers(PiecePass* pass, int started)
{
    // The threads stop first, as they use the signal and the memory released below. With started 0
    // the loop never touches workers, which may be NULL. The pass is left ready for runs in line.
    for (int w = 0; w < started; w++)
        platform_worker_stop(&pass->workers[w].thread);
    if (pass->signal != NULL)
        platform_signal_destroy(pass->signal);
    free(pass->workers);
    free(pass->batch_bytes);
    pass->signal = NULL;
    pass->workers = NULL;
    pass->batch_bytes = NULL;
    pass->threaded = false;
    pass->worker_count = 1;
}

}  // namespace

void piece_pass_start(PiecePass* pass, int workers, int ring)
{
    memset(pass, 0, sizeof *pass);
    pass->ring_size = (unsigned)(ring < 2 ? 2 : ring > PIECE_PASS_RING ? PIECE_PASS_RING : ring);
    if (workers > PIECE_PASS_WORKERS_MAX)
        workers = PIECE_PASS_WORKERS_MAX;
    pass->worker_count = 1;
    if (workers < 2)
        return;
    pass->worker_count = workers;
    pass->signal = platform_signal_create();
    pass->workers = (PieceWorker*)calloc((size_t)workers, sizeof(PieceWorker));
    pass->batch_bytes = (char*)malloc((size_t)workers * pass->ring_size * DUMP_OUTPUT_SIZE);
    if (pass->signal == NULL || pass->workers == NULL || pass->batch_bytes == NULL) {
        stop_workers(pass, 0);
        return;
    }
    for (int w = 0; w < workers; w++) {
        PieceWorker* worker = &pass->workers[w];
        worker->pass = pass;
        worker->index = w;
        // Each batch is a part of the one allocation: with a ring of 8, batch 3 of worker 2 is
        // number 2 * 8 + 3 = 19.
        for (unsigned b = 0; b < pass->ring_size; b++)
            worker->ring[b].bytes =
                pass->batch_bytes + ((size_t)w * pass->ring_size + b) * DUMP_OUTPUT_SIZE;
        platform_worker_start(&worker->thread, make_items, worker);
        // One worker without a thread puts the whole pass in line: run on the caller's thread, it
        // could wait in take_batch for room that only the caller makes.
        if (!platform_worker_threaded(&worker->thread)) {
            stop_workers(pass, w + 1);
            return;
        }
    }
    pass->threaded = true;
}

void piece_pass_end(PiecePass* pass)
{
    if (pass->threaded)
        stop_workers(pass, pass->worker_count);
}

int piece_pass_run(PiecePass* pass, long long count, PieceProduce produce, void* const states[],
                  DumpOutput* file_out, void (*item_done)(void* arg, long long item), void* arg)
{
    pass->produce = produce;
    pass->count = count;
    pass->failed = false;
    pass->done = false;
    // At least one byte, since calloc may return NULL for a size of 0 and that would read as a
    // failure.
    pass->passed = (unsigned char*)calloc((size_t)(count > 0 ? count : 1), 1);
    if (pass->passed == NULL)
        return -1;
    int status;
    if (!pass->threaded) {
        status = run_in_line(pass, states[0], file_out, item_done, arg);
    } else {
        // The workers are idle between runs: their rings start empty.
        for (int w = 0; w < pass->worker_count; w++) {
            PieceWorker* worker = &pass->workers[w];
            worker->state = states[w];
            worker->filled = 0;
            worker->taken = 0;
            worker->discarding = false;
            platform_worker_run(&worker->thread);
        }
        status = write_in_order(pass, file_out, item_done, arg);
        platform_signal_lock(pass->signal);
        // Set after a failed run too: workers still busy or waiting for room find their items
        // dropped and run out. They must finish before passed is freed, because dropped reads it.
        pass->done = true;
        platform_signal_wake(pass->signal);
        platform_signal_unlock(pass->signal);
        for (int w = 0; w < pass->worker_count; w++)
            platform_worker_wait(&pass->workers[w].thread);
    }
    free(pass->passed);
    pass->passed = NULL;
    return status;
}

void piece_pass_pass_over(PiecePass* pass, long long item)
{
    // passed has count entries, so a producer may name the item after the last one without effect.
    // item must not be negative.
    if (item >= pass->count)
        return;
    if (!pass->threaded) {
        pass->passed[item] = 1;
        return;
    }
    platform_signal_lock(pass->signal);
    pass->passed[item] = 1;
    platform_signal_wake(pass->signal);
    platform_signal_unlock(pass->signal);
}

bool piece_pass_passed_over(PiecePass* pass, long long item)
{
    // In line the marks are not consulted: run_in_line steps past such items by the number the
    // producer returns, so only a failure counts here.
    if (!pass->threaded)
        return pass->failed;
    platform_signal_lock(pass->signal);
    bool result = dropped(pass, item);
    platform_signal_unlock(pass->signal);
    return result;
}

void piece_pass_fail(PiecePass* pass)
{
    if (!pass->threaded) {
        pass->failed = true;
        return;
    }
    platform_signal_lock(pass->signal);
    pass->failed = true;
    // Wakes the caller waiting for a batch as well as workers waiting for room; both retest failed
    // and give up.
    platform_signal_wake(pass->signal);
    platform_signal_unlock(pass->signal);
}
