// The page pass (page_assembly.h): the renderers' batches, a planner and
// the writers of pages. The page pass's own thread plans the pages: it
// takes every line through the rules of page_state.h, as a writer does but
// without writing, and so knows where each page begins and what state its
// first line finds. It hands the lines of each page, in the renderers'
// batches it holds, to one of the writers, which write their pages side by
// side. There is one writer below six processors: it is called in line,
// as where no thread can be had, and takes each line from the planner as
// the planner has joined it (a thread of its own would only join and
// take the lines again, for four per cent more work on two processors).
#include "preview/page_assembly.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

enum {
    WRITER_QUEUE = 64,  // messages waiting for a writer
    PLANNED_RING = 12,  // batches of each renderer, held while writers take their lines
};

// A batch of the renderers held while writers take its lines.
struct HeldBatch {
    const ChunkBatch* batch;
    ChunkHold hold;
    std::atomic<int> users;  // the planner and each range of lines handed out
};

enum MessageKind { MSG_PAGE, MSG_LINES, MSG_END_PAGE, MSG_LAST, MSG_QUIT };

struct Message {
    MessageKind kind;
    // MSG_PAGE: the page, its tally and the state its first line finds
    int page;
    PageTally* tally;
    PageState before;
    // MSG_LINES: the lines of batch from offset begin up to end
    HeldBatch* batch;
    size_t begin;
    size_t end;
};

struct PagePass;

// A writer of pages and the queue of what it is to do.
struct Assembler {
    PagePass* pass;
    PageWriter* w;
    PlatformWorker thread;
    PlatformSignal* signal;
    Message queue[WRITER_QUEUE];
    unsigned taken;  // under signal
    unsigned given;
    int status;
};

struct PagePass {
    ChunkedPass chunks;
    LineRenderer renderers[RENDERERS_MAX];
    PlatformSignal* held_lock;  // the spare HeldBatch records
    HeldBatch held[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];
    HeldBatch* spare[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];
    int spare_count;
    Assembler assemblers[PAGE_WRITERS_MAX];
    int assembler_count;  // that take pages
    int opened;           // writers opened
    bool in_line;  // one writer, called by the planner: nothing is held
    std::atomic<bool> failed;
};

static HeldBatch* hold_batch(PagePass* pass, const ChunkBatch* batch)
{
    platform_signal_lock(pass->held_lock);
    assert(pass->spare_count > 0 && "a record for each batch of the rings");
    HeldBatch* held = pass->spare[--pass->spare_count];
    platform_signal_unlock(pass->held_lock);
    held->batch = batch;
    held->hold = chunked_pass_hold(&pass->chunks);
    held->users.store(1);
    return held;
}

static void let_go(PagePass* pass, HeldBatch* held)
{
    if (held->users.fetch_sub(1) != 1)
        return;
    chunked_pass_release(&pass->chunks, held->hold);
    platform_signal_lock(pass->held_lock);
    pass->spare[pass->spare_count++] = held;
    platform_signal_unlock(pass->held_lock);
}

static void fail(Assembler* a)
{
    if (a->status == 0)
        writer_drop_page(a->w);
    a->status = -1;
    a->pass->failed.store(true);
}

// What a writer does with a message. After a failure it only hands on
// the tallies and the batches it gets.
static void take_message(Assembler* a, const Message& m)
{
    PageWriter* w = a->w;
    switch (m.kind) {
    case MSG_PAGE:
        writer_begin_page(w, m.page, m.tally, &m.before);
        if (a->status != 0)
            writer_drop_page(w);
        break;
    case MSG_LINES:
        if (a->status == 0 && writer_take_lines(w, m.batch->batch, m.begin, m.end) != 0)
            fail(a);
        let_go(a->pass, m.batch);
        break;
    case MSG_END_PAGE:
        if (a->status == 0 && writer_end_page(w) != 0)
            fail(a);
        break;
    case MSG_LAST:
        if (a->status == 0 && writer_end_book(w) != 0)
            fail(a);
        break;
    case MSG_QUIT: break;
    }
}

static void send(Assembler* a, const Message& message)
{
    if (a->pass->in_line) {
        take_message(a, message);
        return;
    }
    platform_signal_lock(a->signal);
    while (a->given - a->taken == WRITER_QUEUE)
        platform_signal_wait(a->signal);
    a->queue[a->given % WRITER_QUEUE] = message;
    a->given++;
    platform_signal_wake(a->signal);
    platform_signal_unlock(a->signal);
}

static Message receive(Assembler* a)
{
    platform_signal_lock(a->signal);
    while (a->given == a->taken)
        platform_signal_wait(a->signal);
    Message message = a->queue[a->taken % WRITER_QUEUE];
    a->taken++;
    platform_signal_wake(a->signal);
    platform_signal_unlock(a->signal);
    return message;
}

// A writer's thread: the pages handed to it, message by message.
static void assembler_job(void* arg)
{
    Assembler* a = (Assembler*)arg;
    for (;;) {
        Message m = receive(a);
        take_message(a, m);
        if (m.kind == MSG_QUIT)
            return;
    }
}

