// Entity and URL escaping and file-name cleaning of the gallery page.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "export/gallery_escape.h"
#include "export/gallery_page.h"

namespace {

struct Case {
    std::string in, out;
};

TEST(GalleryEscape, EntityEscapeTable) {
    const Case cases[] = {
        {"A&B \xE9", "A&amp;B &eacute;"},
        {"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;"},
        {"{|}~\x7F\x80\x89\x9F", "&#123;&#124;&#125;&#126;&#127;&#128;&#137;&#159;"},
        {"\xA0\xA9\xC6\xD7\xDE\xDF\xF7\xFF", "&nbsp;&copy;&AElig;&times;&THORN;&szlig;&divide;&yuml;"},
        {"Lake 09 _-./'\\:;=?", "Lake 09 _-./'\\:;=?"},
        {std::string("\0\x01\t\x1Fz", 5), "????z"}, // control bytes never go raw into the page
    };
    for (const Case& c : cases) EXPECT_EQ(EntityEscape(c.in), c.out) << c.in;
}

TEST(GalleryEscape, UrlEscapeTable) {
    const Case cases[] = {
        {"A&B \x89", "A%26B%20%89"},
        {"Top09az", "Top09az"},
        {"a.b-c_d/~\xE9\xFF", "a%2eb%2dc%5fd%2f%7e%e9%ff"},
        {std::string("\0\x1F\"<", 4), "%00%1f%22%3c"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEscape(c.in), c.out) << c.in;
}

// The names must be exactly the HTML 4.01 Latin-1 list; Python's table is that list.
TEST(GalleryEscape, Latin1NamesMatchTheStandardList) {
    FILE* p = popen("python3 -c \"import html.entities as e; "
                    "print(' '.join(e.codepoint2name[c] for c in range(160, 256)))\" 2>/dev/null",
                    "r");
    std::string names;
    if (p) {
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) names += buf;
        pclose(p);
    }
    if (names.empty()) GTEST_SKIP() << "python3 is not available for the reference list";
    std::string ours;
    std::set<std::string> distinct;
    for (int b = 160; b < 256; ++b) {
        if (b > 160) ours += ' ';
        ours += Latin1EntityName(static_cast<unsigned char>(b));
        distinct.insert(Latin1EntityName(static_cast<unsigned char>(b)));
    }
    EXPECT_EQ(ours + "\n", names);
    EXPECT_EQ(distinct.size(), 96u);
    EXPECT_EQ(Latin1EntityName(159), nullptr);
}

TEST(GalleryEscape, CleanFileNameTable) {
    const Case cases[] = {
        {"A&B \xE9", "A&B \x89"}, // 233 folds to 137
        {"\x8E", "_"},            // folds to '.'
        {"\x8F\x9A\xBC", "___"},  // fold to '/', ':', '\\'
        {"a\\b/c:d", "a_b_c_d"},
        {std::string("\x01\x1F\x7F", 3), std::string("  \x7F", 3)},
        {"..", ".."},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanFileName(c.in), c.out) << c.in;
}

// No byte survives cleaning as a separator or a control character.
TEST(GalleryEscape, CleaningNeverLeavesSeparators) {
    for (int b = 0; b < 256; ++b) {
        std::string cleaned = CleanFileName(std::string(1, static_cast<char>(b)));
        ASSERT_EQ(cleaned.size(), 1u);
        auto c = static_cast<unsigned char>(cleaned[0]);
        EXPECT_TRUE(c != '/' && c != '\\' && c != ':' && c >= 32) << "byte " << b;
    }
}

TEST(GalleryEscape, PictureFileNames) {
    const Case cases[] = {
        {"A&B \xE9.z8e", "A&B \x89.jpg"},
        {"..z8e", "..jpg"}, // the stem "." still names a plain file
        {".z8e", ".jpg"},
        {"x.z8e.bak", "x.z8e.jpg"}, // the extension starts at the last dot
        {"a/..\\b.Z8E", "a_.._b.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(PictureFileName(c.in), c.out) << c.in;
}

} // namespace
