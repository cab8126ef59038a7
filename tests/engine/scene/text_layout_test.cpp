// Text layout and markup: where glyphs are queued with the driver and what
// quads the text entity's mesh gets, for plain text, colour, shadow,
// border, icon and alignment markup, line breaking and the caret; and the
// byte classification the display layer edits with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/scene/TextScene.h"

using namespace VokD3D;
using voktest::QueuedGlyph;
using voktest::TextQuad;
using voktest::TextScene;

namespace {

// Turns a glyph's place in the texture back into its character: cells are 16 pixels square, 16 to
// a row, in code order. For cell (16, 64) the row gives 64 / 16 * 16 = 64 and the column 16 / 16 =
// 1, together 65, which is 'A'. The division must come before the multiplication, as it rounds
// down to a whole row.
std::string Chars(const std::vector<QueuedGlyph>& glyphs) {
    std::string s;
    for (const QueuedGlyph& g : glyphs) s += static_cast<char>(g.cellY / 16 * 16 + g.cellX / 16);
    return s;
}

std::vector<float> Xs(const std::vector<QueuedGlyph>& glyphs) {
    std::vector<float> xs;
    for (const QueuedGlyph& g : glyphs) xs.push_back(g.x);
    return xs;
}

}  // namespace

TEST(TextLayout, PlainTextQueuesGlyphsAtThePenAndFillsOneQuadEach) {
    TextScene t;
    STextInfo* r = t.Show("AB");
    ASSERT_NE(r, nullptr);
    const auto glyphs = t.Glyphs();
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(Chars(glyphs), "AB");
    // The pen starts at the rectangle's left edge and moves on by the width of a one-byte
    // character: 10, then 10 + 8 = 18.
    EXPECT_EQ(Xs(glyphs), (std::vector<float>{10, 18}));
    for (const QueuedGlyph& g : glyphs) {
        EXPECT_FLOAT_EQ(g.y, 20);
        EXPECT_EQ(g.width, 8);
        EXPECT_FLOAT_EQ(g.lineHeight, 16);
        EXPECT_EQ(g.rect[0], 10);
        EXPECT_EQ(g.rect[2], 400);
        EXPECT_EQ(g.colour, 0xFF000000u);
        EXPECT_EQ(g.borderColour, 0xFFFFFFFFu);
        EXPECT_EQ(g.shadowColour, 0x7F000000u);
        EXPECT_FALSE(g.shadow || g.border || g.newBatch);
    }
    const auto quads = TextScene::Quads(r);
    ASSERT_EQ(quads.size(), 3u) << "two glyphs and the transparent stand-in for the caret";
    // y grows upwards from the window's bottom edge; the driver moved the
    // pen up by its baseline.
    const TextQuad& a = quads[0];
    // A quad is 15 pixels square although the pen moves on by only 8, so neighbours overlap: this
    // one ends at 25 and the next begins at 18. The texture span is 15 as well, from 16 to 31 of
    // 256 across and from 64 to 79 down, so the glyph is drawn at its own size.
    EXPECT_FLOAT_EQ(a.left, 10);
    EXPECT_FLOAT_EQ(a.right, 25);
    EXPECT_FLOAT_EQ(a.top, 600 - 3 - 20);
    EXPECT_FLOAT_EQ(a.bottom, 600 - 3 - 20 - 15);
    EXPECT_FLOAT_EQ(a.u0, 16.0f / 256);
    EXPECT_FLOAT_EQ(a.u1, 31.0f / 256);
    EXPECT_FLOAT_EQ(a.v0, 64.0f / 256);
    EXPECT_FLOAT_EQ(a.v1, 79.0f / 256);
    EXPECT_EQ(a.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(quads[1].left, 18);
    // The caret's quad is present even without a caret, as the last one and with colour 0. Tests
    // that count quads therefore expect one more than the visible glyphs.
    EXPECT_EQ(quads[2].colour, 0u);
    EXPECT_FLOAT_EQ(quads[2].left, 0);
    EXPECT_TRUE(r->layout) << "a record with glyphs is laid out again at every pass";

    // The entity's boxes cover the quads, it stands at the text's z, and
    // the driver drew the queued glyphs clipped to the rectangle.
    EXPECT_FLOAT_EQ(r->entity->GetOrigBox().GetMax().x, 33);
    EXPECT_FLOAT_EQ(r->entity->GetTranslate().z, 0);
    const auto* draw = t.driver.Last("DrawTextImage");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args, (std::vector<double>{10, 20, 400, 300, -1}));
}

