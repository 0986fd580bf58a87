// The full-width table: the ASCII twin of each full-width character of
// lead byte 0x81 (punctuation, by trail byte) and 0x82 (digits, letters),
// built into one constant table at compile time.
//
//   81 40 (　) -> 0x20    82 4F (０) -> '0'    82 60 (Ａ) -> 'A'
//   82 81 (ａ) -> 'a'     81 41 (、) -> -1 (no twin)
#include "sjis/fullwidth_table.h"

namespace {

enum { PUNCTUATION_FIRST = 0x40, PUNCTUATION_LAST = 0x97 };

// One entry per trail byte 0x40..0x97 of lead 0x81: the ASCII code, or -1.
constexpr signed char PUNCTUATION[PUNCTUATION_LAST - PUNCTUATION_FIRST + 1] = {
    0x20, // 40 　
    -1,   // 41 、
    -1,   // 42 。
    0x2C, // 43 ，
    0x2E, // 44 ．
    -1,   // 45 ・
    0x3A, // 46 ：
    0x3B, // 47 ；
    0x3F, // 48 ？
    0x21, // 49 ！
    -1,   // 4A ゛
    -1,   // 4B ゜
    -1,   // 4C ´
    -1,   // 4D ｀
    -1,   // 4E ¨
    0x5E, // 4F ＾
    0x7E, // 50 ￣
    0x5F, // 51 ＿
    -1,   // 52 ヽ
    -1,   // 53 ヾ
    -1,   // 54 ゝ
    -1,   // 55 ゞ
    -1,   // 56 〃
    -1,   // 57 仝
    -1,   // 58 々
    -1,   // 59 〆
    -1,   // 5A 〇
    -1,   // 5B ー
    -1,   // 5C ―
    -1,   // 5D ‐
    0x2F, // 5E ／
    0x5C, // 5F ＼
    0x7E, // 60 ～
    0x7C, // 61 ∥
    0x7C, // 62 ｜
    -1,   // 63 …
    -1,   // 64 ‥
    0x27, // 65 ‘
    0x27, // 66 ’
    0x22, // 67 “
    0x22, // 68 ”
    0x28, // 69 （
    0x29, // 6A ）
    0x5B, // 6B 〔
    0x5D, // 6C 〕
    0x5B, // 6D ［
    0x5D, // 6E ］
    0x7B, // 6F ｛
    0x7D, // 70 ｝
    -1,   // 71 〈
    -1,   // 72 〉
    -1,   // 73 《
    -1,   // 74 》
    -1,   // 75 「
    -1,   // 76 」
    -1,   // 77 『
    -1,   // 78 』
    -1,   // 79 【
    -1,   // 7A 】
    0x2B, // 7B ＋
    0x2D, // 7C －
    -1,   // 7D ±
    -1,   // 7E ×
    -1,   // 7F ?
    -1,   // 80 ÷
    0x3D, // 81 ＝
    -1,   // 82 ≠
    0x3C, // 83 ＜
    0x3E, // 84 ＞
    -1,   // 85 ≦
    -1,   // 86 ≧
    -1,   // 87 ∞
    -1,   // 88 ∴
    -1,   // 89 ♂
    -1,   // 8A ♀
    -1,   // 8B °
    -1,   // 8C ′
    -1,   // 8D ″
    -1,   // 8E ℃
    0x5C, // 8F ￥
    0x24, // 90 ＄
    -1,   // 91 ￠
    -1,   // 92 ￡
    0x25, // 93 ％
    0x23, // 94 ＃
    0x26, // 95 ＆
    0x2A, // 96 ＊
    0x40, // 97 ＠
};

constexpr int ascii_of(int lead, int trail)
{
    if (lead == 0x81)
        return trail >= PUNCTUATION_FIRST && trail <= PUNCTUATION_LAST
                   ? PUNCTUATION[trail - PUNCTUATION_FIRST]
                   : -1;
    if (trail >= 0x4F && trail <= 0x58)  // ０..９
        return trail - 0x1F;
    if (trail >= 0x60 && trail <= 0x79)  // Ａ..Ｚ
        return trail - 0x1F;
    if (trail >= 0x81 && trail <= 0x9A)  // ａ..ｚ
        return trail - 0x20;
    return -1;
}

constexpr SjisFullwidthTable build_table()
{
    SjisFullwidthTable table = {};
    for (int lead = 0; lead < 2; lead++)
        for (int trail = 0; trail < 256; trail++)
            table.ascii[lead][trail] = (signed char)ascii_of(0x81 + lead, trail);
    return table;
}

}  // namespace

// Constant data, there before any thread runs.
constexpr SjisFullwidthTable SJIS_FULLWIDTH_TABLE = build_table();
