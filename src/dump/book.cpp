// Reading a book through libeb (see book.h). Pages, fonts and the
// subbook record come from the library; nothing here interprets the
// bytes.
#include "dump/book.h"
#include "dump/text_file.h"
#include "dump/text_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <eb/binary.h>
#include <eb/eb.h>
#include <eb/error.h>
#include <eb/font.h>
#include <eb/text.h>
#include <eb/zio.h>

// Wraps one EB_Book behind plain functions that return counts, page ranges or 0 and -1, turning
// the library's error codes into message text. book_open binds the directory and stores the
// subbook codes; book_select_subbook then sets the library's current subbook, which the page
// range, text file and multi search functions read through subbook_current, so it must succeed
// before them. The library also carries state from call to call: book_start_media sets up what
// book_read_media continues, and book_font_codes sets the font that the bitmap and next-code
// functions use.
struct Book {
    EB_Book eb;
    // Codes as eb_subbook_list gave them; the caller's subbook number n is element n - 1.
    EB_Subbook_Code subbooks[EB_MAX_SUBBOOKS];
    int subbook_count;
};

static int library_failed(EB_Error_Code error, const char* doing, char* message)
{
    // snprintf cuts a long text to MESSAGE_SIZE and terminates it. The fixed -1 lets callers
    // return this call directly.
    snprintf(message, MESSAGE_SIZE, "%s: %s", doing, eb_error_message(error));
    return -1;
}

int book_library_start(char* message)
{
    EB_Error_Code error = eb_initialize_library();
    return error == EB_SUCCESS ? 0 : library_failed(error, "cannot start libeb", message);
}

Book* book_open(const char* path, char* message)
{
    Book* book = (Book*)calloc(1, sizeof *book);
    if (book == NULL) {
        snprintf(message, MESSAGE_SIZE, "out of memory");
        return NULL;
    }
    eb_initialize_book(&book->eb);
    EB_Error_Code error = eb_bind(&book->eb, path);
    // The list is asked for only after a successful bind, so the one check below covers both
    // steps.
    if (error == EB_SUCCESS)
        error = eb_subbook_list(&book->eb, book->subbooks, &book->subbook_count);
    if (error != EB_SUCCESS) {
        library_failed(error, "not a book", message);
        // Finalizes the EB_Book and frees the memory, so a failed open leaves the caller nothing
        // to release.
        book_close(book);
        return NULL;
    }
    return book;
}

void book_close(Book* book)
{
    if (book == NULL)
        return;
    eb_finalize_book(&book->eb);
    free(book);
}

int book_subbook_count(Book* book)
{
    return book->subbook_count;
}

int book_subbook_names(Book* book, int number, char* title, char* directory, char* message)
{
    // The number is not checked here: it must lie in 1 to subbook_count. Number 1 reads element 0.
    EB_Subbook_Code code = book->subbooks[number - 1];
    // Takes the code as an argument, so names can be read before a subbook is selected and without
    // changing the current one.
    EB_Error_Code error = eb_subbook_title2(&book->eb, code, title);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot read the subbook title", message);
    error = eb_subbook_directory2(&book->eb, code, directory);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot read the subbook directory", message);
    return 0;
}

int book_select_subbook(Book* book, int number, char* message)
{
    EB_Error_Code error = eb_set_subbook(&book->eb, book->subbooks[number - 1]);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot open the subbook", message);
    return 0;
}

int book_check_character_code(Book* book, char* message)
{
    EB_Character_Code code;
    EB_Error_Code error = eb_character_code(&book->eb, &code);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot tell the character code", message);
    // Only this code is refused; any other code the library reports passes.
    if (code == EB_CHARCODE_ISO8859_1) {
        snprintf(message, MESSAGE_SIZE,
                 "the book is written in ISO 8859-1; only JIS X 0208 books can be dumped");
        return -1;
    }
    return 0;
}