TEST(TextLayout, Markup) {
    struct Case {
        const char* name;
        std::string text;
        std::string drawn;                            // characters queued, in order
        uint32_t colour, shadowColour, borderColour;  // of the last glyph
        bool shadow, border;
        int icons;
    };
    // Markup that is not accepted is queued character by character, backslash included, and leaves
    // the colours and switches as they were. Accepted colours differ in alpha: text colour gets
    // 0xFF, while shadow and border colours get 0. The opacity digit then fills both halves of the
    // shadow's alpha byte, so \s112233; followed by \a8; gives 0x88112233.
    const std::vector<Case> cases = {
        {"colour", "\\cFF0000;A", "A", 0xFFFF0000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"colour keeps its alpha whole", "\\c00ff80;A", "A", 0xFF00FF80u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"a colour the driver refuses is text", "\\cFF00QW;", "\\cFF00QW;", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu,
         false, false, 0},
        {"a colour without its semicolon is text", "\\cFF0000A", "\\cFF0000A", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu,
         false, false, 0},
        {"a colour cut short by the end is text", "\\cFF00", "\\cFF00", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false,
         false, 0},
        {"shadow", "\\s112233;A", "A", 0xFF000000u, 0x00112233u, 0xFFFFFFFFu, true, false, 0},
        {"border", "\\b445566;A", "A", 0xFF000000u, 0x7F000000u, 0x00445566u, false, true, 0},
        {"shadow opacity", "\\s112233;\\a8;A", "A", 0xFF000000u, 0x88112233u, 0xFFFFFFFFu, true, false, 0},
        {"opacity needs a shadow", "\\a8;A", "\\a8;A", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"icon", "\\i12;A", "A", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 1},
        {"icon number 0 is text", "\\i0;A", "\\i0;A", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"icon of four digits is text", "\\i1234;", "\\i1234;", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"alignment markup draws nothing", "\\alA\\aRB\\acC", "ABC", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false,
         false, 0},
        {"unknown markup is text", "\\xA", "\\xA", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"a backslash at the end is text", "A\\", "A\\", 0xFF000000u, 0x7F000000u, 0xFFFFFFFFu, false, false, 0},
        {"switches follow their markup", "A\\s112233;B", "AB", 0xFF000000u, 0x00112233u, 0xFFFFFFFFu, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case keeps the driver's call log, and with it the icon count,
        // from carrying over.
        TextScene t;
        ASSERT_NE(t.Show(c.text), nullptr);
        const auto glyphs = t.Glyphs();
        EXPECT_EQ(Chars(glyphs), c.drawn);
        ASSERT_FALSE(glyphs.empty());
        const QueuedGlyph& g = glyphs.back();
        EXPECT_EQ(g.colour, c.colour);
        EXPECT_EQ(g.shadowColour, c.shadowColour);
        EXPECT_EQ(g.borderColour, c.borderColour);
        EXPECT_EQ(g.shadow, c.shadow);
        EXPECT_EQ(g.border, c.border);
        // Also checks the refusals: an icon markup that ends up as text must not have asked the
        // driver for icon vertices.
        EXPECT_EQ(t.driver.CountOf("CalcIconVertices"), c.icons);
    }
}

TEST(TextLayout, ColourStartsANewBatchAndColoursTheQuads) {
    TextScene t;
    STextInfo* r = t.Show("A\\cFF0000;BC");
    const auto glyphs = t.Glyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    // Only the first glyph after the colour change opens a batch. C has the same colour as B and
    // goes on in the batch B began.
    EXPECT_EQ((std::vector<bool>{glyphs[0].newBatch, glyphs[1].newBatch, glyphs[2].newBatch}),
              (std::vector<bool>{false, true, false}));
    const auto quads = TextScene::Quads(r);
    EXPECT_EQ(quads[0].colour, 0xFF000000u);
    EXPECT_EQ(quads[1].colour, 0xFFFF0000u);
    EXPECT_EQ(quads[2].colour, 0xFFFF0000u);
    // The markup takes no room: B follows A.
    EXPECT_EQ(Xs(glyphs), (std::vector<float>{10, 18, 26}));
}

TEST(TextLayout, IconsTakeTheirRoomAndBreakTheLineAtTheEdge) {
    TextScene t;
    t.Show("\\i12;A");
    const auto* icon = t.driver.Last("CalcIconVertices");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->args[0], 12);
    EXPECT_EQ(icon->args[1], 10);  // at the pen
    EXPECT_EQ(icon->args[2], 20);
    EXPECT_EQ(t.Glyphs()[0].x, 10 + 20 - 4) << "the icon size less 4";

    // A negative icon size switches numbered icons off.
    TextScene off;
    off.driver.iconSize = -1;
    off.Show("\\i12;");
    EXPECT_EQ(off.driver.CountOf("CalcIconVertices"), 0);
    EXPECT_EQ(Chars(off.Glyphs()), "\\i12;");

    // An icon that would pass the right edge starts the next line.
    TextScene edge;
    // The two letters move the pen from 10 to 26. The icon would take it past the right edge at
    // 40, so it goes to the left edge of the next line, at y = 20 + 16 = 36.
    edge.Show(voktest::MakeText("AA\\i3;", 10, 20, 40, 300));
    const auto* wrapped = edge.driver.Last("CalcIconVertices");
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->args[1], 10);
    EXPECT_EQ(wrapped->args[2], 36) << "the next line, 16 pixels down";

    // A reference the driver recognises is an icon too.
    TextScene ref;
    // The name is matched by the driver, which here answers with icon number 7. The whole
    // reference is consumed, so the A behind it is the only glyph left.
    ref.driver.iconReference = "smile";
    ref.Show("\\smileA");
    const auto* byName = ref.driver.Last("CalcIconVertices");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->args[0], 7);
    EXPECT_EQ(Chars(ref.Glyphs()), "A");
}