// Where a line of a held batch begins.
struct LinePos {
    HeldBatch* batch;
    size_t offset;
};

// The planner: the rules' state of the pages, and the lines not yet
// handed out.
struct Planner {
    PageState state;
    PageLimits limits;
    int page;
    bool in_body;
    bool body_ended;
    Assembler* writer;  // of the page being planned
    LineJoiner joiner;
    LinePos line_at;    // the line given to the joiner
    LinePos join_at;    // the first line of the join going on
    LinePos next;       // the first line not handed out
    HeldBatch* held[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];  // from next on
    int held_count;
    PagePass* pass;
    TallyPool* tallies;
};

// Lets go of the first batch held.
static void drop_first_held(Planner* p)
{
    let_go(p->pass, p->held[0]);
    memmove(p->held, p->held + 1, sizeof p->held[0] * (size_t)--p->held_count);
}

static Message message_of(MessageKind kind)
{
    Message m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    return m;
}

// Hands the lines from next up to at to the writer of the page planned.
// In line they were handed out as they came.
static void hand_out_until(Planner* p, LinePos at)
{
    if (p->pass->in_line)
        return;
    while (p->held_count > 0) {
        HeldBatch* held = p->held[0];
        bool last = held == at.batch;
        size_t end = last ? at.offset : held->batch->used;
        assert(p->next.batch == held && p->next.offset <= end && "lines handed out in order");
        if (p->next.offset < end) {
            held->users.fetch_add(1);
            Message m = message_of(MSG_LINES);
            m.batch = held;
            m.begin = p->next.offset;
            m.end = end;
            send(p->writer, m);
        }
        p->next.offset = end;
        if (last && end < held->batch->used)
            return;
        drop_first_held(p);
        p->next = LinePos{p->held_count > 0 ? p->held[0] : NULL, 0};
        if (last)
            return;
    }
}

static void begin_page(Planner* p, const PageState* before)
{
    p->page++;
    p->writer = &p->pass->assemblers[(p->page - 1) % p->pass->assembler_count];
    Message m = message_of(MSG_PAGE);
    m.page = p->page;
    m.tally = take_tally(p->tallies, p->page);
    m.before = *before;
    send(p->writer, m);
}

// Lets go of the batches held before the current one: nothing of them is
// handed out (the lines before the body).
static void let_go_before(Planner* p, HeldBatch* current)
{
    while (p->held_count > 0 && p->held[0] != current)
        drop_first_held(p);
}

// The rules of a line for the planner: true when a page begins with it;
// before gets the state the line finds.
static bool plan_line(Planner* p, const RenderedLine* line, long long read, PageState* before)
{
    *before = p->state;
    LineStep step;
    line_step(&p->state, line, read, &p->limits, &step);
    if (step.action == LINE_HAS_TEXT)
        text_line_step(&p->state, line_pieces(line), line->pieces_length);
    return step.new_page;
}

// A line of the file, joined: where it begins decides the page it goes to.
static int plan_taken(void* arg, const RenderedLine* line, long long read, bool joined)
{
    Planner* p = (Planner*)arg;
    LinePos at = joined ? p->join_at : p->line_at;
    if (!p->in_body) {
        p->in_body = line->kind == LINE_IS_BODY_START;
        if (p->in_body) {  // "<dl>" is never joined: the body begins after this line
            let_go_before(p, at.batch);
            if (!p->pass->in_line) {
                const RenderedLine* start = (const RenderedLine*)(at.batch->batch->bytes + at.offset);
                p->next = LinePos{at.batch, at.offset + start->size};
            }
            begin_page(p, &p->state);
        }
        return 0;
    }
    if (line->kind == LINE_IS_BODY_END) {
        hand_out_until(p, at);
        p->body_ended = true;
        return 1;
    }
    PageState before;
    if (plan_line(p, line, read, &before)) {
        hand_out_until(p, at);
        send(p->writer, message_of(MSG_END_PAGE));
        begin_page(p, &before);
    }
    // In line the writer takes the line as the planner joined it.
    Assembler* a = p->writer;
    if (p->pass->in_line && a->status == 0 && writer_take_line(a->w, line) != 0)
        fail(a);
    return 0;
}

