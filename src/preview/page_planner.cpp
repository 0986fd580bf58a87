// The page pass with several writers (page_assembly.h). The page pass's
// own thread plans the pages: it follows the lines' kinds as a writer
// would, far enough to know where each entry and so each page begins, and
// hands the lines of each page, in the renderers' batches it holds, to one
// of several writers, which write the pages side by side. A writer starts
// its page from the state the planner saw at the page's first line: the
// entries before it, an anchor still waiting for its line, an end of
// paragraph whose new entry is still to come. A text line that the
// renderers could not sum up (sub-, superscript or no-break markup, whose
// state runs across lines) can leave the planner unsure whether a waiting
// anchor was taken or an entry's definition opened; when such a thing
// decides where a page begins, the writer of the page being planned gets
// the rest of the book and decides where its pages end itself.
#include "preview/page_assembly.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

enum {
    ASSEMBLERS_MAX = 4,    // writers of pages side by side
    ASSEMBLER_QUEUE = 64,  // messages waiting for a writer
    PLANNED_RING = 12,     // batches of each renderer, held while writers take their lines
};

// The blocks of the pages, as far as the planner follows them.
enum PlannedBlock { PLANNED_NONE, PLANNED_LEAD_IN, PLANNED_ENTRY };

// A batch of the renderers held while writers take its lines.
struct HeldBatch {
    const ChunkBatch* batch;
    ChunkHold hold;
    std::atomic<int> users;  // the planner and each range of lines handed out
};

enum MessageKind { MSG_PAGE, MSG_LINES, MSG_END_PAGE, MSG_CUT_PAGES, MSG_LAST, MSG_QUIT };

struct Message {
    MessageKind kind;
    // MSG_PAGE: the page, its tally and what its first line finds
    int page;
    PageTally* tally;
    PageStart start;
    // MSG_LINES: the lines of batch from offset begin up to end
    HeldBatch* batch;
    size_t begin;
    size_t end;
};

struct PagePass;

struct Assembler {
    PagePass* pass;
    PageWriter* w;
    PlatformWorker thread;
    PlatformSignal* signal;
    Message queue[ASSEMBLER_QUEUE];
    unsigned taken;  // under signal
    unsigned given;
    int status;
};

struct PagePass {
    ChunkedPass chunks;
    PlatformSignal* held_lock;  // the spare HeldBatch records
    HeldBatch held[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];
    HeldBatch* spare[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];
    int spare_count;
    Assembler assemblers[ASSEMBLERS_MAX];
    int assembler_count;
    std::atomic<bool> failed;
};

