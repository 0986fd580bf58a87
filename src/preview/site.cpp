// index.html, search.html, gaiji.js and the fixed files; see site.h.
#include "preview/site.h"

#include <cstdlib>
#include <cstring>

#include "preview/page_writer.h"
#include "sjis/sjis_unicode.h"

// The class names tie these rules to the code that writes the markup, so a rename has to be made
// on both sides: none, count, toc, kana and latin come from the contents below, title and key from
// search.js, the sheet- ones from sheet.js. Classes add up: an AUTOKANA key has key, kana and
// auto, so it takes the kana colours and only its border turns dashed. gaiji-text is cut to one
// pixel rather than set to display: none, which would keep its character out of the text a
// selection copies.
static const char STYLE_CSS[] = R"(/* dictbake-preview */
body { font-family: sans-serif; margin: 0; line-height: 1.6; color: #222; background: #fff;
       overflow-wrap: break-word; }
.bar { background: #2d4a6b; color: #fff; padding: .4em 1em; }
.bar a { color: #fff; margin-right: 1em; }
.bar .book { font-weight: bold; }
.bar .pager { float: right; }
.bar .pager a { margin: 0 .5em; }
main, .front { max-width: 48em; margin: 1em auto; padding: 0 1em; }
.entry { border-bottom: 1px solid #ddd; padding: .6em 0; }
.heading { font-size: 1.2em; margin: 0; }
.keys { list-style: none; margin: .2em 0 .4em; padding: 0; display: flex; flex-wrap: wrap; gap: .3em; }
.key { font-size: .85em; padding: 0 .4em; border-radius: .3em; border: 1px solid; }
.key.kana { background: #fdf0e0; border-color: #e0b070; }
.key.auto { border-style: dashed; }
.key.hyoki { background: #e8f0fb; border-color: #88a8d8; }
.key.alpha { background: #e9f6e9; border-color: #7cbc7c; }
.line { min-height: 1.6em; }
.i1 { margin-left: 1em; } .i2 { margin-left: 2em; } .i3 { margin-left: 3em; } .i4 { margin-left: 4em; }
.i5 { margin-left: 5em; } .i6 { margin-left: 6em; } .i7 { margin-left: 7em; } .i8 { margin-left: 8em; }
.lead-in { background: #f6f6f0; padding: .5em 1em; border-left: 4px solid #c8c8a0; margin: .6em 0; }
.lead-in:not(:has(.line:not(:empty))) { display: none; }
.entry:target, .line:has(> .anchor:target) { background: #fff3c4; box-shadow: 0 0 0 .3em #fff3c4; }
.gaiji { vertical-align: -0.125em; fill: currentColor; }
.gaiji-symbols { position: absolute; width: 0; height: 0; overflow: hidden; }
.gaiji.missing, .undecodable { color: #c00; background: #fee; }
.gaiji-text { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0);
              white-space: nowrap; }
.sheet-save { margin: .5em 0; }
.sheet-row { display: flex; gap: .8em; align-items: flex-start; border-bottom: 1px solid #ddd; padding: .5em 0; }
.sheet-row.unsure { background: #fffbe6; }
.sheet-bitmap { flex: none; width: 4em; height: 4em; fill: currentColor; border: 1px solid #ccc; }
.sheet-row.half .sheet-bitmap { width: 2em; }
.sheet-about { font-size: .85em; color: #555; }
.sheet-candidates label { display: inline-block; margin: .2em .6em .2em 0; white-space: nowrap; }
.sheet-candidates .candidate { font-size: 2em; line-height: 1.2; vertical-align: middle; }
.sheet-candidates .score { font-size: .75em; color: #888; margin-left: .2em; }
.sheet-candidates input[type=text] { width: 3em; }
.nobr { white-space: nowrap; }
.link { color: #1a5fb4; }
table { border-collapse: collapse; margin: .5em 0; }
th, td { border: 1px solid #ccc; padding: .2em .5em; text-align: left; vertical-align: top; }
td.text { overflow-wrap: anywhere; }
th { white-space: nowrap; }
@media (max-width: 30em) { table { font-size: .9em; } th, td { padding: .2em .3em; } }
.count { color: #666; font-weight: normal; }
.note { color: #666; font-size: .9em; }
.toc a { display: inline-block; min-width: 1.8em; text-align: center; margin: .1em; text-decoration: none; }
.toc .count, .others .count { font-size: .7em; margin-left: .1em; }
table.kana { width: 100%; table-layout: fixed; margin: .3em 0; }
.kana td { border: 0; padding: 0; text-align: center; }
.kana a, .latin a { display: block; text-decoration: none; }
.kana .count, .latin .count { display: block; font-size: .6em; line-height: 1; color: #888; }
.none { display: block; color: #ccc; }
.kana .none, .latin .none { padding-bottom: .6em; }
.latin { display: grid; grid-template-columns: repeat(auto-fill, minmax(2.2em, 1fr)); text-align: center; margin: .3em 0; }
.contents h2 { margin: .6em 0 .2em; }
.contents h3 { font-size: 1em; margin: .6em 0 .1em; }
.contents .note { margin: .2em 0; }
@media (max-width: 30em) {
  h1 { font-size: 1.6em; }
  .kana .count, .latin .count { display: none; }
  .kana .none, .latin .none { padding: 0; }
}
.results li { margin: .2em 0; }
.results .title { color: #555; margin-left: .5em; }
.more a { margin-right: 1em; }
)";

// Links name a position by its bare id, and this script puts the page name before it, from the
// first ids in PREVIEW_PAGES. The ids are twelve upper-case hex digits, so comparing them as
// strings compares them as numbers. With the firsts 000000010000, 000000020000 and 000000030000,
// the search for 000000020100 ends with found = 1, hence p0002.html. An id below every first gives
// page 1. A link within the same page keeps its bare id; index.html is never the page found, so
// its position links lead to the numbered pages.
static const char PREVIEW_JS[] = R"(// dictbake-preview: links across pages.
(function () {
  "use strict";
  var pages = window.PREVIEW_PAGES || [];
  var firsts = [];
  var last = "";
  for (var i = 0; i < pages.length; i++) {
    if (pages[i] !== "") last = pages[i];
    firsts.push(last);
  }
  function pageName(n) {
    var s = String(n);
    while (s.length < 4) s = "0" + s;
    return "p" + s + ".html";
  }
  // The page that holds a position id: the last whose first id is not above it.
  function pageOf(id) {
    var low = 0, high = firsts.length - 1, found = 0;
    while (low <= high) {
      var middle = (low + high) >> 1;
      if (firsts[middle] <= id) { found = middle; low = middle + 1; } else { high = middle - 1; }
    }
    return pageName(found + 1);
  }
  var here = location.pathname.split("/").pop();
  var links = document.querySelectorAll("a.link");
  for (var j = 0; j < links.length; j++) {
    var href = links[j].getAttribute("href");
    if (!/^#[0-9A-F]{12}$/.test(href) || pages.length === 0) continue;
    var page = pageOf(href.slice(1));
    if (page !== here) links[j].setAttribute("href", page + href);
  }
  var number = /^p(\d+)\.html$/.exec(here);
  if (number && Number(number[1]) >= pages.length) {
    var next = document.querySelectorAll("a[rel=next]");
    for (var k = 0; k < next.length; k++) next[k].remove();
  }
})();
)";

// Take firsts あ, か, さ, shardSize 1000 and the query か. shardFor returns shard 1, not 2, as rows
// equal to か may already stand at its end; if none do, the search there stops at 1000, and place 0
// * 1000 + 1000 is the first row of shard 2. above gives が, and its place less that of か is the
// count: 450 hits make 3 pages, the last of 50 rows. compare goes by code point because < on
// strings goes by UTF-16 units, which puts U+FF01 above U+20000.
static const char SEARCH_JS[] = u8R"(// dictbake-preview: prefix search over every key.
(function () {
  "use strict";
  var LIMIT = 200;
  var index = window.PREVIEW_SEARCH || {shardSize: 1, firsts: [], keys: 0, folds: {}};
  var gaiji = window.PREVIEW_GAIJI || {};
  var shards = {};
  window.previewShard = function (n, rows) { shards[n] = rows; };

  // Full-width ASCII to ASCII, A-Z to a-z, katakana to hiragana, then
  // the folds of the index (accented letters, combining marks); a gaiji
  // whose character is sure as the fold of that character.
  function fold(text) {
    var out = "";
    for (var i = 0; i < text.length;) {
      var c = text.codePointAt(i);
      i += c > 0xFFFF ? 2 : 1;
      var glyph = c >= 0xE000 ? gaiji[c.toString(16).toUpperCase()] : undefined;
      if (glyph && glyph[3] === true) { out += fold(glyph[2]); continue; }
      if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
      if (c >= 0x41 && c <= 0x5A) c += 0x20;
      else if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
      var character = String.fromCodePoint(c);
      out += Object.prototype.hasOwnProperty.call(index.folds, character) ? index.folds[character] : character;
    }
    return out;
  }
  // Code point order, as the keys were sorted.
  function compare(a, b) {
    var i = 0, j = 0;
    while (i < a.length && j < b.length) {
      var x = a.codePointAt(i), y = b.codePointAt(j);
      if (x !== y) return x < y ? -1 : 1;
      i += x > 0xFFFF ? 2 : 1;
      j += y > 0xFFFF ? 2 : 1;
    }
    return i < a.length ? 1 : j < b.length ? -1 : 0;
  }
  function pad(n) {
    var s = String(n);
    while (s.length < 4) s = "0" + s;
    return s;
  }
  // The last shard whose first key is below the query, else the first.
  function shardFor(query) {
    var firsts = index.firsts, low = 0, high = firsts.length - 1, found = 0;
    while (low <= high) {
      var middle = (low + high) >> 1;
      if (compare(firsts[middle], query) < 0) { found = middle; low = middle + 1; } else { high = middle - 1; }
    }
    return found + 1;
  }
  function load(n, then) {
    if (shards[n]) { then(); return; }
    var script = document.createElement("script");
    script.src = "search/s" + pad(n) + ".js";
    script.onload = then;
    script.onerror = function () { shards[n] = []; then(); };
    document.head.appendChild(script);
  }
  // The place among all rows of the first whose folded key is not below
  // text, found in the shard that firsts name.
  function placeOf(text, then) {
    var n = shardFor(text);
    load(n, function () {
      var rows = shards[n] || [], low = 0, high = rows.length;
      while (low < high) {
        var middle = (low + high) >> 1;
        if (compare(fold(rows[middle][0]), text) < 0) low = middle + 1; else high = middle;
      }
      then((n - 1) * index.shardSize + low);
    });
  }
  // The least text above every text that begins with prefix: its last
  // character one higher.
  function above(prefix) {
    var last = prefix.codePointAt(prefix.length - 1);
    var cut = last >= 0xDC00 && last <= 0xDFFF ? 2 : 1;  // a surrogate pair's low half
    return prefix.slice(0, prefix.length - cut) + String.fromCodePoint(prefix.codePointAt(prefix.length - cut) + 1);
  }
  // The rows from place from up to place to, into found.
  function rowsBetween(from, to, found, done) {
    if (from >= to) { done(found); return; }
    var n = Math.floor(from / index.shardSize) + 1, start = (n - 1) * index.shardSize;
    load(n, function () {
      var rows = shards[n] || [], end = Math.min(rows.length, to - start);
      for (var i = from - start; i < end; i++) found.push(rows[i]);
      if (end <= from - start) { done(found); return; }  // a shard that did not load
      rowsBetween(start + end, to, found, done);
    });
  }
  // The keys that begin with query: how many, and those of page (LIMIT
  // to a page, from 1; a page past the last is the last).
  function search(query, page, done) {
    placeOf(query, function (first) {
      placeOf(above(query), function (end) {
        var total = Math.max(end - first, 0);
        var pages = Math.max(Math.ceil(total / LIMIT), 1);
        page = Math.min(Math.max(page, 1), pages);
        var from = first + (page - 1) * LIMIT;
        rowsBetween(from, Math.min(from + LIMIT, end), [], function (found) {
          done(total, page, found);
        });
      });
    });
  }
  // Text with its gaiji drawn from their bitmaps.
  function appendText(element, text) {
    var plain = "";
    for (var i = 0; i < text.length;) {
      var c = text.codePointAt(i);
      i += c > 0xFFFF ? 2 : 1;
      var privateUse = (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
          (c >= 0x100000 && c <= 0x10FFFD);
      if (!privateUse) { plain += String.fromCodePoint(c); continue; }
      element.appendChild(document.createTextNode(plain));
      plain = "";
      var code = c.toString(16).toUpperCase();
      var glyph = gaiji[code];
      if (!glyph) {
        var missing = document.createElement("span");
        missing.className = "gaiji missing";
        missing.title = "U+" + code;
        missing.textContent = "\u3013";
        element.appendChild(missing);
        continue;
      }
      var ns = "http://www.w3.org/2000/svg";
      var svg = document.createElementNS(ns, "svg");
      svg.setAttribute("class", glyph[0] === 8 ? "gaiji half" : "gaiji");
      svg.setAttribute("viewBox", "0 0 " + glyph[0] + " 16");
      svg.setAttribute("width", glyph[0] === 8 ? "0.5em" : "1em");
      svg.setAttribute("height", "1em");
      var path = document.createElementNS(ns, "path");
      path.setAttribute("d", glyph[1]);
      svg.appendChild(path);
      element.appendChild(svg);
      if (glyph.length > 2) {  // its character: the title, and the text a copy takes
        svg.setAttribute("aria-hidden", "true");
        var title = document.createElementNS(ns, "title");
        title.textContent = glyph[2] + (glyph[3] ? "" : "?");
        svg.insertBefore(title, path);
        var text = document.createElement("span");
        text.className = "gaiji-text";
        text.textContent = glyph[2];
        element.appendChild(text);
      }
    }
    element.appendChild(document.createTextNode(plain));
  }
  var KIND_CLASSES = {k: "key kana", h: "key hyoki", a: "key alpha", A: "key kana auto"};
  // The hits of page as results, with the count and the links to the
  // pages of hits before and after.
  function show(query, total, page, found) {
    var status = document.getElementById("status");
    var list = document.getElementById("results");
    var more = document.getElementById("more");
    list.textContent = "";
    more.textContent = "";
    var first = (page - 1) * LIMIT + 1, last = first + found.length - 1;
    list.start = first;
    var quoted = "「" + query + "」で始まるキー";
    if (total === 0) status.textContent = quoted + "はありません。";
    else if (total <= LIMIT) status.textContent = quoted + " " + total.toLocaleString("ja-JP") + "件:";
    else status.textContent = quoted + " " + total.toLocaleString("ja-JP") + "件のうち " +
        first.toLocaleString("ja-JP") + "〜" + last.toLocaleString("ja-JP") + "件目:";
    for (var i = 0; i < found.length; i++) {
      var row = found[i];
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.className = "result";
      link.href = "p" + pad(row[2]) + ".html#" + row[3];
      var key = document.createElement("span");
      key.className = KIND_CLASSES[row[1]] || "key";
      appendText(key, row[0]);
      link.appendChild(key);
      item.appendChild(link);
      var title = document.createElement("span");
      title.className = "title";
      appendText(title, row[4]);
      item.appendChild(title);
      list.appendChild(item);
    }
    function pageLink(text, n) {
      var a = document.createElement("a");
      a.href = "search.html?" + new URLSearchParams({q: query, page: String(n)}).toString();
      a.textContent = text;
      if (more.firstChild) more.appendChild(document.createTextNode(" "));
      more.appendChild(a);
    }
    if (page > 1) pageLink("← 前の" + LIMIT + "件", page - 1);
    if (last < total) pageLink("次の" + LIMIT + "件 →", page + 1);
  }
  var params = new URLSearchParams(location.search);
  var query = params.get("q") || "";
  document.getElementById("q").value = query;
  var folded = fold(query.trim());
  if (folded === "") {
    document.getElementById("status").textContent = "キーは全部で" + index.keys.toLocaleString("ja-JP") +
        "件。キーのはじめを入れてください。";
    return;
  }
  search(folded, parseInt(params.get("page"), 10) || 1, function (total, page, found) {
    show(query.trim(), total, page, found);
  });
})();
)";

// row sets the pick of its gaiji and mapText reads one for every guess, so refresh may first run
// when the last row is built. A null guess starts as no character and is saved as a line with -; a
// pick of あ is saved as u3042 and #あ. A choice by hand counts as sure, so its line has no question
// mark. Rows sort by code length before code, since as strings 100000 would come before E000. The
// literal is raw, so \t and \n reach the script as escapes.
static const char SHEET_JS[] = u8R"(// dictbake-preview: the gaiji sheet of the report. Each gaiji drawn
// large beside its candidates in the system's fonts, those not sure
// first; a pick of one (or another character, or none) for each, and the
// map file of the picks to save (gaiji.map, the form of the preview's own).
(function () {
  "use strict";
  var guesses = window.PREVIEW_GUESSES || [];
  var gaiji = window.PREVIEW_GAIJI || {};
  var sheet = document.getElementById("gaiji-sheet");
  if (!sheet) return;
  var ns = "http://www.w3.org/2000/svg";
  var picks = {};  // by code: {character: "" for none, sure: false for a guess not sure}

  function hex(character) {
    var s = character.codePointAt(0).toString(16).toUpperCase();
    while (s.length < 4) s = "0" + s;
    return s;
  }
  // The map file of the picks, every gaiji in the order of guesses.js.
  function mapText() {
    var lines = "";
    for (var i = 0; i < guesses.length; i++) {
      var g = guesses[i], pick = picks[g.code];
      lines += pick.character === "" ? g.book_code + "\t-\t#\n"
          : g.book_code + "\tu" + hex(pick.character) + "\t#" + pick.character + (pick.sure ? "" : "?") + "\n";
    }
    return lines;
  }
  window.previewGaijiMap = mapText;

  var save = document.createElement("a");
  save.className = "sheet-save";
  save.download = "gaiji.map";
  save.textContent = "この読みで gaiji.map を保存";
  var url = "";
  function refresh() {
    if (url !== "") URL.revokeObjectURL(url);
    url = URL.createObjectURL(new Blob([mapText()], {type: "text/plain"}));
    save.href = url;
  }
  function option(code, value, label, score, checked, changed) {
    var item = document.createElement("label");
    if (value !== "" && value !== "other") item.className = "pick";  // a character, not words
    var input = document.createElement("input");
    input.type = "radio";
    input.name = "pick-" + code;
    input.value = value;
    input.checked = checked;
    input.addEventListener("change", changed);
    item.appendChild(input);
    var shown = document.createElement("span");
    shown.className = value === "" ? "none" : "candidate";
    shown.lang = "ja";
    shown.textContent = label;
    item.appendChild(shown);
    if (score !== null) {
      var figure = document.createElement("span");
      figure.className = "score";
      figure.textContent = score;
      item.appendChild(figure);
    }
    return item;
  }
  function row(g) {
    var glyph = gaiji[g.code];
    var div = document.createElement("div");
    div.id = "sheet-" + g.code;
    div.className = "sheet-row" + (g.guess === null ? " unknown" : g.sure ? " sure" : " unsure") +
        (g.width === 8 ? " half" : "");
    var svg = document.createElementNS(ns, "svg");
    svg.setAttribute("class", "sheet-bitmap");
    svg.setAttribute("viewBox", "0 0 " + g.width + " 16");
    var path = document.createElementNS(ns, "path");
    path.setAttribute("d", glyph ? glyph[1] : "");
    svg.appendChild(path);
    div.appendChild(svg);
    var body = document.createElement("div");
    var about = document.createElement("div");
    about.className = "sheet-about";
    about.appendChild(document.createTextNode("U+" + g.code + "  " + g.book_code + "  使用 " + g.uses +
        (g.from_map ? "  （gaiji.map から）" : "") + (g.first_entry ? "  " : "")));
    if (g.first_entry) {
      var link = document.createElement("a");
      link.className = "link";
      link.href = (g.first_entry.page ? "p" + ("000" + g.first_entry.page).slice(-4) + ".html" : "") +
          "#" + g.first_entry.id;
      link.textContent = g.first_entry.heading;
      about.appendChild(link);
    }
    body.appendChild(about);
    var candidates = document.createElement("div");
    candidates.className = "sheet-candidates";
    var current = g.guess === null ? "" : g.guess;
    picks[g.code] = {character: current, sure: g.guess === null || g.sure};
    var other = document.createElement("input");
    function changed(event) {
      var value = event.target.value;
      picks[g.code] = {character: value === "other" ? other.value : value, sure: true};
      refresh();
    }
    var shown = {};
    if (current !== "" && !g.candidates.some(function (c) { return c.character === current; })) {
      candidates.appendChild(option(g.code, current, current, null, true, changed));
      shown[current] = true;
    }
    for (var i = 0; i < g.candidates.length; i++) {
      var c = g.candidates[i];
      if (shown[c.character]) continue;
      candidates.appendChild(option(g.code, c.character, c.character, c.score, c.character === current, changed));
    }
    candidates.appendChild(option(g.code, "", "なし", null, current === "", changed));
    var another = option(g.code, "other", "ほかの字:", null, false, changed);
    other.type = "text";
    other.lang = "ja";
    other.addEventListener("input", function () {
      var character = Array.from(other.value.trim())[0] || "";
      another.firstChild.checked = true;
      picks[g.code] = {character: character, sure: true};
      refresh();
    });
    another.appendChild(other);
    candidates.appendChild(another);
    body.appendChild(candidates);
    div.appendChild(body);
    return div;
  }
  // Not sure first, then those of no character, then the sure ones, each
  // in the order of their codes.
  var RANK = {unsure: 0, unknown: 1, sure: 2};
  function rank(g) { return RANK[g.guess === null ? "unknown" : g.sure ? "sure" : "unsure"]; }
  var order = guesses.slice().sort(function (a, b) {
    return rank(a) - rank(b) || (a.code.length - b.code.length) || (a.code < b.code ? -1 : a.code > b.code ? 1 : 0);
  });
  sheet.appendChild(save);
  for (var j = 0; j < order.length; j++) sheet.appendChild(row(order[j]));
  refresh();
})();
)";

// The page is a shell without results: search.js reads q and page from the address and fills the
// empty status, results and more elements. The form sends its query back to search.html by GET, so
// a list of hits has an address of its own, and the links of the contents can open one with ?q=
// alone.
static void write_search_page(OutFile* out, const Preview* preview)
{
    // The u8 literals of this file are passed as const char*, which holds up to C++17; from C++20
    // on they are made of char8_t and no longer convert.
    out_page_head(out, preview, u8"検索");
    // The closing nav tag ends the one that out_page_head leaves open. The scripts stand after the
    // elements and in this order because search.js looks up its elements by id and reads
    // PREVIEW_GAIJI and PREVIEW_SEARCH as soon as it runs; loaded earlier it would fall back to an
    // empty index. The shards are not named here: search.js adds each when it needs it, after it
    // has defined the previewShard that they call.
    out_text(out, u8"</nav>\n<main class=\"search\">\n"
                  "<form action=\"search.html\" method=\"get\">\n"
                  u8"<input id=\"q\" name=\"q\" type=\"search\" autofocus placeholder=\"かな・表記・英字\" size=\"30\">\n"
                  u8"<button type=\"submit\">検索</button>\n</form>\n"
                  "<p id=\"status\"></p>\n<ol id=\"results\" class=\"results\"></ol>\n"
                  "<p id=\"more\" class=\"more\"></p>\n</main>\n"
                  "<script src=\"gaiji.js\"></script>\n<script src=\"search/index.js\"></script>\n"
                  "<script src=\"search.js\"></script>\n</body>\n</html>\n");
}

// var PREVIEW_GAIJI = {"E000": [16, "M7 0h1v1h-1z...", "剝", true], ...};
// (the character and whether it is sure only for a gaiji that has one)
static void write_gaiji_data(OutFile* out, const Preview* preview)
{
    // A var at the top level of a script becomes a property of window, which is where search.js
    // and sheet.js look for PREVIEW_GAIJI. With const or let it would not, and both would see no
    // gaiji.
    out_text(out, "// The gaiji bitmaps: width, SVG path and the character behind it, if\n"
                  "// known, and whether that is sure, by code point.\nvar PREVIEW_GAIJI = {");
    bool first = true;
    for (int i = 0; i < GAIJI_POINTS; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        // A gaiji without a bitmap gets no entry. search.js then finds nothing under its code and
        // shows 〓 with the code point as its title.
        if (!glyph->defined || !glyph->has_bitmap)
            continue;
        // The longest head is that of a six-digit point: comma, newline, quoted 10FFFD, colon,
        // bracket, width and opening quote make 18 bytes, and the terminator one more.
        char head[32];
        // The key has to be spelled as the scripts spell it when they look a character up, by
        // toString(16).toUpperCase(): upper-case hex without a prefix. Padding to four digits
        // changes nothing from E000 on. The comma is put before every entry but the first, so none
        // trails after the last. Any width other than 8 is written as 16, which search.js uses as
        // the width of the view box.
        snprintf(head, sizeof head, "%s\"%04X\": [%d, \"", first ? "\n" : ",\n", (unsigned)gaiji_point(i),
                 glyph->width == 8 ? 8 : 16);
        first = false;
        out_text(out, head);
        out_gaiji_path(out, glyph);
        out_text(out, "\"");
        // An entry has two elements or four, never three. search.js takes a length above 2 to mean
        // that both the character and its sureness are there, and folds a gaiji to its character
        // only when the fourth element is true.
        if (glyph->text[0] != '\0') {
            out_text(out, ", ");
            out_js_string(out, glyph->text);
            out_text(out, glyph->sure ? ", true" : ", false");
        }
        out_text(out, "]");
    }
    out_text(out, "\n};\n");
}

// A file of the site: fixed text, or made by its writer.
struct SiteFile {
    const char* name;
    const char* text;  // NULL: written by write
    // Each row of SITE_FILES sets either text or write and leaves the other NULL; write_site_file
    // calls write without a check whenever text is NULL, so a row with neither would crash.
    void (*write)(OutFile* out, const Preview* preview);
};

// A row added here is all that a new fixed file needs, as write_site_files walks the whole table.
// The pages ask for these files by name in their markup, so a name cannot change here alone.
// search/index.js is not in the table: write_search_index makes it along with the shards.
static const SiteFile SITE_FILES[] = {
    {"style.css", STYLE_CSS, NULL},
    {"preview.js", PREVIEW_JS, NULL},
    {"search.js", SEARCH_JS, NULL},
    {"search.html", NULL, write_search_page},
    {"gaiji.js", NULL, write_gaiji_data},
    {"sheet.js", SHEET_JS, NULL},
};

// Writes one file of the site. 0, or -1 after printing why.
static int write_site_file(const SiteFile* file, const Preview* preview)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, file->name);
    OutFile out;
    if (out_create(&out, path) != 0)
        return -1;
    if (file->text != NULL)
        out_text(&out, file->text);
    else
        file->write(&out, preview);
    // The writers return nothing and no out_ call above is checked, so the result of out_close is
    // where this function learns that the file did not come out whole. Without the test a file cut
    // short, say by a full disk, could pass for a good one.
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

int write_site_files(Preview* preview)
{
    for (const SiteFile& file : SITE_FILES) {
        if (write_site_file(&file, preview) != 0)
            return -1;
    }
    return 0;
}

// A text as a URL query component: unreserved ASCII as it is, every other
// byte as %XX.
static void out_url_component(OutFile* out, const char* text)
{
    // The bytes are read as unsigned. Plain char may be signed, and then a byte such as E3 would
    // be negative and %02X would print it as FFFFFFE3.
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; p++) {
        // strchr also matches the terminator of its string, so a zero byte would count as plain;
        // the loop ends before one gets here. あ is the bytes E3 81 82 and comes out as %E3%81%82,
        // which URLSearchParams in search.js turns back into あ.
        bool plain = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
                     (*p >= '0' && *p <= '9') || strchr("-_.~", *p) != NULL;
        if (plain) {
            out_char(out, (char)*p);
        } else {
            // The percent sign, two digits and the terminator fill the four bytes exactly.
            char code[4];
            snprintf(code, sizeof code, "%%%02X", *p);
            out_text(out, code);
        }
    }
}

// --- the contents --------------------------------------------------------------

// The kana table of the contents: a column for each row of the syllabary,
// a voiced row after its plain one, each with its five vowels from the top
// ("" where the row has none).
static const char* const KANA_COLUMNS[][5] = {
    {u8"あ", u8"い", u8"う", u8"え", u8"お"}, {u8"か", u8"き", u8"く", u8"け", u8"こ"},
    {u8"が", u8"ぎ", u8"ぐ", u8"げ", u8"ご"}, {u8"さ", u8"し", u8"す", u8"せ", u8"そ"},
    {u8"ざ", u8"じ", u8"ず", u8"ぜ", u8"ぞ"}, {u8"た", u8"ち", u8"つ", u8"て", u8"と"},
    {u8"だ", u8"ぢ", u8"づ", u8"で", u8"ど"}, {u8"な", u8"に", u8"ぬ", u8"ね", u8"の"},
    {u8"は", u8"ひ", u8"ふ", u8"へ", u8"ほ"}, {u8"ば", u8"び", u8"ぶ", u8"べ", u8"ぼ"},
    {u8"ぱ", u8"ぴ", u8"ぷ", u8"ぺ", u8"ぽ"}, {u8"ま", u8"み", u8"む", u8"め", u8"も"},
    {u8"や", "", u8"ゆ", "", u8"よ"},         {u8"ら", u8"り", u8"る", u8"れ", u8"ろ"},
    {u8"わ", u8"ゐ", "", u8"ゑ", u8"を"},     {u8"ん", "", "", "", ""},
};
// The length of a column of KANA_COLUMNS, which is written there as a plain 5. The two have to
// agree: a smaller value would drop vowels from the table, a larger one would read past the end of
// a column.
enum { KANA_ROWS = 5 };

// The Latin table: the letters, then the digits (as the keys fold).
static const char LATIN_CHARACTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The first characters that neither table holds, by group: the kana left
// (small ones, ゔ, ー and the like) under the kana table, the others on
// others.html. A character's group is that of the first range that holds
// it; a gaiji's is GROUP_GAIJI, any other's GROUP_OTHER.
enum CharGroup { GROUP_KANA, GROUP_SYMBOL, GROUP_KANJI, GROUP_GAIJI, GROUP_OTHER, GROUP_COUNT };

struct CharRange {
    uint32_t first;
    // The last point still belongs to the range; group_of tests both ends inclusively.
    uint32_t last;
    CharGroup group;
};

// The ranges do not overlap, so their order does not affect the result; an overlapping one would
// have to stand before the range it is to win over. Points between them fall to GROUP_OTHER, such
// as U+3040 or the Cyrillic а at U+0430. Private use points need no row, since group_of asks for
// them first.
static const CharRange CHAR_RANGES[] = {
    {0x3041, 0x30FF, GROUP_KANA},     // hiragana, and katakana as folding leaves it
    {0x0000, 0x00BF, GROUP_SYMBOL},   // ASCII signs, Latin-1's signs
    {0x2000, 0x2BFF, GROUP_SYMBOL},   // punctuation, arrows, mathematics, shapes
    {0x3000, 0x303F, GROUP_SYMBOL},   // Japanese punctuation
    {0xFF00, 0xFFEF, GROUP_SYMBOL},   // full-width and half-width forms
    {0x3400, 0x4DBF, GROUP_KANJI},    // CJK ideographs, extension A
    {0x4E00, 0x9FFF, GROUP_KANJI},    // CJK ideographs
    {0xF900, 0xFAFF, GROUP_KANJI},    // compatibility ideographs
    {0x20000, 0x3FFFF, GROUP_KANJI},  // the ideographic planes
};

struct GroupName {
    const char* id;  // of its section on others.html
    const char* name;
};

// Indexed by CharGroup, so the rows must keep the order of the enum. The id is used on both sides
// of a link: out_others_line points to it and write_others_page sets it on the heading of the
// section.
static const GroupName GROUP_NAMES[GROUP_COUNT] = {
    {"kana", u8"ほかのかな"}, {"symbols", u8"記号"}, {"kanji", u8"漢字"},
    {"gaiji", u8"外字"},      {"other", u8"その他"},
};

// Compares whole characters and passes over the blanks of the table, which would otherwise match
// an empty string. Voiced kana have columns of their own, so が is found; っ and ゔ are not, and
// group_of puts them in GROUP_KANA.
static bool in_kana_table(const char* character)
{
    for (const auto& column : KANA_COLUMNS)
        for (const char* kana : column)
            if (kana[0] != '\0' && strcmp(kana, character) == 0)
                return true;
    return false;
}

static bool in_latin_table(const char* character)
{
    // The tests depend on their order. An empty string has to be turned away first, as
    // character[1] would lie past its terminator and strchr would match the terminator of
    // LATIN_CHARACTERS. The second test lets through one-byte characters alone, because strchr
    // looks at the first byte only.
    return character[0] != '\0' && character[1] == '\0' && strchr(LATIN_CHARACTERS, character[0]) != NULL;
}

// The group of a first character that neither table holds.
static CharGroup group_of(const char* character)
{
    int length;
    // The length is not needed afterwards: a row of the contents holds a single character, so the
    // point decoded first is the whole of it.
    uint32_t point = utf8_decode((const unsigned char*)character, &length);
    if (is_private_use_point(point))
        return GROUP_GAIJI;
    // For 々, U+3005, the first three ranges fail and the fourth, 3000 to 303F, holds it: it is
    // listed among the symbols, not the kanji.
    for (const CharRange& range : CHAR_RANGES)
        if (point >= range.first && point <= range.last)
            return range.group;
    return GROUP_OTHER;
}

// The row of the contents for a character, or NULL when no key begins
// with it (the rows are in byte order, as UTF-8 sorts).
static const TocEntry* find_first(const Contents* contents, const char* character)
{
    // The binary search relies on the rows being sorted as strcmp compares, by unsigned bytes,
    // which for UTF-8 is the order of the code points. Among あ, か, さ, た the search for さ looks at
    // か first, moves low to 2 and finds it there. With no rows high starts at -1, the loop does
    // not run and the result is NULL.
    int low = 0, high = contents->count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        int order = strcmp(contents->entries[middle].first, character);
        if (order == 0)
            return &contents->entries[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return NULL;
}

// The link of a first character to the search, with its keys; a gaiji
// drawn and marked in marks (NULL for characters that are no gaiji).
static void out_first_link(OutFile* out, const TocEntry* entry, const GaijiTable* gaiji,
                           GaijiMarks* marks)
{
    out_text(out, "<a href=\"search.html?q=");
    // The character goes through the URL encoding because it may be a sign with a meaning of its
    // own in an address: a bare & would end the value of q, and a bare # the whole query.
    out_url_component(out, entry->first);
    out_text(out, "\">");
    // Every gaiji drawn this way is noted in marks, and the page has to pass the same marks to
    // out_page_symbols once its links are written, as write_others_page does.
    if (marks != NULL)
        out_book_text(out, gaiji, marks, entry->first);
    else
        out_html_text(out, entry->first);
    out_text(out, "<span class=\"count\">");
    out_number(out, entry->keys);
    out_text(out, "</span></a>");
}

// A character of a table: its link, or the character in grey when no key
// begins with it.
static void out_table_character(OutFile* out, const Contents* contents, const char* character,
                                const GaijiTable* gaiji, GaijiMarks* marks)
{
    // The tables have a fixed shape, so a character without keys keeps its place. It is then a
    // span and no link, as a search for it would have no hits.
    const TocEntry* entry = find_first(contents, character);
    if (entry != NULL) {
        out_first_link(out, entry, gaiji, marks);
        return;
    }
    out_text(out, "<span class=\"none\">");
    out_html_text(out, character);
    out_text(out, "</span>");
}

// The characters and keys of a group.
struct GroupCount {
    int characters;
    long long keys;
};

// Gives each row of the contents to exactly one place: the kana table, else the Latin table, else
// its group. out_group_links sorts the rows by the same tests, and the two have to stay alike, or
// a heading would state a number of characters that its list does not have. The keys in
// contents->others belong to no row and are not counted here, so the callers look at them
// separately.
static void count_groups(const Contents* contents, GroupCount counts[GROUP_COUNT],
                         long long* kana_keys, long long* latin_keys)
{
    // An array parameter is really a pointer, so sizeof counts would be the size of that pointer
    // and clear only the start of the array. The size is therefore built from the element and
    // GROUP_COUNT.
    memset(counts, 0, sizeof(GroupCount) * GROUP_COUNT);
    *kana_keys = *latin_keys = 0;
    // With the rows 「 (4 keys), 々 (2), b (30) and あ (120), latin_keys ends at 30, kana_keys at
    // 120, and GROUP_SYMBOL holds 2 characters with 6 keys.
    for (int i = 0; i < contents->count; i++) {
        const TocEntry* entry = &contents->entries[i];
        if (in_kana_table(entry->first)) {
            *kana_keys += entry->keys;
        } else if (in_latin_table(entry->first)) {
            *latin_keys += entry->keys;
        } else {
            GroupCount* count = &counts[group_of(entry->first)];
            count->characters++;
            count->keys += entry->keys;
        }
    }
}

// The links of the first characters of a group, in their order.
static void out_group_links(OutFile* out, const Contents* contents, CharGroup group,
                            const GaijiTable* gaiji, GaijiMarks* marks)
{
    // The rows of a group do not stand together in the contents, so each call walks all of them;
    // that keeps the links in code point order without a sort.
    for (int i = 0; i < contents->count; i++) {
        const TocEntry* entry = &contents->entries[i];
        // The tables have to be asked before group_of, which knows nothing of them: it would call
        // あ GROUP_KANA and b GROUP_SYMBOL, and the characters of the tables would be listed a
        // second time.
        if (!in_kana_table(entry->first) && !in_latin_table(entry->first) &&
            group_of(entry->first) == group)
            out_first_link(out, entry, gaiji, marks);
    }
}

// The way from index.html to the groups of others.html, with their
// characters and keys.
static void out_others_line(OutFile* out, const Contents* contents,
                            const GroupCount counts[GROUP_COUNT])
{
    out_text(out, u8"<h3>その他の文字</h3>\n<p class=\"others\">");
    bool first = true;
    // Starts after GROUP_KANA, which must therefore stay the first of the enum. The kana left over
    // have their own line under the kana table and no section on others.html that a link could
    // reach.
    for (int group = GROUP_SYMBOL; group < GROUP_COUNT; group++) {
        // write_others_page leaves out the section of an empty group by the same test, so a link
        // to it would lead nowhere.
        if (counts[group].characters == 0)
            continue;
        out_text(out, first ? "" : u8"・");
        first = false;
        out_text(out, "<a href=\"others.html#");
        out_text(out, GROUP_NAMES[group].id);
        out_text(out, "\">");
        out_text(out, GROUP_NAMES[group].name);
        out_char(out, ' ');
        out_number(out, counts[group].characters);
        out_text(out, u8"字</a><span class=\"count\">（キー ");
        out_number(out, counts[group].keys);
        out_text(out, u8"）</span>");
    }
    // These keys begin with characters that got no row because TOC_LIMIT was reached. Only their
    // number is known, so the link leads to the paragraph with the id more, which
    // write_others_page writes under the same condition. first is still true here if no group was
    // listed, and then no dot goes before it.
    if (contents->others > 0) {
        out_text(out, first ? "" : u8"・");
        out_text(out, u8"<a href=\"others.html#more\">ほか</a><span class=\"count\">（キー ");
        out_number(out, contents->others);
        out_text(out, u8"）</span>");
    }
    out_text(out, "</p>\n");
}

// The contents of index.html: the kana and the Latin table, the kana
// neither holds, and the way to the other characters on others.html.
static void write_contents(OutFile* out, const Preview* preview, const Contents* contents)
{
    GroupCount counts[GROUP_COUNT];
    long long kana_keys, latin_keys;
    count_groups(contents, counts, &kana_keys, &latin_keys);
    GaijiMarks* no_marks = NULL;  // no gaiji here: they are on others.html
    // True when others.html has something to list, by the same conditions that its sections are
    // written under. The page itself is made in either case; this decides only whether the note
    // above the tables and the line below them lead to it.
    bool others = contents->others > 0;
    for (int group = GROUP_SYMBOL; group < GROUP_COUNT; group++)
        others = others || counts[group].characters > 0;
    out_text(out, u8"<section class=\"contents\">\n<h2>目次</h2>\n<p class=\"note\">キーの最初の文字から"
                  u8"検索します（数はキーの数）。");
    if (others)
        out_text(out, u8"かなと英数字のほかは<a href=\"others.html\">その他の文字</a>に。");
    out_text(out, "</p>\n");
    // The table is also drawn when the only kana are ones it does not hold, such as ー. Its
    // characters are then all grey, but the line of the other kana has its heading to stand under.
    if (kana_keys > 0 || counts[GROUP_KANA].characters > 0) {
        out_text(out, u8"<h3>かな</h3>\n<table class=\"kana\">\n");
        // HTML tables are written row by row while KANA_COLUMNS is stored by column, so the outer
        // loop runs over the vowels: the first row is あ, か, が, さ and so on to ん, 16 cells.
        for (int row = 0; row < KANA_ROWS; row++) {
            out_text(out, "<tr>");
            for (const auto& column : KANA_COLUMNS) {
                out_text(out, "<td>");
                // A blank leaves its cell empty but the cell is still written. If it were dropped,
                // the rest of the row would move left, and in the second row り would stand under
                // や.
                if (column[row][0] != '\0')
                    out_table_character(out, contents, column[row], &preview->gaiji, no_marks);
                out_text(out, "</td>");
            }
            out_text(out, "</tr>\n");
        }
        out_text(out, "</table>\n");
        if (counts[GROUP_KANA].characters > 0) {
            out_text(out, "<p class=\"toc\">");
            out_text(out, GROUP_NAMES[GROUP_KANA].name);
            out_text(out, u8"：");
            out_group_links(out, contents, GROUP_KANA, &preview->gaiji, no_marks);
            out_text(out, "</p>\n");
        }
    }
    if (latin_keys > 0) {
        out_text(out, u8"<h3>英数字</h3>\n<p class=\"latin\">");
        for (const char* p = LATIN_CHARACTERS; *p != '\0'; p++) {
            // find_first compares terminated strings, so each letter is copied into one of its
            // own; p itself would be read as the whole rest of the alphabet.
            char character[2] = {*p, '\0'};
            out_table_character(out, contents, character, &preview->gaiji, no_marks);
        }
        out_text(out, "</p>\n");
    }
    if (others)
        out_others_line(out, contents, counts);
    out_text(out, "</section>\n");
}

// others.html: the first characters that the tables of index.html do not
// hold, by group, each a link to the search.
static int write_others_page(Preview* preview, const Contents* contents)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "others.html");
    OutFile out;
    GaijiMarks* marks = (GaijiMarks*)calloc(1, sizeof(GaijiMarks));
    // The marks start zeroed, with no gaiji noted. The order of the test matters: without memory,
    // out_create is not reached and no file is left open. free accepts NULL, so one exit serves
    // both failures.
    if (marks == NULL || out_create(&out, path) != 0) {
        free(marks);
        return -1;
    }
    GroupCount counts[GROUP_COUNT];
    // count_groups needs somewhere to put these totals; this page shows only the groups.
    long long kana_keys, latin_keys;
    count_groups(contents, counts, &kana_keys, &latin_keys);
    out_page_head(&out, preview, u8"その他の文字");
    out_text(&out, u8"</nav>\n<main class=\"front\">\n<h1>その他の文字</h1>\n"
                   u8"<p class=\"note\">キーの最初の文字のうち、目次のかなと英数字の表にないもの。"
                   u8"数はその文字で始まるキーの数です。</p>\n");
    // Stays false when every group is empty. The page then says that there is nothing, unless
    // contents->others has already put the paragraph about further keys there.
    bool any = false;
    for (int group = GROUP_SYMBOL; group < GROUP_COUNT; group++) {
        if (counts[group].characters == 0)
            continue;
        any = true;
        out_text(&out, "<h2 id=\"");
        out_text(&out, GROUP_NAMES[group].id);
        out_text(&out, "\">");
        out_text(&out, GROUP_NAMES[group].name);
        out_text(&out, " <span class=\"count\">");
        out_number(&out, counts[group].characters);
        out_text(&out, u8"字</span></h2>\n<p class=\"toc\">");
        // The loop counts in an int, because ++ is not defined for a plain enum in C++; the cast
        // brings back the type.
        out_group_links(&out, contents, (CharGroup)group, &preview->gaiji, marks);
        out_text(&out, "</p>\n");
    }
    if (contents->others > 0) {
        out_text(&out, u8"<p class=\"note\" id=\"more\">ほかにキー ");
        out_number(&out, contents->others);
        out_text(&out, u8"件が、ここにない文字で始まります。</p>\n");
    } else if (!any) {
        out_text(&out, u8"<p class=\"note\">ありません。</p>\n");
    }
    // Has to come after the last out_group_links, for only then do the marks hold every gaiji the
    // page draws, and before the free below. One set of marks serves all the groups, so the
    // symbols are written in a single place for the whole page.
    out_page_symbols(&out, &preview->gaiji, marks);
    out_text(&out, "</main>\n");
    out_foot_bar(&out, 0, false);
    out_text(&out, "</body>\n</html>\n");
    free(marks);
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

// Writes index.html and then others.html, since both show the same contents. It has to run after
// write_search_index, which fills them, and when the totals in preview are final, because the
// counts, the pager and the copy of page 1 are taken from there. others.html is reached only if
// index.html was written whole.
int write_index_page(Preview* preview, const Contents* contents)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "index.html");
    OutFile out;
    if (out_create(&out, path) != 0)
        return -1;
    out_page_head(&out, preview, "");
    out_pager(&out, 1, preview->pages > 1);
    out_text(&out, "</nav>\n<div class=\"front\">\n<h1>");
    out_html_text(&out, preview->title);
    out_text(&out, u8"</h1>\n<p class=\"counts\">項目 ");
    out_number(&out, preview->entries);
    out_text(&out, u8"（");
    out_number(&out, preview->pages);
    out_text(&out, u8"ページ）、キー ");
    long long keys = 0;
    // The keys are kept by kind, and the page shows their sum.
    for (int k = 0; k < KEY_KIND_COUNT; k++)
        keys += preview->keys[k];
    out_number(&out, keys);
    out_text(&out, u8"、リンク ");
    out_number(&out, preview->links);
    out_text(&out, u8"、外字 ");
    out_number(&out, preview->gaiji.defined);
    out_text(&out, u8"。変換で抜け落ちたものは<a href=\"report.html\">レポート</a>にあります。</p>\n"
                   "<form action=\"search.html\" method=\"get\"><input name=\"q\" type=\"search\" "
                   u8"placeholder=\"かな・表記・英字\" size=\"30\"> <button type=\"submit\">検索</button></form>\n"
                   );
    write_contents(&out, preview, contents);
    out_text(&out, u8"<h2>1ページ</h2>\n</div>\n");
    // The result is kept and not acted on at once: the rest of the page is written and the file
    // closed first, so a failed copy does not leave it open.
    int status = copy_first_page(preview, &out);
    out_foot_bar(&out, 1, preview->pages > 1);
    // pages.js has to come before preview.js, which reads PREVIEW_PAGES when it runs, and both
    // after the links of page 1 that preview.js completes.
    out_text(&out, "<script src=\"pages.js\"></script>\n<script src=\"preview.js\"></script>\n"
                   "</body>\n</html>\n");
    // out_close stands first on purpose: with status first, || would skip the close whenever the
    // copy had failed.
    if (out_close(&out) != 0 || status != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return write_others_page(preview, contents);
}
