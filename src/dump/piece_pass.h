// A dump file made by workers in pieces and written in order.
//
// The work of a pass is cut into items 0 .. count - 1. Worker w of n takes
// the items w, w + n, w + 2n, ...: for each it calls the producer, which
// writes what the item makes into the DumpOutput it is given and returns
// the item whose output follows in the file:
//
//   item + 1              the common case;
//   a later item j        it made the output of the items before j as
//                         well: they are passed over, and what their own
//                         workers make of them is dropped;
//   PIECE_PASS_NOTHING    the item adds nothing of its own (it wrote
//                         nothing): the output of an item before it runs
//                         on over it.
//
// The output goes to the worker's ring of batches (PIECE_PASS_RING at
// most) of DUMP_OUTPUT_SIZE bytes; the caller's thread takes the batches
// in item order and writes them to the file, and after the whole output
// of an item it calls item_done, so that the caller reads what the producer
// left for that item (its own record per item) on its own thread, in
// item order. A producer that goes on into item j calls
// piece_pass_pass_over as soon as it does, so that j's worker may stop;
// such a worker tests piece_pass_passed_over now and then.
//
// The workers and their batches are made once (piece_pass_start) for all
// the runs of a dump. With one worker, or where no thread can be had, the
// caller's thread makes every item in order, straight into the file's
// output: the same producer, no batches.
//
// A producer that cannot make its item as it should calls piece_pass_fail:
// nothing more is written, and piece_pass_run returns -1 (the caller may
// then make the file again in another way).
#ifndef DICTBAKE_PIECE_PASS_H
#define DICTBAKE_PIECE_PASS_H

#include "dump/dump_output.h"
#include "platform/platform.h"

enum { PIECE_PASS_RING = 8, PIECE_PASS_WORKERS_MAX = 16 };

const long long PIECE_PASS_NOTHING = -1;

struct PiecePass;
typedef long long (*PieceProduce)(void* state, PiecePass* pass, long long item, DumpOutput* out);

struct PieceBatch {
    char* bytes;  // DUMP_OUTPUT_SIZE bytes
    size_t used;
    long long item;  // made for
    bool last;       // of its item
    long long next;  // with last: the item that follows
};

struct PieceWorker {
    PiecePass* pass;
    int index;
    void* state;
    // The batch being filled is ring[filled % ring size]; the caller
    // writes ring[taken % ring size] while taken < filled. Both under the
    // pass's signal.
    PieceBatch ring[PIECE_PASS_RING];
    unsigned filled;
    unsigned taken;
    long long item;   // being made
    bool discarding;  // its output is dropped: the item was passed over
    PlatformWorker thread;
    DumpOutput out;
};

struct PiecePass {
    int worker_count;
    unsigned ring_size;  // batches of each worker
    bool threaded;  // the workers have threads of their own
    PlatformSignal* signal;
    PieceWorker* workers;
    char* batch_bytes;
    // The run: its producer and items; under signal (threaded): the items
    // passed over, one byte each; the run failed; the caller took its last
    // batch.
    PieceProduce produce;
    long long count;
    unsigned char* passed;
    bool failed;
    bool done;
};

// Starts the workers of the piece passes of a run, threads and rings of
// ring batches (2 to PIECE_PASS_RING) made once for all of them: workers
// of them, or none (every run then in line) with one worker or where a
// thread or memory cannot be had.
void piece_pass_start(PiecePass* pass, int workers, int ring = PIECE_PASS_RING);
void piece_pass_end(PiecePass* pass);

// Makes the items 0 .. count - 1 with the pass's workers (states[w] the
// producer's state of each; in line: states[0] only) and writes their
// output to file_out, calling item_done(arg, item) after each item
// written whose output was made for it. 0, or -1 when a producer failed
// the run (file_out then holds the output of some items before).
int piece_pass_run(PiecePass* pass, long long count, PieceProduce produce, void* const states[],
                  DumpOutput* file_out, void (*item_done)(void* arg, long long item), void* arg);

// Called by the producer that goes on making the output of item.
void piece_pass_pass_over(PiecePass* pass, long long item);

// True when the output of item is dropped (it was passed over, or the run
// failed or ended): its producer may stop.
bool piece_pass_passed_over(PiecePass* pass, long long item);

void piece_pass_fail(PiecePass* pass);

#endif