static PageRange range_of(const EB_Search* search)
{
    PageRange range = {0, 0};
    // Page 0 or an end before the start gives {0, 0}, the form callers test as "no such part".
    // Start 5 and end 5 give the one page 5; start 5 and end 4 give {0, 0}.
    if (search->start_page > 0 && search->end_page >= search->start_page) {
        range.first = (unsigned long long)search->start_page;
        range.last = (unsigned long long)search->end_page;
    }
    return range;
}

PageRange book_text_pages(Book* book)
{
    return range_of(&book->eb.subbook_current->text);
}

PageRange book_index_pages(Book* book, WordIndex index)
{
    const EB_Subbook* subbook = book->eb.subbook_current;
    // The order must follow WordIndex, because index is used directly as the subscript.
    const EB_Search* searches[WORD_INDEX_COUNT] = {&subbook->word_kana, &subbook->word_asis,
                                                   &subbook->word_alphabet};
    return range_of(searches[index]);
}

PageRange book_part_pages(Book* book, BookPart part)
{
    const EB_Subbook* subbook = book->eb.subbook_current;
    // The order must follow BookPart; a part added to one and not the other would shift the pages
    // reported.
    const EB_Search* const searches[BOOK_PART_COUNT] = {
        &subbook->menu,          &subbook->copyright,        &subbook->endword_kana,
        &subbook->endword_asis,  &subbook->endword_alphabet, &subbook->keyword,
        &subbook->cross,
    };
    // A menu or copyright text may name its first page alone.
    const EB_Search* search = searches[part];
    PageRange range = range_of(search);
    // Relies on PART_MENU and PART_COPYRIGHT being the first two values of BookPart. With start
    // page 7 and end page 0, range_of gives {0, 0} and this turns it into {7, 7}; the search parts
    // keep {0, 0}.
    if (range.first == 0 && search->start_page > 0 && part <= PART_COPYRIGHT)
        range.first = range.last = (unsigned long long)search->start_page;
    return range;
}

int book_multi_count(Book* book)
{
    return book->eb.subbook_current->multi_count;
}

int book_multi_entries(Book* book, int multi)
{
    // multi counts from 0, unlike subbook numbers, and must be below book_multi_count; it is not
    // checked.
    return book->eb.subbook_current->multis[multi].entry_count;
}

PageRange book_multi_entry_pages(Book* book, int multi, int entry)
{
    return range_of(&book->eb.subbook_current->multis[multi].entries[entry]);
}

int book_other_font_heights(Book* book, int* heights)
{
    static const struct {
        EB_Font_Code code;
        int height;
    } OTHERS[] = {{EB_FONT_24, 24}, {EB_FONT_30, 30}, {EB_FONT_48, 48}};
    // Heights are packed from element 0 in table order, so a subbook with only the 24 and 48 fonts
    // gives 24, 48 and returns 2.
    int count = 0;
    for (const auto& other : OTHERS)
        if (eb_have_font(&book->eb, other.code))
            heights[count++] = other.height;
    return count;
}

int book_start_media(Book* book, const MediaRef* media, char* message)
{
    EB_Position start, end;
    start.page = (int)media->page;
    start.offset = (int)media->offset;
    end.page = (int)media->end_page;
    end.offset = (int)media->end_offset;
    // The starting value is the answer for a kind that calls no library function: MEDIA_MOVIE
    // leaves it as it is and ends in the failure below.
    EB_Error_Code error = EB_ERR_NO_SUCH_BINARY;
    switch (media->kind) {
    case MEDIA_MONO:
        // A mono figure needs its size from the reference, while the colour call takes the start
        // alone and the sound call takes both ends.
        error = eb_set_binary_mono_graphic(&book->eb, &start, media->width, media->height);
        break;
    case MEDIA_COLOR:
        error = eb_set_binary_color_graphic(&book->eb, &start);
        break;
    case MEDIA_SOUND:
        error = eb_set_binary_wave(&book->eb, &start, &end);
        break;
    case MEDIA_MOVIE:
        break;
    }
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot find the data", message);
    return 0;
}