static HeldBatch* hold_batch(PagePass* pass, const ChunkBatch* batch)
{
    platform_signal_lock(pass->held_lock);
    HeldBatch* held = pass->spare[--pass->spare_count];  // one for each batch of the rings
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

static void send(Assembler* a, const Message& message)
{
    platform_signal_lock(a->signal);
    while (a->given - a->taken == ASSEMBLER_QUEUE)
        platform_signal_wait(a->signal);
    a->queue[a->given % ASSEMBLER_QUEUE] = message;
    a->given++;
    platform_signal_wake(a->signal);
    platform_signal_unlock(a->signal);
}

static Message receive(Assembler* a)
{
    platform_signal_lock(a->signal);
    while (a->given == a->taken)
        platform_signal_wait(a->signal);
    Message message = a->queue[a->taken % ASSEMBLER_QUEUE];
    a->taken++;
    platform_signal_wake(a->signal);
    platform_signal_unlock(a->signal);
    return message;
}

static void fail(Assembler* a)
{
    if (a->status == 0)
        writer_drop_page(a->w);
    a->status = -1;
    a->pass->failed.store(true);
}

// A writer's thread: the pages handed to it, message by message. After a
// failure it only hands on the tallies and the batches it gets.
static void assembler_job(void* arg)
{
    Assembler* a = (Assembler*)arg;
    PageWriter* w = a->w;
    for (;;) {
        Message m = receive(a);
        switch (m.kind) {
        case MSG_PAGE:
            writer_begin_page(w, m.page, m.tally, &m.start);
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
        case MSG_CUT_PAGES: writer_cut_pages(w); break;
        case MSG_LAST:
            if (a->status == 0 && writer_end_book(w) != 0)
                fail(a);
            break;
        case MSG_QUIT: return;
        }
    }
}

// Where a line of a held batch begins.
struct LinePos {
    HeldBatch* batch;
    size_t offset;
};

// The planner: the writer's state as far as it decides where entries and
// pages begin, and the lines not yet handed out.
struct Planner {
    PlannedBlock block;
    bool block_has_text;
    bool definition_open;
    bool definition_known;
    bool p_close_pending;
    bool line_known;  // whether a line is open and whether it is the block's first are known
    bool line_open;
    bool first_line;
    char anchor[PAGE_ID_SIZE];
    bool anchor_known;
    long long entry_number;
    int page_entries;
    long long page_read;
    bool page_open;
    int page;

    bool in_body;
    bool body_ended;
    bool planning;  // else the writer of the last page planned decides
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

enum PlanStep { PLAN_ON, PLAN_NEW_PAGE, PLAN_UNSURE };

static void plan_close_block(Planner* p)
{
    if (p->block == PLANNED_NONE)
        return;
    p->block = PLANNED_NONE;
    p->line_known = true;  // the line is closed and its elements with it
    p->line_open = false;
    p->definition_open = false;
    p->definition_known = true;
}

// A block begins: PLAN_NEW_PAGE when it begins a page, PLAN_UNSURE when it
// does and the page's start is not known.
static PlanStep plan_start_block(Planner* p, PlannedBlock kind, const PageStart* start)
{
    plan_close_block(p);
    PlanStep step = PLAN_ON;
    if (p->page_open && page_is_full(p->page_entries, p->page_read)) {
        if (!start->anchor_known)
            return PLAN_UNSURE;
        step = PLAN_NEW_PAGE;
        p->page_open = false;
    }
    if (!p->page_open) {
        p->page_open = true;
        p->page_entries = 0;
        p->page_read = 0;
    }
    p->block = kind;
    p->block_has_text = false;
    p->definition_open = false;
    p->definition_known = true;
    p->line_known = true;
    p->line_open = false;
    p->first_line = true;
    return step;
}

static PlanStep plan_entry(Planner* p, const PageStart* start)
{
    PlanStep step = plan_start_block(p, PLANNED_ENTRY, start);
    p->entry_number++;
    p->page_entries++;
    return step;
}

static void plan_text(Planner* p, const RenderedLine* line)
{
    p->block_has_text = true;
    if (p->line_known && !(line->effects & LINE_EFFECT_UNKNOWN)) {
        unsigned effect = line_effect(line->effects, p->line_open, p->first_line);
        if (effect & LINE_EFFECT_OPENS) {
            p->anchor[0] = '\0';  // a line that opens takes the anchor waiting
            p->anchor_known = true;
            if (p->block == PLANNED_ENTRY) {
                p->definition_open = true;
                p->definition_known = true;
            }
        }
        p->line_open = (effect & LINE_EFFECT_LEAVES_OPEN) != 0;
        p->first_line = (effect & LINE_EFFECT_LEAVES_FIRST) != 0;
        return;
    }
    p->line_known = false;
    if (p->anchor[0] != '\0')
        p->anchor_known = false;  // taken or not
    if (p->block == PLANNED_ENTRY && !p->definition_open)
        p->definition_known = false;
}

// What a line of the body does to the blocks, as handle_line takes it.
static PlanStep plan_kind(Planner* p, const RenderedLine* line, const PageStart* start)
{
    if (p->p_close_pending && line->kind != LINE_IS_EMPTY) {
        p->p_close_pending = false;
        if (line->kind == LINE_IS_P_OPEN)
            return plan_entry(p, start);
        if (p->block == PLANNED_LEAD_IN)
            plan_close_block(p);
    }
    PlanStep step = PLAN_ON;
    switch (line->kind) {
    case LINE_IS_START_MARKER:
        if (p->block == PLANNED_NONE)
            step = plan_start_block(p, PLANNED_LEAD_IN, start);
        p->line_open = false;
        return step;
    case LINE_IS_END_MARKER: p->line_open = false; return PLAN_ON;
    case LINE_IS_ANCHOR:
        memcpy(p->anchor, line->id, sizeof line->id);
        p->anchor_known = true;
        return PLAN_ON;
    case LINE_IS_P_CLOSE: p->p_close_pending = true; return PLAN_ON;
    case LINE_IS_P_OPEN:
        if (p->block == PLANNED_LEAD_IN && !p->block_has_text)
            return PLAN_ON;
        return plan_start_block(p, PLANNED_LEAD_IN, start);
    case LINE_IS_TERM:
        step = plan_entry(p, start);
        if (p->anchor_known && strcmp(p->anchor, line->id) == 0)
            p->anchor[0] = '\0';
        return step;
    case LINE_IS_KEY:
        if (p->block == PLANNED_ENTRY && !p->definition_known)
            return PLAN_UNSURE;
        if (p->block != PLANNED_ENTRY || p->definition_open)
            return plan_entry(p, start);
        return PLAN_ON;
    case LINE_IS_DD_OPEN:
        if (p->block == PLANNED_ENTRY && !p->definition_open) {
            if (!p->definition_known)
                p->line_known = false;  // the first line was set anew, or not
            p->first_line = true;
            p->definition_open = true;
            p->definition_known = true;
        }
        return PLAN_ON;
    case LINE_IS_ENTRY_CLOSE: plan_close_block(p); return PLAN_ON;
    case LINE_IS_TEXT:
        if (p->block == PLANNED_NONE)
            step = plan_start_block(p, PLANNED_LEAD_IN, start);
        if (step != PLAN_UNSURE)
            plan_text(p, line);
        return step;
    default: return PLAN_ON;
    }
}

// One line of the body, for where blocks begin: start gets what the line
// finds, for a page that begins with it.
static PlanStep plan_line(Planner* p, const RenderedLine* line, long long read, PageStart* start)
{
    start->entry_number = p->entry_number;
    start->p_close_pending = p->p_close_pending;
    memcpy(start->anchor, p->anchor, sizeof start->anchor);
    start->anchor_known = p->anchor_known;
    PlanStep step = plan_kind(p, line, start);
    if (step != PLAN_UNSURE)
        p->page_read += read;
    return step;
}

// Lets go of the first batch held.
static void drop_first_held(Planner* p)
{
    let_go(p->pass, p->held[0]);
    memmove(p->held, p->held + 1, sizeof p->held[0] * (size_t)--p->held_count);
}

// Hands the lines from next up to at to the writer of the page planned.
static void hand_out_until(Planner* p, LinePos at)
{
    while (p->held_count > 0) {
        HeldBatch* held = p->held[0];
        bool last = held == at.batch;
        size_t end = last ? at.offset : held->batch->used;
        if (p->next.offset < end) {
            held->users.fetch_add(1);
            Message m;
            memset(&m, 0, sizeof m);
            m.kind = MSG_LINES;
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

static Assembler* writer_of_page(Planner* p, int page)
{
    return &p->pass->assemblers[(page - 1) % p->pass->assembler_count];
}

static void begin_page(Planner* p, const PageStart* start)
{
    p->page++;
    p->writer = writer_of_page(p, p->page);
    Message m;
    memset(&m, 0, sizeof m);
    m.kind = MSG_PAGE;
    m.page = p->page;
    m.tally = take_tally(p->tallies, p->page);
    m.start = *start;
    send(p->writer, m);
}

static void send_kind(Assembler* a, MessageKind kind)
{
    Message m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    send(a, m);
}

// Lets go of the batches held before the current one: nothing of them is
// handed out (the lines before the body).
static void let_go_before(Planner* p, HeldBatch* current)
{
    while (p->held_count > 0 && p->held[0] != current)
        drop_first_held(p);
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
            const RenderedLine* start = (const RenderedLine*)(at.batch->batch->bytes + at.offset);
            p->next = LinePos{at.batch, at.offset + start->size};
            PageStart first;
            memset(&first, 0, sizeof first);
            begin_page(p, &first);
        }
        return 0;
    }
    if (line->kind == LINE_IS_BODY_END) {
        hand_out_until(p, at);
        p->body_ended = true;
        return 1;
    }
    if (!p->planning)
        return 0;
    PageStart start;
    PlanStep step = plan_line(p, line, read, &start);
    if (step == PLAN_NEW_PAGE) {
        hand_out_until(p, at);
        send_kind(p->writer, MSG_END_PAGE);
        begin_page(p, &start);
    } else if (step == PLAN_UNSURE) {
        hand_out_until(p, at);
        send_kind(p->writer, MSG_CUT_PAGES);
        p->planning = false;
    }
    return 0;
}

// Plans the pages of the rendered lines and hands them to the writers.
static int plan_pages(PagePass* pass, Planner* p, const char* html_path)
{
    int status = 0;
    const ChunkBatch* batch;
    while (status == 0 && !pass->failed.load() && (batch = chunked_pass_next(&pass->chunks)) != NULL) {
        HeldBatch* held = hold_batch(pass, batch);
        p->held[p->held_count++] = held;
        if (p->held_count == 1)
            p->next = LinePos{held, 0};
        for (size_t at = 0; at < batch->used && status == 0;) {
            const RenderedLine* line = (const RenderedLine*)(batch->bytes + at);
            p->line_at = LinePos{held, at};
            status = join_line(&p->joiner, line, plan_taken, p);
            if (p->joiner.began)
                p->join_at = p->line_at;
            at += line->size;
        }
        if (status != 0)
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
    if (!p->in_body) {
        fprintf(stderr, "dictbake-preview: %s is no dictionary HTML of dictbake (no <dl>)\n",
                html_path);
        return -1;
    }
    send_kind(p->writer, MSG_LAST);
    return 0;
}

// Writers of pages for the processors: a quarter of them and one more,
// from two to four (on 15 processors four were quicker than three).
static int assembler_count(void)
{
    int count = preview_processors() / 4 + 1;
    return count < 2 ? 2 : count > ASSEMBLERS_MAX ? ASSEMBLERS_MAX : count;
}

int write_pages_planned(Preview* preview, TallyPool* tallies, RecordSink sinks[2])
{
    PagePass* pass = new (std::nothrow) PagePass();
    Planner* planner = (Planner*)calloc(1, sizeof(Planner));
    bool ok = pass != NULL && planner != NULL && joiner_open(&planner->joiner) == 0;
    if (ok) {
        pass->held_lock = platform_signal_create();
        ok = pass->held_lock != NULL;
        for (int i = 0; i < CHUNK_WORKERS_MAX * CHUNK_RING_MAX; i++)
            pass->spare[pass->spare_count++] = &pass->held[i];
        pass->assembler_count = assembler_count();
        for (int i = 0; ok && i < pass->assembler_count; i++) {
            Assembler* a = &pass->assemblers[i];
            a->pass = pass;
            a->signal = platform_signal_create();
            a->w = writer_open(preview, tallies, sinks);
            ok = a->signal != NULL && a->w != NULL;
            if (ok)
                platform_worker_start(&a->thread, assembler_job, a);
        }
    }
    // The writers and the held batches need threads of their own.
    bool threaded = ok;
    for (int i = 0; threaded && i < pass->assembler_count; i++)
        threaded = platform_worker_threaded(&pass->assemblers[i].thread);
    int status = -1;
    if (!ok) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
    } else if (!threaded) {
        status = PAGES_NOT_PLANNED;
    } else if (chunked_pass_open(&pass->chunks, preview->html_path, renderer_count(),
                                 PLANNED_RING) != 0) {
        fprintf(stderr, "dictbake-preview: cannot open %s\n", preview->html_path);
    } else {
        for (int i = 0; i < pass->assembler_count; i++)
            platform_worker_run(&pass->assemblers[i].thread);
        start_rendering(&pass->chunks);
        planner->pass = pass;
        planner->tallies = tallies;
        planner->planning = true;
        planner->anchor_known = true;
        if (chunked_pass_can_hold(&pass->chunks))
            status = plan_pages(pass, planner, preview->html_path);
        else
            status = PAGES_NOT_PLANNED;
        for (int i = 0; i < pass->assembler_count; i++)
            send_kind(&pass->assemblers[i], MSG_QUIT);
        for (int i = 0; i < pass->assembler_count; i++)
            platform_worker_wait(&pass->assemblers[i].thread);
        chunked_pass_end(&pass->chunks);
    }
    for (int i = 0; pass != NULL && i < pass->assembler_count; i++) {
        Assembler* a = &pass->assemblers[i];
        if (a->w != NULL) {
            platform_worker_stop(&a->thread);
            if (a->status != 0 && status != PAGES_NOT_PLANNED)
                status = -1;
            writer_drop_page(a->w);  // one a failure elsewhere left open
            if (writer_close(a->w) != 0)
                status = -1;
        }
        if (a->signal != NULL)
            platform_signal_destroy(a->signal);
    }
    if (pass != NULL && pass->held_lock != NULL)
        platform_signal_destroy(pass->held_lock);
    if (planner != NULL)
        joiner_close(&planner->joiner);
    free(planner);
    delete pass;
    return status;
}
