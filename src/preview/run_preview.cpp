// The steps of dictbake-preview; see run_preview.h.
//
// Nothing of the conversion is written: dictbake.ini is read without the
// messages dictbake gives (which would go to dictbake.log), and the
// outputs, the log, the dumps and the index data files are only read.
#include "preview/run_preview.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "dictbake.h"
#include "platform/platform.h"
#include "preview/body_check.h"
#include "preview/book_html.h"
#include "preview/external_sort.h"
#include "preview/gaiji_guesses.h"
#include "preview/page_writer.h"
#include "preview/preview.h"
#include "preview/report.h"
#include "preview/run_log.h"
#include "preview/search_index.h"
#include "preview/site.h"
#include "settings/settings.h"

static bool is_file(const char* path)
{
    bool is_dir;
    return platform_file_status(path, &is_dir) == 0 && !is_dir;
}

// The paths of the three outputs the preview reads, from the settings.
// 0, or -1 after printing which one is missing.
static int find_outputs(Preview* preview, const char* shown_dir)
{
    // base_path is joined without a separator, so it must already end in one where it names a
    // directory.
    snprintf(preview->html_path, sizeof preview->html_path, "%s%s", g_run.base_path,
             g_run.html_name);
    snprintf(preview->map_path, sizeof preview->map_path, "%sGaijiMap.xml", g_run.base_path);
    snprintf(preview->font_path, sizeof preview->font_path, "%sGaiji.xml", g_run.base_path);
    for (const char* path : {preview->html_path, preview->map_path, preview->font_path}) {
        if (!is_file(path)) {
            fprintf(stderr,
                    "dictbake-preview: %s is not there: convert the book first (run dictbake "
                    "in %s)\n",
                    path, shown_dir);
            // shown_dir serves the message only; the paths are already relative to the directory
            // entered.
            return -1;
        }
    }
    return 0;
}

static int make_dir(const char* path)
{
    int status = platform_ensure_dir(path);
    if (status == 1)
        fprintf(stderr, "dictbake-preview: %s is a file, not a directory\n", path);
    else if (status < 0)
        fprintf(stderr, "dictbake-preview: cannot create the directory %s\n", path);
    return status == 0 ? 0 : -1;
}

// Removes the pages and shards of an earlier, longer preview.
static void remove_stale_files(const Preview* preview)
{
    // Relies on numbering without gaps: with 9 pages now and 12 before, 10 to 12 are removed and
    // the failure at 13 ends the loop. The names must match those the writers use, including the
    // four-digit shard number.
    char name[64];
    char path[PREVIEW_PATH_SIZE];
    for (int page = preview->pages + 1;; page++) {
        page_file_name(name, sizeof name, page);
        preview_path(path, sizeof path, name);
        if (platform_remove_file(path) != 0)
            break;
    }
    for (int shard = preview->shards + 1;; shard++) {
        snprintf(name, sizeof name, "search/s%04d.js", shard);
        preview_path(path, sizeof path, name);
        if (platform_remove_file(path) != 0)
            break;
    }
}

static void take_title(Preview* preview)
{
    const char* title = g_run.book_title[0] != '\0' ? g_run.book_title : g_run.book_dir;
    plain_text(title, strlen(title), preview->title, sizeof preview->title);
    // Covers a title of which plain_text leaves nothing.
    if (preview->title[0] == '\0')
        snprintf(preview->title, sizeof preview->title, "Dictionary");
}

static void check_body_job(void* arg)
{
    check_body((Preview*)arg);
}

// A worker function returns nothing, so the result of the link check comes back in status, to be
// read only once the worker has stopped.
struct SortJob {
    Preview* preview;
    int status;
};

static void check_links_job(void* arg)
{
    SortJob* job = (SortJob*)arg;
    job->status = check_links(job->preview);
}

// The sorters the page pass hands its keys and links to.
static int open_sorters(Preview* preview)
{
    char keys[PREVIEW_PATH_SIZE];
    char links[PREVIEW_PATH_SIZE];
    preview_path(keys, sizeof keys, KEYS_WORK_FILE);
    preview_path(links, sizeof links, LINKS_WORK_FILE);
    preview->key_sorter =
        line_sorter_open(keys, SORT_MEMORY, is_key_line, preview->budget.key_workers);
    preview->link_sorter = line_sorter_open(links, SORT_MEMORY);
    if (preview->key_sorter == NULL || preview->link_sorter == NULL) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
        return -1;
    }
    return 0;
}