long book_read_media(Book* book, unsigned char* bytes, size_t length, char* message)
{
    ssize_t got = 0;
    // Continues from where the previous read stopped, so the data comes in order and a started
    // figure or sound can be read through only once.
    EB_Error_Code error = eb_read_binary(&book->eb, length, (char*)bytes, &got);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot read the data", message);
    return (long)got;
}

int book_text_file(Book* book, TextFile* file)
{
    const Zio* zio = &book->eb.subbook_current->text_zio;
    // A descriptor must be open and local, and the size known, before positions can be read
    // without the library.
    if (zio->file < 0 || zio->is_ebnet || zio->file_size < 0)
        return -1;
    // These fields are filled before the storage is judged, so after -1 the contents of file mean
    // nothing; kind is set only on success.
    file->fd = zio->file;
    file->size = (unsigned long long)zio->file_size;
    file->slice_size = zio->slice_size;
    file->index_width = zio->index_width;
    if (zio->code == ZIO_PLAIN) {
        file->kind = TEXT_FILE_PLAIN;
        return 0;
    }
    // Accepts index entries of 2 to 5 bytes and slices of 2048 to 65536 bytes (2048 << 5);
    // anything else is left to the library.
    if (zio->code == ZIO_EBZIP1 && zio->index_width >= 2 && zio->index_width <= 5
        && zio->slice_size >= 2048 && zio->slice_size <= (2048 << 5)) {
        file->kind = TEXT_FILE_EBZIP;
        return 0;
    }
    return -1;
}

long book_read(Book* book, unsigned long long pos, unsigned char* bytes, size_t length,
               char* message)
{
    EB_Position position;
    // Pages count from 1 and offsets from 0: pos 4100 is page 3, offset 4.
    position.page = (int)(pos / 2048 + 1);
    position.offset = (int)(pos % 2048);
    // Each call seeks first, so reads may come in any order.
    EB_Error_Code error = eb_seek_text(&book->eb, &position);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot seek", message);
    ssize_t got = 0;
    error = eb_read_rawtext(&book->eb, length, (char*)bytes, &got);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot read", message);
    return (long)got;
}

int book_font_codes(Book* book, bool wide, int* first, int* last)
{
    // The 16-dot font stays set after this returns, and the bitmap and next-code functions depend
    // on it.
    if (eb_set_font(&book->eb, EB_FONT_16) != EB_SUCCESS)
        return -1;
    if (wide) {
        // The || chain stops at the first failure, so the codes are asked for only when the font
        // exists. On -1, first may already have been written.
        if (!eb_have_wide_font(&book->eb) || eb_wide_font_start(&book->eb, first) != EB_SUCCESS
            || eb_wide_font_end(&book->eb, last) != EB_SUCCESS)
            return -1;
    } else {
        if (!eb_have_narrow_font(&book->eb)
            || eb_narrow_font_start(&book->eb, first) != EB_SUCCESS
            || eb_narrow_font_end(&book->eb, last) != EB_SUCCESS)
            return -1;
    }
    return 0;
}

int book_font_bitmap(Book* book, bool wide, int code, unsigned char* bitmap, char* message)
{
    // The library copies a whole character: 32 bytes for a wide one (16 rows of 2), 16 for a
    // narrow one.
    EB_Error_Code error = wide ? eb_wide_font_character_bitmap(&book->eb, code, (char*)bitmap)
                               : eb_narrow_font_character_bitmap(&book->eb, code, (char*)bitmap);
    if (error != EB_SUCCESS)
        return library_failed(error, "cannot read the bitmap", message);
    return 0;
}

int book_next_font_code(Book* book, bool wide, int code, int* next)
{
    // The library moves this copy, so next is left untouched on failure.
    int moved = code;
    EB_Error_Code error = wide ? eb_forward_wide_font_character(&book->eb, 1, &moved)
                               : eb_forward_narrow_font_character(&book->eb, 1, &moved);
    // An unchanged code also counts as the end; otherwise a caller stepping through the font could
    // loop on one character.
    if (error != EB_SUCCESS || moved == code)
        return -1;
    *next = moved;
    return 0;
}