// Plans the pages of the rendered lines and hands them to the writers.
static int plan_pages(PagePass* pass, Planner* p, const char* html_path)
{
    int status = 0;
    const ChunkBatch* batch;
    while (status == 0 && !pass->failed.load() && (batch = chunked_pass_next(&pass->chunks)) != NULL) {
        HeldBatch* held = NULL;
        if (!pass->in_line) {
            held = hold_batch(pass, batch);
            p->held[p->held_count++] = held;
            if (p->held_count == 1)
                p->next = LinePos{held, 0};
        }
        for (size_t at = 0; at < batch->used && status == 0;) {
            const RenderedLine* line = (const RenderedLine*)(batch->bytes + at);
            p->line_at = LinePos{held, at};
            status = join_line(&p->joiner, line, plan_taken, p);
            if (p->joiner.began)
                p->join_at = p->line_at;
            at += line->size;
        }
        if (status != 0 || pass->in_line)
            continue;
        if (!p->in_body)
            let_go_before(p, NULL);  // the lines before "<dl>" hold no batch up
        else
            hand_out_until(p, p->joiner.joining ? p->join_at : LinePos{held, batch->used});
    }
    if (status == 0 && p->in_body)
        status = join_end(&p->joiner, plan_taken, p);
    if (status >= 0 && p->in_body && !p->body_ended && p->held_count > 0) {
        HeldBatch* last = p->held[p->held_count - 1];
        hand_out_until(p, LinePos{last, last->batch->used});
    }
    let_go_before(p, NULL);
    if (status < 0)
        return -1;
    if (chunked_pass_failed(&pass->chunks)) {
        fprintf(stderr, "dictbake-preview: cannot read %s\n", html_path);
        return -1;
    }
    if (!p->in_body) {
        fprintf(stderr, "dictbake-preview: %s is no dictionary HTML of dictbake (no <dl>)\n",
                html_path);
        return -1;
    }
    send(p->writer, message_of(MSG_LAST));
    return 0;
}

// Opens the writers. Several have a thread each; one writer, or several
// where threads cannot be had, makes the pass in line with one writer.
// False when memory is short.
static bool open_writers(PagePass* pass, Preview* preview, TallyPool* tallies, RecordSink sinks[2])
{
    int count = preview->budget.page_writers;
    pass->assembler_count = count < 1 ? 1 : count > PAGE_WRITERS_MAX ? PAGE_WRITERS_MAX : count;
    bool threaded = pass->assembler_count > 1;
    for (int i = 0; i < pass->assembler_count; i++) {
        Assembler* a = &pass->assemblers[i];
        a->pass = pass;
        pass->opened = i + 1;
        a->signal = platform_signal_create();
        a->w = writer_open(preview, tallies, sinks);
        if (a->signal == NULL || a->w == NULL)
            return false;
        if (pass->assembler_count > 1)
            platform_worker_start(&a->thread, assembler_job, a);
        threaded = threaded && platform_worker_threaded(&a->thread);
    }
    pass->in_line = !threaded;
    return true;
}

// The writers' threads end their runs: every batch handed out is given
// back then.
static void stop_writers(PagePass* pass, int count)
{
    for (int i = 0; i < count; i++)
        send(&pass->assemblers[i], message_of(MSG_QUIT));
    for (int i = 0; i < count; i++)
        platform_worker_wait(&pass->assemblers[i].thread);
}

// Frees the writers: 0, or -1 when one failed.
static int close_writers(PagePass* pass)
{
    int status = 0;
    for (int i = 0; i < pass->assembler_count; i++) {
        Assembler* a = &pass->assemblers[i];
        if (a->w != NULL) {
            platform_worker_stop(&a->thread);
            if (a->status != 0)
                status = -1;
            writer_drop_page(a->w);  // one a failure elsewhere left open
            if (writer_close(a->w) != 0)
                status = -1;
        }
        if (a->signal != NULL)
            platform_signal_destroy(a->signal);
    }
    return status;
}

int plan_and_write_pages(Preview* preview, TallyPool* tallies, RecordSink sinks[2])
{
    PagePass* pass = new (std::nothrow) PagePass();
    Planner* planner = (Planner*)calloc(1, sizeof(Planner));
    bool ok = pass != NULL && planner != NULL && joiner_open(&planner->joiner) == 0;
    if (ok) {
        pass->held_lock = platform_signal_create();
        for (int i = 0; i < CHUNK_WORKERS_MAX * CHUNK_RING_MAX; i++)
            pass->spare[pass->spare_count++] = &pass->held[i];
        ok = pass->held_lock != NULL && open_writers(pass, preview, tallies, sinks);
    }
    int status = -1;
    if (!ok) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
    } else if (chunked_pass_open(&pass->chunks, preview->html_path, preview->budget.renderers,
                                 PLANNED_RING, preview->chunk_size) != 0) {
        fprintf(stderr, "dictbake-preview: cannot open %s\n", preview->html_path);
    } else {
        start_rendering(&pass->chunks, pass->renderers);
        // Held batches need renderers with threads of their own; without,
        // the one writer takes each line in line.
        if (!chunked_pass_can_hold(&pass->chunks))
            pass->in_line = true;
        if (pass->in_line)
            pass->assembler_count = 1;  // the others get no page
        for (int i = 0; !pass->in_line && i < pass->assembler_count; i++)
            platform_worker_run(&pass->assemblers[i].thread);
        planner->pass = pass;
        planner->tallies = tallies;
        planner->limits = preview->page_limits.entries > 0 ? preview->page_limits : PAGE_LIMITS;
        status = plan_pages(pass, planner, preview->html_path);
        if (!pass->in_line)
            stop_writers(pass, pass->assembler_count);
        chunked_pass_end(&pass->chunks);
    }
    if (pass != NULL) {
        pass->assembler_count = pass->opened;
        if (close_writers(pass) != 0)
            status = -1;
        if (pass->held_lock != NULL)
            platform_signal_destroy(pass->held_lock);
    }
    if (planner != NULL)
        joiner_close(&planner->joiner);
    free(planner);
    delete pass;
    return status;
}