// What the dumps left in the book, when dictbake-dump recorded it; a
// line that is no item is passed over.
static void read_left_in_book(Preview* preview)
{
    FILE* file = fopen(LEFT_IN_BOOK_FILE, "r");
    preview->left_found = file != NULL;
    if (file == NULL)
        return;
    char line[LEFT_NAME_SIZE + LEFT_UNIT_SIZE + LEFT_NOTE_SIZE + 64];
    while (fgets(line, sizeof line, file) != NULL && preview->left_count < LEFT_ITEMS_MAX) {
        if (read_left_item(line, &preview->left[preview->left_count]) == 0)
            preview->left_count++;
    }
    fclose(file);
}

// Everything after the settings. 0, or -1 after printing why.
static int make_preview(Preview* preview, const char* shown_dir)
{
    if (find_outputs(preview, shown_dir) != 0)
        return -1;
    take_title(preview);
    char search_dir[PREVIEW_PATH_SIZE];
    preview_path(search_dir, sizeof search_dir, "search");
    if (make_dir(PREVIEW_DIR) != 0 || make_dir(search_dir) != 0)
        return -1;
    if (gaiji_table_load(&preview->gaiji, preview->map_path, preview->font_path) != 0) {
        fprintf(stderr, "dictbake-preview: cannot read %s and %s\n", preview->map_path,
                preview->font_path);
        return -1;
    }
    // The pages show each gaiji's character and the search folds to it.
    if (guess_gaiji(preview) != 0)
        return -1;
    read_run_log(preview, "dictbake.log");
    read_left_in_book(preview);
    if (open_sorters(preview) != 0)
        return -1;
    // The body check reads other files than the page pass and fills other
    // fields of the record, so it runs beside it; so do the two sorts.
    PlatformWorker body;
    platform_worker_start(&body, check_body_job, preview);
    platform_worker_run(&body);
    int status = write_pages(preview);
    platform_worker_stop(&body);
    if (status != 0)
        return -1;

    SortJob links = {preview, 0};
    PlatformWorker link_worker;
    platform_worker_start(&link_worker, check_links_job, &links);
    platform_worker_run(&link_worker);
    Contents contents;
    memset(&contents, 0, sizeof contents);
    status = write_search_index(preview, &contents);
    platform_worker_stop(&link_worker);
    if (links.status != 0)
        status = -1;
    if (status == 0)
        status = write_site_files(preview);
    if (status == 0)
        status = write_gaiji_map(preview);
    if (status == 0)
        status = write_report(preview);
    if (status == 0)
        status = write_index_page(preview, &contents);
    free(contents.entries);
    if (status == 0)
        remove_stale_files(preview);
    return status;
}

int run_preview(const char* dir)
{
    const char* shown_dir = dir != NULL ? dir : ".";
    if (dir != NULL && platform_change_dir(dir) != 0) {
        fprintf(stderr, "dictbake-preview: cannot enter the directory %s\n", dir);
        return 1;
    }
    int bad_lines = read_settings_quietly();
    if (bad_lines < 0) {
        fprintf(stderr,
                "dictbake-preview: no dictbake.ini in %s: give the directory of a conversion\n",
                shown_dir);
        return 1;
    }
    if (bad_lines > 0)
        fprintf(stderr, "dictbake-preview: dictbake.ini has %d invalid lines; dictbake would "
                        "not convert with it\n", bad_lines);

    Preview* preview = (Preview*)calloc(1, sizeof(Preview));
    if (preview == NULL) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
        return 1;
    }
    preview->budget = thread_budget(platform_allowed_cpus());
    preview->page_limits = PAGE_LIMITS;
    int status = make_preview(preview, shown_dir);
    line_sorter_discard(preview->key_sorter);  // left over after a failure
    line_sorter_discard(preview->link_sorter);
    if (status == 0) {
        // The page to open, absolute so that it can be pasted into a
        // browser from anywhere (the directory as given when the system
        // does not tell where it is).
        char here[PREVIEW_PATH_SIZE], preview_dir[PREVIEW_PATH_SIZE];
        char index_path[PREVIEW_PATH_SIZE];
        if (platform_current_dir(here, sizeof here) != 0
            || platform_join_path(here, PREVIEW_DIR, preview_dir, sizeof preview_dir) != 0
            || platform_join_path(preview_dir, "index.html", index_path, sizeof index_path) != 0)
            snprintf(index_path, sizeof index_path, "%s%c%s%cindex.html", shown_dir,
                     PLATFORM_PATH_SEPARATOR, PREVIEW_DIR, PLATFORM_PATH_SEPARATOR);
        print_summary(preview, index_path);
    }
    gaiji_table_free(&preview->gaiji);
    free(preview);
    return status == 0 ? 0 : 1;
}