TEST(TextLayout, AlignmentMovesTheQuadsOfEachLineNotTheQueuedGlyphs) {
    struct Case {
        const char* name;
        std::string text;
        // The shift is the room a line leaves in the 390-wide rectangle. AB is 16 wide, so right
        // alignment adds 390 - 16 = 374 and centring half of that, 187; a single letter gets 390 -
        // 8 = 382. The room is worked out from the whole line, but only the quads behind the
        // markup move: in A\arB the A stays at 10 and B goes to 18 + 374. The alignment stays in
        // force across a newline, where the next line gets a shift of its own.
        std::vector<float> quadLefts;  // glyph quads only
    };
    // Rectangle 10..400; one-byte characters are 8 wide.
    const std::vector<Case> cases = {
        {"right", "\\arAB", {10 + 374, 18 + 374}},
        {"centre", "\\acAB", {10 + 187, 18 + 187}},
        {"left", "\\alAB", {10, 18}},
        {"from the markup on", "A\\arB", {10, 18 + 374}},
        {"each line by its own room", "\\arA\nBB", {10 + 382, 10 + 374, 18 + 374}},
        {"upper case", "\\aRA", {10 + 382}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScene t;
        STextInfo* r = t.Show(c.text);
        auto quads = TextScene::Quads(r);
        // The caret's quad belongs to no line of text and is always last, so it is dropped before
        // the positions are compared.
        quads.pop_back();  // the caret's stand-in
        std::vector<float> lefts;
        for (const TextQuad& q : quads) lefts.push_back(q.left);
        EXPECT_EQ(lefts, c.quadLefts);
        for (const QueuedGlyph& g : t.Glyphs()) EXPECT_LT(g.x, 30) << "glyphs stay where they were queued";
    }
}

TEST(TextLayout, LinesBreakAtNewlinesAndWhenWrapping) {
    struct Case {
        const char* name;
        std::string text;
        long right;
        bool wrap;
        std::vector<float> xs, ys;
        size_t quads;  // glyph quads
    };
    // With wrap and a right edge of 40, the fourth A would run from 34 to 42, so it starts the
    // next line at x = 10, y = 36. Without wrap the glyph at 34 keeps its quad although it crosses
    // the edge, and the one at 42 begins beyond it and loses its quad, which leaves four quads for
    // five queued glyphs. A space moves the pen by 8 and queues nothing, hence B at 26.
    const std::vector<Case> cases = {
        {"newline", "A\nB", 400, false, {10, 10}, {20, 36}, 2},
        {"carriage return and tab take no room", "A\r\tB", 400, false, {10, 18}, {20, 20}, 2},
        {"space advances without a glyph", "A B", 400, false, {10, 26}, {20, 20}, 2},
        {"wrap breaks before the edge", "AAAA", 40, true, {10, 18, 26, 10}, {20, 20, 20, 36}, 4},
        // Without wrap the glyphs go on past the edge; those at or beyond it
        // are queued but get no quad.
        {"no wrap", "AAAAA", 40, false, {10, 18, 26, 34, 42}, {20, 20, 20, 20, 20}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScene t;
        STextInfo text = voktest::MakeText(c.text, 10, 20, c.right, 300);
        text.wrap = c.wrap;
        STextInfo* r = t.Show(text);
        const auto glyphs = t.Glyphs();
        std::vector<float> ys;
        for (const QueuedGlyph& g : glyphs) ys.push_back(g.y);
        EXPECT_EQ(Xs(glyphs), c.xs);
        EXPECT_EQ(ys, c.ys);
        EXPECT_EQ(TextScene::Quads(r).size(), c.quads + 1);
    }
}

TEST(TextLayout, TwoByteCharactersAndTheirEdges) {
    TextScene t;
    // Two GBK characters, then a lead byte as the last byte.
    t.Show("\xB0\xA1\xB0\xA2Z\xB0");
    const auto glyphs = t.Glyphs();
    ASSERT_EQ(glyphs.size(), 4u);
    // A two-byte character moves the pen by 16 and a one-byte one by 8: 10, 26, 42, 50.
    EXPECT_EQ(Xs(glyphs), (std::vector<float>{10, 26, 42, 50}));
    EXPECT_EQ(glyphs[0].width, 16);
    EXPECT_EQ(glyphs[3].width, 8) << "a lead byte with nothing behind it is one byte";
    std::vector<std::string> chars;
    for (const auto& c : t.driver.calls)
        if (c.op == "Char2Texture") chars.push_back(c.texts[0]);
    // The driver is handed each character whole, both bytes in one string, and the lone lead byte
    // as a string of one byte.
    EXPECT_EQ(chars, (std::vector<std::string>{"\xB0\xA1", "\xB0\xA2", "Z", "\xB0"}));
}

TEST(TextLayout, TheCaret) {
    struct Case {
        const char* name;
        std::string text;
        // A byte index into the text, markup included, not a count of characters. In the two-byte
        // case index 2 is the second half of the character that starts at 1, and the bar stands
        // before the whole character. In the colour case the markup fills bytes 0 to 8, A is byte
        // 9 and B byte 10, so the bar stands before B, at 18 - 1. An index equal to the text's
        // length puts it behind the last character.
        int caret;
        bool blink;
        float caretX;  // pen x handed to the driver for the bar
        uint32_t colour;
    };
    const std::vector<Case> cases = {
        {"on the first character", "AB", 0, true, 10 - 1, 0xFF000000u},
        {"on the second", "AB", 1, true, 18 - 1, 0xFF000000u},
        {"behind the text", "AB", 2, true, 26 - 1, 0xFF000000u},
        {"on the trail byte of a two-byte character", "A\xB0\xA1", 2, true, 18 - 1, 0xFF000000u},
        {"takes the colour in force", "\\c00FF00;AB", 10, true, 18 - 1, 0xFF00FF00u},
        {"on a space", "A B", 1, true, 18 - 1, 0xFF000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScene t;
        STextInfo text = voktest::MakeText(c.text);
        text.caret = c.caret;
        STextInfo* r = t.Show(text);
        const auto glyphs = t.Glyphs();
        ASSERT_FALSE(glyphs.empty());
        // The bar is queued after the text's own glyphs, wherever in the text the caret stands, so
        // it is the last one here.
        const QueuedGlyph& bar = glyphs.back();
        // The bar is drawn with the character '|', code 124: 124 % 16 = 12, so its cell begins at
        // x = 192.
        EXPECT_EQ(bar.cellX, '|' % 16 * 16);
        EXPECT_FLOAT_EQ(bar.x, c.caretX);
        EXPECT_FLOAT_EQ(bar.y, 20 - 3 + 1) << "where the driver put the character, one pixel down";
        EXPECT_FLOAT_EQ(bar.lineHeight, 0);
        EXPECT_EQ(bar.rect[2], 0);
        EXPECT_EQ(bar.colour, c.colour);
        // The bar takes its fill from the text colour at the caret, but its border colour is the
        // value plain text has as its default shadow colour.
        EXPECT_EQ(bar.borderColour, 0x7F000000u);
        EXPECT_TRUE(bar.newBatch);
        EXPECT_EQ(TextScene::Quads(r).back().colour, c.colour) << "the bar's quad";
    }

    // Hidden by the blink: no bar, a transparent quad in its place.
    TextScene t;
    STextInfo text = voktest::MakeText("AB");
    text.caret = 1;
    STextInfo* r = t.Show(text);
    // Sets the hidden phase by hand on the shown record. The log is cleared before the second
    // pass, because the pass made by Show has already queued glyphs that would be counted too.
    r->blink = 0;
    r->drawn = 1;
    t.driver.ClearLog();
    t.scene.UpdateTexts();
    EXPECT_EQ(t.Glyphs().size(), 2u);
    // The caret keeps its place at the end of the mesh while hidden; only its colour becomes 0.
    EXPECT_EQ(TextScene::Quads(r).back().colour, 0u);
}

TEST(TextLayout, NothingIsDrawnInARectangleNarrowerThanTwoLetters) {
    TextScene t;
    STextInfo* r = t.Show(voktest::MakeText("AB", 10, 20, 25, 300));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(t.Glyphs().empty());
    EXPECT_TRUE(TextScene::Quads(r).empty());
    EXPECT_EQ(t.driver.CountOf("DrawTextImage"), 0);
}

TEST(TextLayout, BottomAlignmentLiftsTheLineIntoAShortRectangle) {
    TextScene t;
    t.Show(voktest::MakeText("\\abA", 10, 20, 400, 30));
    EXPECT_EQ(Chars(t.Glyphs()), "A");
    EXPECT_FLOAT_EQ(t.Glyphs()[0].y, 20 - (15 - 10));
    TextScene tall;
    tall.Show(voktest::MakeText("\\abA", 10, 20, 400, 300));
    EXPECT_EQ(Chars(tall.Glyphs()), "\\abA") << "room for a line: the markup is text";
}

TEST(TextLayout, TextsOfMoreLinesThanTheTableAndOfTheWholeBuffer) {
    TextScene t;
    // 2,047 newlines and a letter: the line index stops at the last entry.
    STextInfo text;
    // The newlines fill the whole buffer and the last one is then replaced by the letter, so this
    // text has no terminator either and its length comes from the buffer's size.
    std::memset(text.text, '\n', sizeof text.text);
    text.text[sizeof text.text - 1] = 'A';
    text.rect.right = 400;
    text.rect.bottom = 300;
    STextInfo* r = t.Show(text);
    ASSERT_NE(r, nullptr);
    // Newlines queue no glyph, so the letter on the last line is the only one.
    ASSERT_EQ(t.Glyphs().size(), 1u);
    EXPECT_FLOAT_EQ(t.Glyphs()[0].lineHeight, 16);
    // An index of kMaxLines itself must still give a line height, as a text with this many lines
    // reaches the end of the table.
    EXPECT_FLOAT_EQ(t.scene.GetTextLayout()->GetLineHeight(TextLayout::kMaxLines), 16);

    // A text that fills its buffer without a terminator is read to its end
    // and no further (the sanitizers watch).
    TextScene full;
    STextInfo unterminated;
    std::memset(unterminated.text, 'A', sizeof unterminated.text);
    unterminated.text[sizeof unterminated.text - 1] = static_cast<char>(0xB0);  // a lead byte last
    unterminated.rect.right = 400;
    unterminated.wrap = 1;
    STextInfo* rf = full.Show(unterminated);
    ASSERT_NE(rf, nullptr);
    // Every byte gives one glyph. The lead byte at the end must count as a single character, since
    // taking a second byte for it would read beyond the buffer.
    EXPECT_EQ(full.Glyphs().size(), STextInfo::kTextBytes);
    EXPECT_EQ(rf->entity->GetMesh()->GetCurrentSubMeshCount(), static_cast<int>(STextInfo::kTextBytes) + 2);
}

TEST(TextConversion, ClassifiesEveryByte) {
    struct Case {
        const char* name;
        std::string text;
        std::string mask;
    };
    // The mask has one letter for each byte of the text: t for plain text, T for a byte of a
    // two-byte character, c for markup, r for a newline, and [ i ] for the first, inner and last
    // bytes of an icon. So \i12; with its five bytes becomes [iii]. An end markup counts as markup
    // only while what it ends is in force, which is why the second \o; is ttt. A lead byte at the
    // end is still T, although the layout draws it as one byte.
    const std::vector<Case> cases = {
        {"colour markup", "a\\cFF0000;b", "tccccccccct"},
        {"two-byte character", "\xB0\xA1", "TT"},
        {"newline", "a\nb", "trt"},
        {"end of a colour without one", "\\o;", "ttt"},
        {"end of a colour run", "\\cFF0000;x\\o;y", "ccccccccctccct"},
        {"a second end is text", "\\cFF0000;\\o;\\o;", "ccccccccccccttt"},
        {"shadow, opacity and its end", "\\s000000;\\a5;\\f;", "cccccccccccccccc"},
        {"border and its end", "\\b000000;\\e;", "cccccccccccc"},
        {"numbered icon", "\\i12;", "[iii]"},
        {"icon of one digit", "x\\i7;", "t[ii]"},
        {"alignment", "\\alA\\aCB", "ccctccct"},
        {"a refused colour", "\\cFF00QW;", "ttttttttt"},
        {"a lead byte last", "a\xB0", "tT"},
        {"a backslash last", "a\\", "tt"},
    };
    TextScene t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra byte holds the terminator. The '?' filling makes a position that was never
        // written show up in the comparison.
        std::vector<char> out(c.text.size() + 1, '?');
        ASSERT_TRUE(t.scene.ConversionText(out.data(), out.size(), c.text.c_str()));
        EXPECT_EQ(std::string(out.data()), c.mask) << "every position written, then a terminator";
    }
    // The same scene and driver are used again, so the setting must take effect at the next call.
    // The text that gave [iii] above is now plain.
    t.driver.iconSize = -1;
    char out[8];
    ASSERT_TRUE(t.scene.ConversionText(out, sizeof out, "\\i12;"));
    EXPECT_STREQ(out, "ttttt") << "icons switched off";
}

TEST(TextConversion, RefusesWithoutWritingWhenItCannot) {
    TextScene t;
    char out[4] = {'?', '?', '?', '?'};
    // Four letters need five bytes with the terminator, and the buffer has four.
    EXPECT_FALSE(t.scene.ConversionText(out, sizeof out, "abcd")) << "no room for the terminator";
    EXPECT_FALSE(t.scene.ConversionText(out, sizeof out, ""));
    EXPECT_FALSE(t.scene.ConversionText(out, sizeof out, nullptr));
    // Compared by length because the buffer holds no terminator. It must come after all three
    // refusals, so that a partial write by one of them is seen.
    EXPECT_EQ(std::string(out, 4), "????");
    SceneManager bare(nullptr);
    EXPECT_FALSE(bare.ConversionText(out, sizeof out, "a")) << "no text layout object before the first font";
}
