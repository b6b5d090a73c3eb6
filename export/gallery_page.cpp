// gallery_page.cpp - the markup of the preset gallery page, byte for byte.
#include "export/gallery_page.h"

#include <string>

#include "export/gallery_escape.h"

namespace {
constexpr const char* kCrlf = "\r\n";
constexpr const char* kCellOpen = "<td align=\"center\" valign=\"top\" width=\"20%\">";

// Every byte of the page goes through the writer's ByteStream, so w.page must be set before any of
// the writers below runs.
void Put(GalleryWriter& w, std::string_view s) { w.page->Bytes(s.data(), s.size()); }

// <img src="web_images/NAME.EXT"[ alt="NAME.EXT"] width="W" height="H" border="0">
void PutImage(GalleryWriter& w, std::string_view stem, std::string_view ext, int width, int height, bool withAlt) {
    // The src path escapes the stem with UrlEscape and the alt text escapes it with EntityEscape,
    // while ext is appended as given; for example the stem "a b" becomes "a%20b.jpg" in src and
    // stays "a b.jpg" in alt.
    std::string s = "<img src=\"";
    s += kWebImagesFolder;
    s += '/';
    s += UrlEscape(stem);
    s += ext;
    s += '"';
    if (withAlt) {
        s += " alt=\"";
        s += EntityEscape(stem);
        s += ext;
        s += '"';
    }
    s += " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" border=\"0\">";
    Put(w, s);
}

// A spacer row of five empty cells follows each closed row of pictures; the count is the literal
// 5, not w.columnsPerRow.
void WriteRowTrailer(GalleryWriter& w) {
    Put(w, kCrlf);
    Put(w, "<tr>");
    for (int i = 0; i < 5; ++i) Put(w, "<td align=\"center\" valign=\"top\" width=\"20%\"><p>&nbsp;</p></td>");
    Put(w, "</tr>");
}
} // namespace

// The last dot decides, so "a.b.z8e" gives "a.b" and ".z8e" gives an empty stem.
std::string_view StemOf(std::string_view fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string PictureFileName(std::string_view fileName) {
    // ".jpg" is always appended, so even a stem of "." or ".." names a plain file.
    return CleanFileName(StemOf(fileName)) + ".jpg";
}

void WriteGalleryHead(GalleryWriter& w, std::string_view presetsFolder) {
    std::string s;
    s += "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n\r\n";
    s += "<html>\r\n<head>\r\n";
    s += "<meta http-equiv=\"content-type\" content=\"text/html;charset=ISO-8859-1\">\r\n";
    s += "<meta name=\"generator\" content=\"Varnholt Ondex\">";
    s += "<title>Ondex presets</title>\r\n</head>\r\n\r\n";
    s += "<body bgcolor=\"#ffffff\">\r\n<p><br>\r\n\r\n";
    s += "<font size=\"4\" face=\"Gill Sans,Verdana,Helvetica,Arial,Geneva\"><b>Ondex presets from ";
    s += EntityEscape(presetsFolder);
    s += "<br>\r\n</b></font></p>";
    s += "<table width=\"100%\" border=\"0\" cellspacing=\"12\" cellpadding=\"0\" align=\"center\">";
    Put(w, s);
}

void WritePresetCell(GalleryWriter& w, std::string_view fileName, std::string_view pictureStem) {
    // The frame table is 94 wide (left 3 + picture 88 + right 3) and 95 high (top 2 + picture 88 +
    // bottom 5), matching the four frame images written below.
    const int pw = kGalleryPicture, ph = kGalleryPicture;
    // A row is opened only at its first column; AdvanceColumn closes it after the last.
    if (w.column == 1) Put(w, "<tr>");
    Put(w, kCellOpen);
    Put(w, kCrlf);
    Put(w, "<table id=\"Table_01\" width=\"" + std::to_string(pw + 6) +
               "\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" height=\"" + std::to_string(ph + 7) + "\">\r\n");
    Put(w, "<tr>\r\n<td colspan=\"3\">");
    PutImage(w, "top", ".gif", pw + 6, 2, false);
    Put(w, "</td>\r\n</tr>\r\n<tr>\r\n<td>");
    PutImage(w, "left", ".gif", 3, ph, false);
    Put(w, "</td>\r\n<td>");
    // The picture goes by its cleaned name; the caption below keeps the real one.
    PutImage(w, pictureStem, ".jpg", pw, ph, true);
    Put(w, "</td>\r\n<td>");
    PutImage(w, "right", ".gif", 3, ph, false);
    Put(w, "</td>\r\n</tr>\r\n<tr>\r\n<td colspan=\"3\">");
    PutImage(w, "bottom", ".gif", pw + 6, 5, false);
    Put(w, "</td>\r\n</tr>\r\n</table>\r\n");
    Put(w, "<div align=\"center\">\r\n<br><font  size=\"3\" face=\"Gill Sans,Verdana,Helvetica,Arial\">");
    // The caption shows the settings file's own stem, entity-escaped, even when the picture was
    // renamed to keep it unique.
    Put(w, EntityEscape(StemOf(fileName)));
    Put(w, "</font></div></td>\r\n\r\n");
}

// The column runs from 1 to columnsPerRow; after the fifth cell it becomes 6, which closes the
// row, writes the spacer row, resets the column to 1 and counts the next row.
void AdvanceColumn(GalleryWriter& w) {
    w.column += 1;
    if (w.column > w.columnsPerRow) {
        Put(w, "</tr>");
        WriteRowTrailer(w);
        w.column = 1;
        w.row += 1;
    }
}

void WriteFillerCell(GalleryWriter& w) {
    Put(w, kCellOpen);
    Put(w, "<p></p>\r\n<div align=\"center\">\r\n");
    Put(w, "<p><font face=\"Hoefler Text,Times New Roman,Georgia,Times\"><b></b></font></p>\r\n");
    Put(w, "</div>\r\n</td>\r\n\r\n");
    AdvanceColumn(w);
}

// A column above 1 means cells have been written into a row that is still open. For example, 7
// presets leave column 3, so fillers go into columns 3, 4 and 5, and the third filler closes the
// row, which changes w.row and ends the loop.
void FinishGalleryPage(GalleryWriter& w) {
    if (w.column > 1) {
        int row = w.row;
        while (w.row == row) WriteFillerCell(w);
    }
    // At column 1 no row is open, so the table closes directly.
    Put(w, "</table><br>\r\n</body></html>");
}
