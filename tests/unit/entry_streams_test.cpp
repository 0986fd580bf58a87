// Index entries read ahead in batches: the stream must give exactly the
// entries that reading the index data file entry by entry gives, with the
// key elements of those that have a title.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "html/entry_streams.h"
#include "book/readers.h"
#include "sjis/sjis.h"
#include "unit/temp_dir.h"

namespace {

using test::write_file;

const uint32_t TITLE_BASE = 0x20;

struct Entry {
    uint32_t body[2];
    uint32_t heading[2];
    std::string key;
    size_t title_length;
    std::string elements;  // the key elements, none without a title
    bool kana_added;
    bool operator==(const Entry& o) const
    {
        return body[0] == o.body[0] && body[1] == o.body[1] && heading[0] == o.heading[0] &&
               heading[1] == o.heading[1] && key == o.key && title_length == o.title_length &&
               elements == o.elements && kana_added == o.kana_added;
    }
};

// An entry read alone, with the key elements the stream makes of it: of
// type "T", and "K" as well for a key of kana alone.
Entry entry_of(const IndexEntry* e)
{
    std::string key(e->key, e->key_length), title(e->title, e->title_length), elements;
    bool kana = e->title_length > 0 && sjis_is_all_kana(e->key);
    if (e->title_length > 0)
        elements = "<key title=\"" + title + "\" type=\"T\">" + key + "</key>\n";
    if (kana)
        elements += "<key title=\"" + title + "\" type=\"K\">" + key + "</key>\n";
    return {{e->body_pos.block, e->body_pos.offset},
            {e->heading_pos.block, e->heading_pos.offset},
            key, e->title_length, elements, kana};
}

// The stream's current entry.
Entry streamed_entry(const EntryStream* s)
{
    const IndexEntry* e = s->current;
    return {{e->body_pos.block, e->body_pos.offset},
            {e->heading_pos.block, e->heading_pos.offset},
            std::string(s->key, e->key_length), e->title_length,
            std::string(s->elements, s->elements_length), s->kana_added};
}

// The entries of index.dat with titles from title.dat, one read at a time.
std::vector<Entry> read_one_by_one()
{
    TextReader index;
    TitleReader titles;
    EXPECT_EQ(text_reader_open(&index, "index.dat"), 0);
    EXPECT_EQ(title_reader_open(&titles, "title.dat"), 0);
    std::vector<Entry> entries;
    static IndexEntry entry;
    while (read_index_entry(&index, &titles, TITLE_BASE, &entry) != NULL)
        entries.push_back(entry_of(&entry));
    title_reader_close(&titles);
    text_reader_close(&index);
    return entries;
}

// The same through a stream.
std::vector<Entry> read_streamed()
{
    static EntryStream stream;
    EXPECT_EQ(entry_stream_open(&stream, "index.dat", "title.dat", TITLE_BASE), 0);
    entry_stream_set_keys(&stream, "T", true, "K");
    entry_stream_start(&stream);
    std::vector<Entry> entries;
    while (stream.current != NULL) {
        entries.push_back(streamed_entry(&stream));
        entry_stream_advance(&stream);
    }
    entry_stream_close(&stream);
    return entries;
}

// Index lines of every form: keys from empty to past 255 bytes (cut at a
// character), titles of every length, equal positions, slots outside the
// title file and lines that do not parse; with their title file.
void write_varied_index(int count)
{
    std::string index;
    std::string titles;
    for (int i = 0; i < count; i++) {
        std::string key;
        for (int c = 0; c < (i * 7) % 190; c++)
            key += i % 3 == 0 ? "鍵" : i % 7 == 2 ? "か" : "k";  // some of kana alone
        if (i % 5 == 0)
            key = "x" + key;  // an odd start for the cut
        uint32_t block = 0x20 + (uint32_t)i / 16;
        uint32_t offset = ((uint32_t)i % 16) * 0x40;
        uint32_t heading_offset = offset + (i % 4 == 0 ? 0 : 0x10);  // equal positions
        if (i % 97 == 5)
            block = 0x10;  // heading before the title base: empty title
        char positions[64];
        snprintf(positions, sizeof positions, "%08X|%04X|%08X|%04X|", block, offset, block,
                 heading_offset);
        index += positions + key + (i % 2 ? "|\r\n" : "|\n");
        if (i % 11 == 3)
            index += "not an index line\n";
        if (i % 13 == 4)
            index += "\n";
        if (block >= TITLE_BASE && i % 4 != 0) {
            size_t slot = ((block - TITLE_BASE) * 2048 + heading_offset) * 4;
            std::string title;
            for (int c = 0; c < (i * 13) % 150; c++)
                title += "題";
            if (titles.size() < slot + title.size() + 1)
                titles.resize(slot + title.size() + 1, '\0');
            titles.replace(slot, title.size(), title);
        }
    }
    index += "00000999|0000|00000999|0010|past the title file|";  // no line end
    write_file("index.dat", index);
    write_file("title.dat", titles);
}

TEST(EntryStream, GivesTheEntriesOfReadingOneByOne)
{
    test::TempDir dir;
    write_varied_index(6000);
    std::vector<Entry> expected = read_one_by_one();
    ASSERT_GT(expected.size(), 6000u);
    std::vector<Entry> streamed = read_streamed();
    ASSERT_EQ(streamed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        ASSERT_TRUE(streamed[i] == expected[i]) << "entry " << i << " key " << expected[i].key;
}

TEST(EntryStream, FilesWithoutEntries)
{
    test::TempDir dir;
    const char* indexes[] = {"", "not an index line\n\n|||\n"};
    for (const char* index : indexes) {
        write_file("index.dat", index);
        write_file("title.dat", "");
        EXPECT_TRUE(read_streamed().empty()) << index;
    }
}

TEST(EntryStream, MissingFilesLeaveNothingOpen)
{
    test::TempDir dir;
    EntryStream stream;
    write_file("index.dat", "");
    EXPECT_EQ(entry_stream_open(&stream, "index.dat", "absent.dat", TITLE_BASE), -1);
    EXPECT_EQ(entry_stream_open(&stream, "absent.dat", "index.dat", TITLE_BASE), -1);
    EXPECT_FALSE(stream.open);
    entry_stream_close(&stream);  // harmless on a stream that did not open
}

}  // namespace
